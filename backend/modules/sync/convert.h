#pragma once

// Identities the sync engine derives for rows that have none of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"

namespace norvessa::sync {

// What names a drug alike on every station: "catalog:" and its catalog id for a catalogue
// drug that has one (its uuid is drawn anew on each station when the catalogue is loaded),
// else its uuid (a drug entered by hand keeps its uuid across stations).
std::string DrugLinkName(std::string_view uuid, std::int64_t is_manual,
                         const std::optional<std::string>& catalog_id);

// The identity of a practitioner-drug link row (a favourite or a usage counter), which has
// no uuid column: the link UUID (core/base/link_id.h) of "<practitioner uuid>:<drug's link
// name>". The order matters: the practitioner comes first.
std::string PractitionerDrugLinkID(std::string_view practitioner_uuid, const models::Drug& drug);
// The same from a drug's link name (DrugLinkName).
std::string PractitionerDrugLinkIDOfName(std::string_view practitioner_uuid,
                                         std::string_view drug_link_name);
// The same for a link row read with its drug's identity columns, as the change feeds of the
// favourites and usage rows read them.
template <class LinkRow>
  requires requires(const LinkRow& r) {
    r.PractitionerUuid;
    r.DrugUuid;
    r.DrugIsManual;
    r.DrugCatalogID;
  }
std::string PractitionerDrugLinkID(const LinkRow& row) {
  return PractitionerDrugLinkIDOfName(
      row.PractitionerUuid, DrugLinkName(row.DrugUuid, row.DrugIsManual, row.DrugCatalogID));
}

// The two tables whose rows are named by their link id.
enum class DrugLinkTable { kFavorites, kUsage };

// The pair of `table` whose link id is `link_id`, or none. The tables hold one row per pair
// and the id is not stored, so this computes the id of each pair until one matches: what a
// deletion record or a retry that names a link row by its id must do.
Result<std::optional<models::PractitionerDrugPairRow>> FindPractitionerDrugLink(
    models::Queries& q, DrugLinkTable table, std::string_view link_id);

}  // namespace norvessa::sync

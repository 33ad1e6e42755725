#pragma once

// What the practitioner drug favourites and usage kinds share: their rows have no uuid and
// are named by the link id of their practitioner and drug, and they name the drug by its
// reference (drug_refs.h). Their feeds read each row with its drug's identity columns, so
// neither needs a read per row on the way out.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "modules/sync/drug_refs.h"

namespace norvessa::sync::drug_links {

// The reference of a fed row's drug; a drug no local row bears fails with the text a
// lookup by its uuid gives, under `what` ("practitioner drug favorite").
template <class LinkRow>
Result<DrugRef> RefOf(models::Queries& q, std::string_view what, const LinkRow& row) {
  if (row.DrugFound != 0) return DrugRefOf(row.DrugUuid, row.DrugIsManual, row.DrugCatalogID);
  auto ref = drugRefFromUuid(q, row.DrugUuid);
  if (!ref) {
    return Fail(Wrap(
        fmt::format("resolving drug for {} ({}, {})", what, row.PractitionerUuid, row.DrugUuid),
        ref.error()));
  }
  return ref;
}

// This station's drug a received record names, through the page's lookups; a record
// without a reference fails with "<what> <id> has no resolvable drug reference".
inline Result<std::string> LocalDrugOf(models::Queries& q, DrugRefCache& drugs,
                                       std::string_view what, std::string_view id,
                                       const DrugRef& ref) {
  NV_ASSIGN_OR_RETURN(std::optional<std::string> uuid, drugs.Resolve(q, ref));
  if (!uuid) {
    return Fail(MakeError(fmt::format("{} {} has no resolvable drug reference", what, id),
                          ErrorKind::kInvalidInput));
  }
  return std::move(*uuid);
}

}  // namespace norvessa::sync::drug_links

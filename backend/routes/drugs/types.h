/*
 * Plain data records that carry the drugs domain's requests in and its answers out, with the
 * mapping from C++ members to camelCase JSON names beside the members. Listing takes filters and a
 * page and returns drugs with pagination and counts; the two checks take drugs named by UUID or
 * DCI and return conflicts or warnings. The records hold no logic and check nothing, so required
 * values, ranges and allowed texts are up to the code that uses them. A member and its entry in
 * the field list must be changed together.
 */
#pragma once

// Request and response records of the drugs domain. A drug's optional texts are left out
// of its JSON when their column is NULL; a stored empty text is still written.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/pagination.h"
#include "core/types/response.h"

namespace norvessa::routes::drugs {

template <class T>
using Envelope = types::APIResponse<T>;

// The answer of an allergy or interaction check: the envelope and, beside its data, the
// drugs the check does not know (`unrecognised`: their DCI, or their drug UUID without
// one), left out when it knows them all. A drug named there was not checked at all.
template <class T>
struct CheckEnvelope : Envelope<T> {
  // Has to be declared because the constructor below suppresses the implicit default one.
  CheckEnvelope() = default;
  // Implicit, so a function returning a CheckEnvelope can return a plain Envelope directly. The
  // result starts with no unrecognised drugs; they have to be added after the conversion.
  CheckEnvelope(Envelope<T> envelope)  // NOLINT(google-explicit-constructor)
      : Envelope<T>(std::move(envelope)) {}
  // Lives in the derived part only: copying a CheckEnvelope into an Envelope<T> by value cuts this
  // list off, and the answer would then look as if all drugs had been checked.
  std::vector<std::string> unrecognised;
};

// Members that are not optional are written even when empty, zero or false, so a client can count
// on them; the optional ones may be missing from the JSON.
struct Drug {
  std::int64_t id = 0;
  std::string uuid = {};
  std::optional<std::string> catalog_id = {};
  std::optional<std::string> registration = {};
  std::optional<std::string> code = {};
  std::optional<std::string> dci = {};
  std::string brand = {};
  std::optional<std::string> form = {};
  std::optional<std::string> dosage = {};
  std::optional<std::string> packaging = {};
  std::optional<std::string> list = {};
  bool hospital = false;
  bool retail = false;
  std::optional<std::string> kind = {};
  std::optional<std::string> origin = {};
  std::optional<std::string> laboratory = {};
  std::optional<std::string> country = {};
  // A text and not an enum, so an unexpected value passes through unnoticed; "active" and
  // "not_renewed" are two of the values in use.
  std::string status = {};
  // This and the other dates and times are carried as text, so nothing here parses them or checks
  // their format.
  std::optional<std::string> registered_at = {};
  std::optional<std::string> expires_at = {};
  std::optional<std::string> withdrawn_at = {};
  std::optional<std::string> withdrawal_reason = {};
  bool is_manual = false;
  std::optional<std::string> catalog_edition = {};
  std::string created_at = {};
  std::string updated_at = {};
  // Members are listed by hand: one added above but not here compiles and stays out of the JSON.
  // The names on the left are what clients see, so renaming a member must leave them as they are.
  NV_JSON_FIELDS(Drug, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD_OMITEMPTY("catalogId", catalog_id),
                 NV_FIELD_OMITEMPTY("registration", registration),
                 NV_FIELD_OMITEMPTY("code", code), NV_FIELD_OMITEMPTY("dci", dci),
                 NV_FIELD("brand", brand), NV_FIELD_OMITEMPTY("form", form),
                 NV_FIELD_OMITEMPTY("dosage", dosage),
                 NV_FIELD_OMITEMPTY("packaging", packaging), NV_FIELD_OMITEMPTY("list", list),
                 NV_FIELD("hospital", hospital), NV_FIELD("retail", retail),
                 NV_FIELD_OMITEMPTY("kind", kind), NV_FIELD_OMITEMPTY("origin", origin),
                 NV_FIELD_OMITEMPTY("laboratory", laboratory),
                 NV_FIELD_OMITEMPTY("country", country), NV_FIELD("status", status),
                 NV_FIELD_OMITEMPTY("registeredAt", registered_at),
                 NV_FIELD_OMITEMPTY("expiresAt", expires_at),
                 NV_FIELD_OMITEMPTY("withdrawnAt", withdrawn_at),
                 NV_FIELD_OMITEMPTY("withdrawalReason", withdrawal_reason),
                 NV_FIELD("isManual", is_manual),
                 NV_FIELD_OMITEMPTY("catalogEdition", catalog_edition),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at))
};

// Brand is the one member that is not optional, and an empty brand is still possible, so its
// presence has to be checked by the user of the record. Catalogue id, catalogue edition, dates and
// the manual flag have no member here and so cannot be set through this request.
struct UpsertDrugRequest {
  std::optional<std::string> uuid = {};
  std::string brand = {};
  std::optional<std::string> dci = {};
  std::optional<std::string> form = {};
  std::optional<std::string> dosage = {};
  std::optional<std::string> packaging = {};
  std::optional<std::string> registration = {};
  std::optional<std::string> code = {};
  std::optional<std::string> list = {};
  // Three states: unset, false and true. Reading it with value_or(false) would turn "not given"
  // into "no", which matters when an existing drug is changed.
  std::optional<bool> hospital = {};
  std::optional<bool> retail = {};
  std::optional<std::string> kind = {};
  std::optional<std::string> origin = {};
  std::optional<std::string> laboratory = {};
  std::optional<std::string> country = {};
  std::optional<std::string> status = {};
  std::optional<std::string> notes = {};  // accepted, not stored
  NV_JSON_FIELDS(UpsertDrugRequest, NV_FIELD("uuid", uuid), NV_FIELD("brand", brand),
                 NV_FIELD("dci", dci), NV_FIELD("form", form), NV_FIELD("dosage", dosage),
                 NV_FIELD("packaging", packaging), NV_FIELD("registration", registration),
                 NV_FIELD("code", code), NV_FIELD("list", list), NV_FIELD("hospital", hospital),
                 NV_FIELD("retail", retail), NV_FIELD("kind", kind), NV_FIELD("origin", origin),
                 NV_FIELD("laboratory", laboratory), NV_FIELD("country", country),
                 NV_FIELD("status", status), NV_FIELD("notes", notes))
};

// No member is optional, so a filter left out and one given as empty text or false look the same:
// both mean no restriction can be told from them.
struct ListDrugsRequest {
  std::string search = {};
  std::string status = {};
  std::string list = {};
  std::string code = {};
  bool retail_only = false;
  bool manual_only = false;
  bool active_only = false;
  // Zero is the default for both paging numbers, so it must be replaced or bounded before it
  // serves in an offset or a division.
  std::int64_t page = 0;
  std::int64_t per_page = 0;
  // The query keys of /drugs/list.
  NV_JSON_FIELDS(ListDrugsRequest, NV_FIELD("search", search), NV_FIELD("status", status),
                 NV_FIELD("list", list), NV_FIELD("code", code),
                 NV_FIELD("retailOnly", retail_only), NV_FIELD("manualOnly", manual_only),
                 NV_FIELD("activeOnly", active_only), NV_FIELD("page", page),
                 NV_FIELD("perPage", per_page))
};

// These counts overlap and must not be added up: a drug has one status, but its manual and retail
// flags are independent of it. One active, manual, retail drug can count in `total`, `active`,
// `manual` and `retail` at once.
struct DrugStats {
  std::int64_t total = 0;
  std::int64_t active = 0;
  std::int64_t not_renewed = 0;
  std::int64_t withdrawn = 0;
  std::int64_t manual = 0;
  std::int64_t retail = 0;
  std::int64_t narcotics = 0;
  std::string catalog_edition = {};
  NV_JSON_FIELDS(DrugStats, NV_FIELD("total", total), NV_FIELD("active", active),
                 NV_FIELD("notRenewed", not_renewed), NV_FIELD("withdrawn", withdrawn),
                 NV_FIELD("manual", manual), NV_FIELD("retail", retail),
                 NV_FIELD("narcotics", narcotics), NV_FIELD("catalogEdition", catalog_edition))
};

// `drugs` holds the rows being returned, so its size is no substitute for the totals in
// `pagination` or `stats`.
struct DrugListResponse {
  std::vector<Drug> drugs = {};
  types::Pagination pagination = {};
  DrugStats stats = {};
  NV_JSON_FIELDS(DrugListResponse, NV_FIELD("drugs", drugs), NV_FIELD("pagination", pagination),
                 NV_FIELD("stats", stats))
};

// The counters start at zero and are written even then, so an import without failures says
// "failed": 0 instead of leaving the key out.
struct ImportResult {
  std::string edition = {};
  std::string source = {};
  std::int64_t total = 0;
  std::int64_t imported = 0;
  std::int64_t failed = 0;
  std::int64_t kept = 0;
  DrugStats stats = {};
  NV_JSON_FIELDS(ImportResult, NV_FIELD("edition", edition), NV_FIELD("source", source),
                 NV_FIELD("total", total), NV_FIELD("imported", imported),
                 NV_FIELD("failed", failed), NV_FIELD("kept", kept), NV_FIELD("stats", stats))
};

struct InteractionClass {
  std::string uuid = {};
  std::string name = {};
  NV_JSON_FIELDS(InteractionClass, NV_FIELD("uuid", uuid), NV_FIELD("name", name))
};

// The drug can be named by UUID, by DCI text, by both or by neither; the type rules out none of
// these, so the check must settle which one counts and what an unnamed drug means.
struct CheckAllergyConflictsRequest {
  std::string patient_uuid = {};
  std::optional<std::string> drug_uuid = {};
  std::optional<std::string> dci = {};
  NV_JSON_FIELDS(CheckAllergyConflictsRequest, NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("drugUuid", drug_uuid), NV_FIELD("dci", dci))
};

// Holds a single class name, so an allergen and a drug that share two classes need two records to
// name both.
struct AllergyConflict {
  std::string allergy_uuid = {};
  std::string allergen = {};
  std::string severity = {};
  std::string interaction_class = {};
  NV_JSON_FIELDS(AllergyConflict, NV_FIELD("allergyUuid", allergy_uuid),
                 NV_FIELD("allergen", allergen), NV_FIELD("severity", severity),
                 NV_FIELD("interactionClass", interaction_class))
};

// `key` is the caller's own label for the drug, and interaction warnings refer back to it. Two
// drugs in one request with the same key could not be told apart in the answer.
struct DrugRef {
  std::string key = {};
  std::optional<std::string> drug_uuid = {};
  std::optional<std::string> dci = {};
  NV_JSON_FIELDS(DrugRef, NV_FIELD("key", key), NV_FIELD("drugUuid", drug_uuid),
                 NV_FIELD("dci", dci))
};

// One drug is set against a list. The list may be empty, which leaves nothing to compare with.
struct CheckDrugInteractionsRequest {
  DrugRef candidate = {};
  std::vector<DrugRef> other_drugs = {};
  NV_JSON_FIELDS(CheckDrugInteractionsRequest, NV_FIELD("candidate", candidate),
                 NV_FIELD("otherDrugs", other_drugs))
};

// Names just the other drug, since the request has a single candidate. Several warnings can carry
// the same `other_key` when two drugs meet in more than one pair, so a client should not use it as
// a unique key.
struct DrugInteractionWarning {
  std::string other_key = {};
  std::string severity = {};
  std::string description = {};
  NV_JSON_FIELDS(DrugInteractionWarning, NV_FIELD("otherKey", other_key),
                 NV_FIELD("severity", severity), NV_FIELD("description", description))
};

}  // namespace norvessa::routes::drugs

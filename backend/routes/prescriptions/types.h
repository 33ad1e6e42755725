/*
 * Carries requests into PrescriptionService and its results back out, with no logic beyond the
 * mapping to JSON. Each record lists its members a second time in NV_JSON_FIELDS, which ties a
 * wire key to a member, so a new member needs an entry there to reach the client. Defaults,
 * trimming and checks are applied by the service, so a request holds what was sent, while a
 * response holds what was stored.
 */
#pragma once

// Records of the prescriptions domain as they cross the wire.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/pagination.h"
#include "core/types/response.h"

namespace norvessa::routes::prescriptions {

template <class T>
using Envelope = types::APIResponse<T>;

// A saved line. Its drug details are those sent with the line, not looked up again through
// drug_uuid: a drug on catalogue list "I" sent as "II" reads back as "II".
struct PrescriptionItem {
  std::string uuid;
  // Absent on a line written by hand, which then counts towards no drug's usage.
  std::optional<std::string> drug_uuid;
  std::string dci;
  std::optional<std::string> brand;
  std::optional<std::string> form;
  std::optional<std::string> strength;
  std::optional<std::string> packaging;
  std::optional<std::string> drug_list;
  std::optional<std::string> drug_status;
  // At least 1 once saved; the zero is only the value before a row is copied in.
  std::int64_t quantity = 0;
  std::string dose;
  bool morning = false;
  bool noon = false;
  bool evening = false;
  bool bedtime = false;
  bool as_needed = false;
  std::optional<std::string> as_needed_label;
  // Reads "none" when the request left it empty.
  std::string meal_timing;
  std::string duration;
  // Zero on any narcotic line, since the save refuses every other value there.
  std::int64_t renewals = 0;
  std::optional<std::string> instructions;
  bool do_not_substitute = false;
  // The quoted keys are the contract with clients: a member can be renamed freely, its key cannot.
  // Plain fields are written even when empty, the OMITEMPTY ones are left out.
  NV_JSON_FIELDS(PrescriptionItem, NV_FIELD("uuid", uuid),
                 NV_FIELD_OMITEMPTY("drugUuid", drug_uuid), NV_FIELD("dci", dci),
                 NV_FIELD_OMITEMPTY("brand", brand), NV_FIELD_OMITEMPTY("form", form),
                 NV_FIELD_OMITEMPTY("strength", strength),
                 NV_FIELD_OMITEMPTY("packaging", packaging),
                 NV_FIELD_OMITEMPTY("drugList", drug_list),
                 NV_FIELD_OMITEMPTY("drugStatus", drug_status), NV_FIELD("quantity", quantity),
                 NV_FIELD("dose", dose), NV_FIELD("morning", morning), NV_FIELD("noon", noon),
                 NV_FIELD("evening", evening), NV_FIELD("bedtime", bedtime),
                 NV_FIELD("asNeeded", as_needed),
                 NV_FIELD_OMITEMPTY("asNeededLabel", as_needed_label),
                 NV_FIELD("mealTiming", meal_timing), NV_FIELD("duration", duration),
                 NV_FIELD("renewals", renewals),
                 NV_FIELD_OMITEMPTY("instructions", instructions),
                 NV_FIELD("doNotSubstitute", do_not_substitute))
};

// The full prescription, answered alike by create, read and void. The header and the lines have
// separate converters, so code that builds one must fill items as well.
struct Prescription {
  std::int64_t id = 0;
  std::string uuid;
  std::string consultation_uuid;
  std::string patient_uuid;
  std::string practitioner_uuid;
  std::optional<std::string> duplicated_from_uuid;
  // Unique within the yearly count, which also includes voided and deleted prescriptions:
  // 1820260000002 is the second of 2026.
  std::string ordonnance_number;
  std::optional<std::string> place;
  // A calendar day such as 2026-03-04, unlike created_at, which is a full instant.
  std::string prescribed_at;
  std::optional<std::string> overall_duration;
  std::optional<std::string> diagnosis;
  std::optional<std::string> notes;
  std::optional<std::int64_t> patient_age;
  std::optional<std::string> weight;
  std::optional<std::string> height;
  bool is_voided = false;
  std::optional<std::string> voided_at;
  // May be missing on a voided prescription, because a void needs no reason; is_voided is the
  // field to test.
  std::optional<std::string> void_reason;
  // The UTC instant the number was drawn at. Its year can differ from the number's, which follows
  // local time: 2025-12-31T23:30:00.000Z in Algiers goes with 1820260000001.
  std::string created_at;
  std::string patient_first_name;
  std::optional<std::string> patient_last_name;
  std::optional<std::string> practitioner_name;
  std::optional<std::string> practitioner_specialty;
  std::optional<std::string> practitioner_title;
  std::optional<std::string> practitioner_ordre_number;
  std::optional<std::string> practitioner_address;
  std::optional<std::string> practitioner_phone;
  std::optional<std::string> practitioner_email;
  // The live lines, in line order.
  std::vector<PrescriptionItem> items;
  NV_JSON_FIELDS(Prescription, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("consultationUuid", consultation_uuid),
                 NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD_OMITEMPTY("duplicatedFromUuid", duplicated_from_uuid),
                 NV_FIELD("ordonnanceNumber", ordonnance_number),
                 NV_FIELD_OMITEMPTY("place", place), NV_FIELD("prescribedAt", prescribed_at),
                 NV_FIELD_OMITEMPTY("overallDuration", overall_duration),
                 NV_FIELD_OMITEMPTY("diagnosis", diagnosis), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD_OMITEMPTY("patientAge", patient_age),
                 NV_FIELD_OMITEMPTY("weight", weight), NV_FIELD_OMITEMPTY("height", height),
                 NV_FIELD("isVoided", is_voided), NV_FIELD_OMITEMPTY("voidedAt", voided_at),
                 NV_FIELD_OMITEMPTY("voidReason", void_reason),
                 NV_FIELD("createdAt", created_at),
                 NV_FIELD("patientFirstName", patient_first_name),
                 NV_FIELD_OMITEMPTY("patientLastName", patient_last_name),
                 NV_FIELD_OMITEMPTY("practitionerName", practitioner_name),
                 NV_FIELD_OMITEMPTY("practitionerSpecialty", practitioner_specialty),
                 NV_FIELD_OMITEMPTY("practitionerTitle", practitioner_title),
                 NV_FIELD_OMITEMPTY("practitionerOrdreNumber", practitioner_ordre_number),
                 NV_FIELD_OMITEMPTY("practitionerAddress", practitioner_address),
                 NV_FIELD_OMITEMPTY("practitionerPhone", practitioner_phone),
                 NV_FIELD_OMITEMPTY("practitionerEmail", practitioner_email),
                 NV_FIELD("items", items))
};

// A row of the list, lighter than Prescription: it gives the number of lines in item_count instead
// of the lines themselves.
struct PrescriptionSummary {
  std::string uuid;
  std::string consultation_uuid;
  std::string patient_uuid;
  std::string patient_first_name;
  std::optional<std::string> patient_last_name;
  std::string practitioner_uuid;
  std::optional<std::string> practitioner_name;
  std::optional<std::string> duplicated_from_uuid;
  std::string ordonnance_number;
  std::string prescribed_at;
  std::optional<std::string> diagnosis;
  // True only in lists asked for with include_voided, as voided prescriptions are otherwise left
  // out.
  bool is_voided = false;
  std::optional<std::string> void_reason;
  std::int64_t item_count = 0;
  std::string created_at;
  NV_JSON_FIELDS(PrescriptionSummary, NV_FIELD("uuid", uuid),
                 NV_FIELD("consultationUuid", consultation_uuid),
                 NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("patientFirstName", patient_first_name),
                 NV_FIELD_OMITEMPTY("patientLastName", patient_last_name),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD_OMITEMPTY("practitionerName", practitioner_name),
                 NV_FIELD_OMITEMPTY("duplicatedFromUuid", duplicated_from_uuid),
                 NV_FIELD("ordonnanceNumber", ordonnance_number),
                 NV_FIELD("prescribedAt", prescribed_at),
                 NV_FIELD_OMITEMPTY("diagnosis", diagnosis), NV_FIELD("isVoided", is_voided),
                 NV_FIELD_OMITEMPTY("voidReason", void_reason),
                 NV_FIELD("itemCount", item_count), NV_FIELD("createdAt", created_at))
};

struct PrescriptionListResponse {
  std::vector<PrescriptionSummary> prescriptions;
  // Holds the values actually used, not those sent: a request with page 0 and per_page 0 comes
  // back as page 1 and perPage 50.
  types::Pagination pagination;
  NV_JSON_FIELDS(PrescriptionListResponse, NV_FIELD("prescriptions", prescriptions),
                 NV_FIELD("pagination", pagination))
};

// A catalogue drug with its fields at the top level, then whether it is a favourite and how
// often the practitioner prescribed it. The registration and withdrawal dates stay absent.
struct QuickPickDrug {
  std::int64_t id = 0;
  std::string uuid;
  std::optional<std::string> catalog_id;
  std::optional<std::string> registration;
  std::optional<std::string> code;
  std::optional<std::string> dci;
  std::string brand;
  std::optional<std::string> form;
  std::optional<std::string> dosage;
  std::optional<std::string> packaging;
  std::optional<std::string> list;
  bool hospital = false;
  bool retail = false;
  std::optional<std::string> kind;
  std::optional<std::string> origin;
  std::optional<std::string> laboratory;
  std::optional<std::string> country;
  std::string status;
  std::optional<std::string> registered_at;
  std::optional<std::string> expires_at;
  std::optional<std::string> withdrawn_at;
  std::optional<std::string> withdrawal_reason;
  bool is_manual = false;
  std::optional<std::string> catalog_edition;
  std::string created_at;
  std::string updated_at;
  bool is_favorite = false;
  // Filled for the most used drugs only. A favourite shows 0 however often it was prescribed, so a
  // drug used three times drops from 3 to 0 once it is marked.
  std::int64_t use_count = 0;
  NV_JSON_FIELDS(QuickPickDrug, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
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
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at),
                 NV_FIELD("isFavorite", is_favorite), NV_FIELD("useCount", use_count))
};

// Favourites first, then the most used drugs that are not favourites, so no drug appears twice.
// Toggling a favourite answers with this same list, which spares the client a second request.
struct QuickPicksResponse {
  std::vector<QuickPickDrug> drugs;
  NV_JSON_FIELDS(QuickPicksResponse, NV_FIELD("drugs", drugs))
};

// ---- requests ----

struct CreatePrescriptionItemRequest {
  // Naming a drug brings in the catalogue's narcotic check and raises the practitioner's counter
  // for it. An unknown uuid makes the whole save fail, not just this line.
  std::optional<std::string> drug_uuid;
  // Required: a value of spaces alone is refused, and the stored one is trimmed.
  std::string dci;
  std::optional<std::string> brand;
  std::optional<std::string> form;
  std::optional<std::string> strength;
  std::optional<std::string> packaging;
  // Compared trimmed and in any case with "narcotic". Leaving it out does not lift the renewal
  // rule when the named drug is itself on that list.
  std::optional<std::string> drug_list;
  std::optional<std::string> drug_status;
  // Anything below 1, including this default, is saved as 1.
  std::int64_t quantity = 0;
  // Required like the molecule, but stored with the spaces it was sent with; the same goes for
  // duration.
  std::string dose;
  bool morning = false;
  bool noon = false;
  bool evening = false;
  bool bedtime = false;
  bool as_needed = false;
  std::optional<std::string> as_needed_label;
  std::string meal_timing;
  std::string duration;
  // Must be 0 on a narcotic line; negative values are refused there as well.
  std::int64_t renewals = 0;
  std::optional<std::string> instructions;
  bool do_not_substitute = false;
  // The keys are those of PrescriptionItem without uuid, so a saved line already has the shape of
  // a line to send. Keep the two lists in step.
  NV_JSON_FIELDS(CreatePrescriptionItemRequest, NV_FIELD_OMITEMPTY("drugUuid", drug_uuid),
                 NV_FIELD("dci", dci), NV_FIELD_OMITEMPTY("brand", brand),
                 NV_FIELD_OMITEMPTY("form", form), NV_FIELD_OMITEMPTY("strength", strength),
                 NV_FIELD_OMITEMPTY("packaging", packaging),
                 NV_FIELD_OMITEMPTY("drugList", drug_list),
                 NV_FIELD_OMITEMPTY("drugStatus", drug_status), NV_FIELD("quantity", quantity),
                 NV_FIELD("dose", dose), NV_FIELD("morning", morning), NV_FIELD("noon", noon),
                 NV_FIELD("evening", evening), NV_FIELD("bedtime", bedtime),
                 NV_FIELD("asNeeded", as_needed),
                 NV_FIELD_OMITEMPTY("asNeededLabel", as_needed_label),
                 NV_FIELD("mealTiming", meal_timing), NV_FIELD("duration", duration),
                 NV_FIELD("renewals", renewals),
                 NV_FIELD_OMITEMPTY("instructions", instructions),
                 NV_FIELD("doNotSubstitute", do_not_substitute))
};

// The number and the creation time are missing here because the service sets them. Consultation
// and patient are both sent so that they can be compared: a consultation of another patient
// refuses the save.
struct CreatePrescriptionRequest {
  std::string consultation_uuid;
  std::string patient_uuid;
  // When absent the service settles on a practitioner itself, which fails if two are active.
  std::optional<std::string> practitioner_uuid;
  std::optional<std::string> duplicated_from_uuid;
  std::optional<std::string> place;
  // Trimmed when given; when absent it becomes today on the local clock, so 23:30 UTC on 4 March
  // gives 5 March in Algiers.
  std::optional<std::string> prescribed_at;
  std::optional<std::string> overall_duration;
  std::optional<std::string> diagnosis;
  std::optional<std::string> notes;
  std::optional<std::int64_t> patient_age;
  std::optional<std::string> weight;
  std::optional<std::string> height;
  // An empty list is refused before anything else is looked at, with "At least one drug is
  // required".
  std::vector<CreatePrescriptionItemRequest> items;
  NV_JSON_FIELDS(CreatePrescriptionRequest, NV_FIELD("consultationUuid", consultation_uuid),
                 NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD_OMITEMPTY("practitionerUuid", practitioner_uuid),
                 NV_FIELD_OMITEMPTY("duplicatedFromUuid", duplicated_from_uuid),
                 NV_FIELD_OMITEMPTY("place", place),
                 NV_FIELD_OMITEMPTY("prescribedAt", prescribed_at),
                 NV_FIELD_OMITEMPTY("overallDuration", overall_duration),
                 NV_FIELD_OMITEMPTY("diagnosis", diagnosis), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD_OMITEMPTY("patientAge", patient_age),
                 NV_FIELD_OMITEMPTY("weight", weight), NV_FIELD_OMITEMPTY("height", height),
                 NV_FIELD("items", items))
};

// An empty string means no filter, so a request left at its defaults lists the first page of all
// prescriptions that are not voided.
struct ListPrescriptionsRequest {
  std::string patient_uuid;
  std::string consultation_uuid;
  // Trimmed, then matched against any part of the number or the patient's phone: " 5512 " finds
  // 0555123456.
  std::string search;
  bool include_voided = false;
  // Both bounds are inclusive and apply to prescribed_at, not to the creation time; the same day
  // in from and to selects that one day.
  std::string from;
  std::string to;
  std::int64_t page = 0;
  std::int64_t per_page = 0;
  // The query keys of /prescriptions/list.
  NV_JSON_FIELDS(ListPrescriptionsRequest, NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("consultationUuid", consultation_uuid), NV_FIELD("search", search),
                 NV_FIELD("includeVoided", include_voided), NV_FIELD("from", from),
                 NV_FIELD("to", to), NV_FIELD("page", page), NV_FIELD("perPage", per_page))
};

// The void as the service takes it, with the uuid and the reason together. A prescription that is
// already voided answers "not found".
struct VoidPrescriptionRequest {
  std::string uuid;
  std::optional<std::string> reason;
  NV_JSON_FIELDS(VoidPrescriptionRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD_OMITEMPTY("reason", reason))
};

// The body of the void route: the path carries the uuid.
struct VoidPrescriptionBody {
  std::optional<std::string> reason;
  NV_JSON_FIELDS(VoidPrescriptionBody, NV_FIELD_OMITEMPTY("reason", reason))
};

struct ToggleDrugFavoriteRequest {
  std::optional<std::string> practitioner_uuid;
  // Must exist in the catalogue when a favourite is added, otherwise the database's foreign key
  // refuses it. A drug marked deleted still counts as existing.
  std::string drug_uuid;
  // The wanted state, not a flip: sending true twice leaves one favourite. Sending false for a
  // drug that is no favourite succeeds and still writes a deletion record.
  bool favorite = false;
  NV_JSON_FIELDS(ToggleDrugFavoriteRequest,
                 NV_FIELD_OMITEMPTY("practitionerUuid", practitioner_uuid),
                 NV_FIELD("drugUuid", drug_uuid), NV_FIELD("favorite", favorite))
};

struct QuickPicksRequest {
  std::optional<std::string> practitioner_uuid;
  // Bounds the most used rows before favourites are taken out of them, not the length of the
  // answer: with two favourites, a limit of 1 can return both. Zero or less means
  // kDefaultQuickPickLimit.
  std::int64_t limit = 0;
  // The query keys of /prescriptions/quick-picks.
  NV_JSON_FIELDS(QuickPicksRequest, NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("limit", limit))
};

}  // namespace norvessa::routes::prescriptions

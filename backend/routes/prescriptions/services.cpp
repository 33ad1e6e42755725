/*
 * Saves, reads, lists and voids prescriptions and keeps each practitioner's quick picks, answering
 * with an Envelope that holds either data or an error. A create first checks its lines and finds
 * the practitioner through the pool, then does its writes in one transaction; a void also works in
 * one. Both load their answer with getByUUID before Commit, so an early return leaves the writes
 * uncommitted. Rows from the queries pass through the conversion functions, which turn nullable
 * columns into optional fields and 0/1 columns into booleans. Turning a favourite on or off ends
 * in GetQuickPicks, so the caller gets the refreshed list.
 */
#include "routes/prescriptions/services.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/log.h"
#include "core/helpers/ids.h"
#include "core/helpers/nullable.h"
#include "core/helpers/pagination.h"
#include "core/helpers/practitioner.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"
#include "core/helpers/visit_owner.h"
#include "core/validator/validator.h"
#include "modules/sync/convert.h"
#include "modules/sync/deletions.h"

namespace norvessa::routes::prescriptions {

namespace {

constexpr const char* kNoPractitioner = "No practitioner available";
constexpr const char* kFavoritesFailed = "Failed to update favorites";
// Written into the deletion record as the kind of thing removed, so it is stored data and not
// display text like the two messages above.
constexpr const char* kFavoriteEntity = "practitioner_drug_favorites";

// Trimmed as the rule tables trim, so a value the rules let through is judged the same here.
std::string TrimmedText(std::string_view text) {
  // The validator trims JSON values, so the text is wrapped in one and taken out again.
  return validator::Trim(Json(std::string(text))).get<std::string>();
}

// Changes A to Z alone and uses no locale; the bytes of accented UTF-8 letters pass through
// untouched.
std::string AsciiLower(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

// Compares the whole name after trimming and lowering: " Narcotic " matches, "narcotics" does not,
// and a missing list is no match.
bool NamesNarcoticList(const std::optional<std::string>& list) {
  return list && AsciiLower(TrimmedText(*list)) == "narcotic";
}

// For refusals decided in this file, where no Error exists; errors from queries and helpers go
// through helpers::Fail or NotFoundOrError. The data is a default-made T.
template <class T>
Envelope<T> Failure(std::string message, std::string error) {
  return Envelope<T>(false, std::move(message), T{}, std::move(error));
}

// The part shared by favourite and most-used rows. It does not set is_favorite or use_count, so
// each caller must.
QuickPickDrug FromCatalogueRow(const models::Drug& row) {
  QuickPickDrug d;
  d.id = row.ID;
  d.uuid = row.Uuid;
  d.catalog_id = helpers::NullStringToPtr(row.CatalogID);
  d.registration = helpers::NullStringToPtr(row.Registration);
  d.code = helpers::NullStringToPtr(row.Code);
  d.dci = helpers::NullStringToPtr(row.Dci);
  d.brand = row.Brand;
  d.form = helpers::NullStringToPtr(row.Form);
  d.dosage = helpers::NullStringToPtr(row.Dosage);
  d.packaging = helpers::NullStringToPtr(row.Packaging);
  d.list = helpers::NullStringToPtr(row.List);
  // Flags are compared with 1, so any other stored number reads as false.
  d.hospital = row.Hospital == 1;
  d.retail = row.Retail == 1;
  d.kind = helpers::NullStringToPtr(row.Kind);
  d.origin = helpers::NullStringToPtr(row.Origin);
  d.laboratory = helpers::NullStringToPtr(row.Laboratory);
  d.country = helpers::NullStringToPtr(row.Country);
  d.status = row.Status;
  d.is_manual = row.IsManual == 1;
  d.catalog_edition = helpers::NullStringToPtr(row.CatalogEdition);
  d.created_at = row.CreatedAt;
  d.updated_at = row.UpdatedAt;
  return d;
}

}  // namespace

// Lifts anything below one to one: 0 and -3 both give 1, while 4 stays 4.
std::int64_t quantityOr(std::int64_t quantity) { return quantity < 1 ? 1 : quantity; }

// Either source is enough: the list written on the line, or the list of the catalogue drug it
// points to. A line with no list, or another one, still counts as narcotic when its catalogue drug
// is on that list. Looking at the line first saves the query when its text already decides.
Result<bool> isNarcoticLine(models::Queries& q, const CreatePrescriptionItemRequest& line) {
  if (NamesNarcoticList(line.drug_list)) return true;
  // A drug typed by hand has no catalogue entry to consult, so its own text has settled the
  // matter.
  if (!line.drug_uuid || line.drug_uuid->empty()) return false;
  auto drug = q.GetDrugByUuid(*line.drug_uuid);
  if (!drug) {
    // An unknown drug is refused by the line's own reference when it is written.
    if (IsNoRows(drug.error())) return false;
    // Other errors are passed on and not read as "no"; otherwise a failed lookup would let a
    // narcotic be renewed.
    return Fail(drug.error());
  }
  return NamesNarcoticList(drug->List);
}

// Booleans are stored as integers, and a nullable column that is null becomes an absent field.
PrescriptionItem toItem(const models::PrescriptionItem& row) {
  PrescriptionItem item;
  item.uuid = row.Uuid;
  item.drug_uuid = helpers::NullStringToPtr(row.DrugUuid);
  item.dci = row.Dci;
  item.brand = helpers::NullStringToPtr(row.Brand);
  item.form = helpers::NullStringToPtr(row.Form);
  item.strength = helpers::NullStringToPtr(row.Strength);
  item.packaging = helpers::NullStringToPtr(row.Packaging);
  item.drug_list = helpers::NullStringToPtr(row.DrugList);
  item.drug_status = helpers::NullStringToPtr(row.DrugStatus);
  item.quantity = row.Quantity;
  item.dose = row.Dose;
  item.morning = row.Morning == 1;
  item.noon = row.Noon == 1;
  item.evening = row.Evening == 1;
  item.bedtime = row.Bedtime == 1;
  item.as_needed = row.AsNeeded == 1;
  item.as_needed_label = helpers::NullStringToPtr(row.AsNeededLabel);
  item.meal_timing = row.MealTiming;
  item.duration = row.Duration;
  item.renewals = row.Renewals;
  item.instructions = helpers::NullStringToPtr(row.Instructions);
  item.do_not_substitute = row.DoNotSubstitute == 1;
  return item;
}

// Fills the header and the patient and practitioner details from the joined row. The items stay
// empty here; getByUUID adds them.
Prescription toPrescription(const models::GetPrescriptionByUUIDRow& row) {
  const models::Prescription& p = row.prescription;
  Prescription out;
  out.id = p.ID;
  out.uuid = p.Uuid;
  out.consultation_uuid = p.ConsultationUuid;
  out.patient_uuid = p.PatientUuid;
  out.practitioner_uuid = p.PractitionerUuid;
  out.duplicated_from_uuid = helpers::NullStringToPtr(p.DuplicatedFromUuid);
  out.ordonnance_number = p.OrdonnanceNumber;
  out.place = helpers::NullStringToPtr(p.Place);
  out.prescribed_at = p.PrescribedAt;
  out.overall_duration = helpers::NullStringToPtr(p.OverallDuration);
  out.diagnosis = helpers::NullStringToPtr(p.Diagnosis);
  out.notes = helpers::NullStringToPtr(p.Notes);
  out.patient_age = helpers::NullInt64ToPtr(p.PatientAge);
  out.weight = helpers::NullStringToPtr(p.Weight);
  out.height = helpers::NullStringToPtr(p.Height);
  // Voided is not stored as a flag of its own: a void time means voided, so the two fields cannot
  // disagree.
  out.is_voided = p.VoidedAt.has_value();
  out.voided_at = helpers::NullStringToPtr(p.VoidedAt);
  out.void_reason = helpers::NullStringToPtr(p.VoidReason);
  out.created_at = p.CreatedAt;
  out.patient_first_name = row.PatientFirstName;
  out.patient_last_name = helpers::NullStringToPtr(row.PatientLastName);
  out.practitioner_name = helpers::NullStringToPtr(row.PractitionerName);
  out.practitioner_specialty = helpers::NullStringToPtr(row.PractitionerSpecialty);
  out.practitioner_title = helpers::NullStringToPtr(row.PractitionerTitle);
  out.practitioner_ordre_number = helpers::NullStringToPtr(row.PractitionerOrdreNumber);
  out.practitioner_address = helpers::NullStringToPtr(row.PractitionerAddress);
  out.practitioner_phone = helpers::NullStringToPtr(row.PractitionerPhone);
  out.practitioner_email = helpers::NullStringToPtr(row.PractitionerEmail);
  return out;
}

// Carries the number of lines and not the lines themselves, so a page of the list needs no further
// query per prescription.
PrescriptionSummary toSummary(const models::ListPrescriptionsRow& row) {
  PrescriptionSummary s;
  s.uuid = row.Uuid;
  s.consultation_uuid = row.ConsultationUuid;
  s.patient_uuid = row.PatientUuid;
  s.patient_first_name = row.PatientFirstName;
  s.patient_last_name = helpers::NullStringToPtr(row.PatientLastName);
  s.practitioner_uuid = row.PractitionerUuid;
  s.practitioner_name = helpers::NullStringToPtr(row.PractitionerName);
  s.duplicated_from_uuid = helpers::NullStringToPtr(row.DuplicatedFromUuid);
  s.ordonnance_number = row.OrdonnanceNumber;
  s.prescribed_at = row.PrescribedAt;
  s.diagnosis = helpers::NullStringToPtr(row.Diagnosis);
  s.is_voided = row.VoidedAt.has_value();
  s.void_reason = helpers::NullStringToPtr(row.VoidReason);
  s.item_count = row.ItemCount;
  s.created_at = row.CreatedAt;
  return s;
}

QuickPickDrug toDrugFromFavoriteRow(const models::ListFavoriteDrugsRow& row) {
  QuickPickDrug d = FromCatalogueRow(row.drug);
  d.is_favorite = true;
  // The favourites query gives no count, so zero here does not mean the drug was never prescribed.
  d.use_count = 0;
  return d;
}

// The row does not say whether the drug is a favourite. False is right because GetQuickPicks drops
// favourites before it converts these rows.
QuickPickDrug toDrugFromUsageRow(const models::ListMostUsedDrugsRow& row) {
  QuickPickDrug d = FromCatalogueRow(row.drug);
  d.is_favorite = false;
  d.use_count = row.UseCount;
  return d;
}

// Works on the caller's Queries, so inside a transaction it sees rows not yet committed. Errors go
// up unchanged, which lets callers tell a missing prescription from a failed query. A prescription
// without lines gives an empty list, not an error.
Result<Prescription> getByUUID(models::Queries& q, std::string_view uuid) {
  NV_ASSIGN_OR_RETURN(models::GetPrescriptionByUUIDRow row, q.GetPrescriptionByUUID(uuid));
  NV_ASSIGN_OR_RETURN(std::vector<models::PrescriptionItem> lines,
                      q.ListPrescriptionItems(row.prescription.Uuid));
  Prescription out = toPrescription(row);
  out.items.reserve(lines.size());
  for (const auto& line : lines) out.items.push_back(toItem(line));
  return out;
}

// ---- PrescriptionService ----

Result<PrescriptionService::Numbered> PrescriptionService::generateOrdonnanceNumber(
    models::Queries& q) {
  // The helper is given the clock and a way to count the prescriptions in a span of time. As the
  // number depends on that count, q must belong to the transaction that inserts the prescription;
  // otherwise two creates could count the same rows and draw the same number.
  NV_ASSIGN_OR_RETURN(
      helpers::YearlyNumber drawn,
      helpers::NextYearlyNumber(helpers::kRecordKindPrescription, *clock_,
                                [&q](const helpers::InstantRange& year) {
                                  return q.CountPrescriptionsInYear({year.start, year.end});
                                }));
  // The creation time travels with the number so that both belong together. A second look at the
  // clock around New Year could store a time in one year beside a number from the other.
  return Numbered{std::move(drawn.number), std::move(drawn.created_at)};
}

// Stops at the first problem and reports that one alone. The order matters: checks that need no
// write come first, so a refused request does not take the write transaction.
Envelope<Prescription> PrescriptionService::CreatePrescription(
    const CreatePrescriptionRequest& request) {
  using R = Prescription;
  if (request.items.empty()) return Failure<R>("At least one drug is required", "no items");

  models::Queries pool_q(db_);
  for (std::size_t i = 0; i < request.items.size(); ++i) {
    const auto& line = request.items[i];
    const std::size_t n = i + 1;
    // Judged after trimming, so a molecule made of spaces counts as missing; the dose and duration
    // are judged the same way.
    if (TrimmedText(line.dci).empty()) {
      return Failure<R>(fmt::format("Line {} is missing its molecule (DCI)", n), "missing dci");
    }
    if (TrimmedText(line.dose).empty()) {
      return Failure<R>(fmt::format("Line {} is missing its dose", n), "missing dose");
    }
    if (TrimmedText(line.duration).empty()) {
      return Failure<R>(fmt::format("Line {} is missing its duration", n), "missing duration");
    }
    auto narcotic = isNarcoticLine(pool_q, line);
    if (!narcotic) return helpers::Fail<R>("Failed to save a prescription line", narcotic.error());
    // Any value but zero is refused. The numbered text is used as the error too, whereas the
    // checks above name the line in the message alone.
    if (*narcotic && line.renewals != 0) {
      std::string text = fmt::format("Line {} is a narcotic and cannot be renewed", n);
      return Failure<R>(text, text);
    }
  }

  // When the request names no practitioner, the consultation's is used. The result, not the
  // request's field, goes into both the header and the usage counts below.
  auto practitioner = helpers::ResolvePractitionerForConsultationLinkedCreate(
      pool_q, request.practitioner_uuid, request.consultation_uuid, "");
  if (!practitioner) return helpers::Fail<R>(kNoPractitioner, practitioner.error());

  // From here to Commit the number, header, lines and usage counts stand or fall together.
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<R>("Failed to start saving the prescription", tx.error());
  models::Queries q(*tx);

  // Two kinds of failure: the lookup itself can fail, or it can succeed and hand back a refusal
  // with its own message and error, such as a consultation that belongs to another patient.
  auto owner = helpers::CheckVisitBelongsToPatient(q, request.patient_uuid, request.consultation_uuid);
  if (!owner) return helpers::Fail<R>("Failed to save the prescription", owner.error());
  if (*owner) return Failure<R>((*owner)->message, (*owner)->error);

  std::string prescribed_at =
      request.prescribed_at ? TrimmedText(*request.prescribed_at) : std::string();
  // A date that is absent or blank becomes today by clock_, the same clock that numbers the
  // prescription.
  if (prescribed_at.empty()) prescribed_at = helpers::TodayISODate(*clock_);

  auto numbered = generateOrdonnanceNumber(q);
  if (!numbered) {
    return helpers::Fail<R>("Failed to generate the prescription number", numbered.error());
  }

  models::CreatePrescriptionParams header;
  header.Uuid = helpers::GenerateUUID();
  header.ConsultationUuid = request.consultation_uuid;
  header.PatientUuid = request.patient_uuid;
  header.PractitionerUuid = *practitioner;
  header.DuplicatedFromUuid = helpers::ToNullString(request.duplicated_from_uuid);
  header.OrdonnanceNumber = numbered->number;
  header.Place = helpers::ToNullString(request.place);
  header.PrescribedAt = prescribed_at;
  header.OverallDuration = helpers::ToNullString(request.overall_duration);
  header.Diagnosis = helpers::ToNullString(request.diagnosis);
  header.Notes = helpers::ToNullString(request.notes);
  header.PatientAge = helpers::ToNullInt64(request.patient_age);
  header.Weight = helpers::ToNullString(request.weight);
  header.Height = helpers::ToNullString(request.height);
  header.CreatedAt = numbered->created_at;
  auto created = q.CreatePrescription(header);
  // The lines below refer to the UUID of this row, so the header has to be in place before them.
  if (!created) return helpers::Fail<R>("Failed to save the prescription", created.error());

  for (std::size_t p = 0; p < request.items.size(); ++p) {
    const auto& line = request.items[p];
    models::CreatePrescriptionItemParams item;
    item.Uuid = helpers::GenerateUUID();
    item.PrescriptionUuid = created->Uuid;
    item.DrugUuid = helpers::ToNullString(line.drug_uuid);
    // Stored trimmed, while the dose and duration below are stored as sent.
    item.Dci = TrimmedText(line.dci);
    item.Brand = helpers::ToNullString(line.brand);
    item.Form = helpers::ToNullString(line.form);
    item.Strength = helpers::ToNullString(line.strength);
    item.Packaging = helpers::ToNullString(line.packaging);
    item.DrugList = helpers::ToNullString(line.drug_list);
    item.DrugStatus = helpers::ToNullString(line.drug_status);
    // A quantity of 0 is saved as 1, so no line is stored with nothing to dispense.
    item.Quantity = quantityOr(line.quantity);
    item.Dose = line.dose;
    item.Morning = helpers::BoolToInt64(line.morning);
    item.Noon = helpers::BoolToInt64(line.noon);
    item.Evening = helpers::BoolToInt64(line.evening);
    item.Bedtime = helpers::BoolToInt64(line.bedtime);
    item.AsNeeded = helpers::BoolToInt64(line.as_needed);
    item.AsNeededLabel = helpers::ToNullString(line.as_needed_label);
    // An empty value is stored as the word "none", and toItem later hands that word back as it is.
    item.MealTiming = line.meal_timing.empty() ? "none" : line.meal_timing;
    item.Duration = line.duration;
    item.Renewals = line.renewals;
    item.Instructions = helpers::ToNullString(line.instructions);
    item.DoNotSubstitute = helpers::BoolToInt64(line.do_not_substitute);
    item.SortOrder = static_cast<std::int64_t>(p);
    auto saved = q.CreatePrescriptionItem(item);
    if (!saved) return helpers::Fail<R>("Failed to save a prescription line", saved.error());
    // Usage is counted for catalogue drugs, once per line: a drug on two lines is counted by two
    // calls, and the quantity plays no part. If counting fails, the whole prescription is given
    // up.
    if (line.drug_uuid && !line.drug_uuid->empty()) {
      auto counted = q.IncrementPractitionerDrugUsage({*practitioner, *line.drug_uuid});
      if (!counted) return helpers::Fail<R>("Failed to record drug usage", counted.error());
    }
  }

  // Read back before the commit: a prescription that cannot be answered is not kept, so a
  // failure never invites a second save of one already made.
  auto saved = getByUUID(q, created->Uuid);
  if (!saved) return helpers::Fail<R>("Failed to save the prescription", saved.error());
  // A failed commit must be reported as a failure even though the answer is already loaded, since
  // nothing has been kept.
  if (auto st = tx->Commit(); !st) {
    return helpers::Fail<R>("Failed to finish saving the prescription", st.error());
  }
  return helpers::Success(std::move(*saved), "Prescription saved successfully");
}

Envelope<Prescription> PrescriptionService::GetPrescriptionByUUID(std::string_view uuid) {
  models::Queries q(db_);
  auto found = getByUUID(q, uuid);
  if (!found) {
    // Tells a prescription that does not exist from a query that failed; the message given here is
    // for the failure.
    return helpers::NotFoundOrError<Prescription>(found.error(),
                                                  "Failed to retrieve the prescription");
  }
  return helpers::Success(std::move(*found), "Prescription retrieved successfully");
}

Envelope<PrescriptionListResponse> PrescriptionService::ListPrescriptions(
    const ListPrescriptionsRequest& request) {
  using R = PrescriptionListResponse;
  // Values below 1 mean "not given": a request with page 0 and per_page 0 is answered as page 1
  // with 50 per page.
  const std::int64_t per_page = request.per_page < 1 ? 50 : request.per_page;
  const std::int64_t page = request.page < 1 ? 1 : request.page;
  models::CountPrescriptionsParams filters;
  filters.PatientUuid = request.patient_uuid;
  filters.ConsultationUuid = request.consultation_uuid;
  filters.IncludeVoided = request.include_voided ? 1 : 0;
  filters.From = request.from;
  filters.To = request.to;
  filters.Search = TrimmedText(request.search);

  models::Queries q(db_);
  // Counts all matches, not just those on the page, because the pagination needs the full total.
  auto total = q.CountPrescriptions(filters);
  if (!total) return helpers::Fail<R>("Failed to count prescriptions", total.error());
  models::ListPrescriptionsParams params;
  // Copied from the count's filters and not from the request, so the total and the rows answer the
  // same question, the trimmed search text included. A new filter has to be added to both.
  params.PatientUuid = filters.PatientUuid;
  params.ConsultationUuid = filters.ConsultationUuid;
  params.IncludeVoided = filters.IncludeVoided;
  params.From = filters.From;
  params.To = filters.To;
  params.Search = filters.Search;
  params.Offset = helpers::PageOffset(page, per_page);
  params.Limit = per_page;
  auto rows = q.ListPrescriptions(params);
  if (!rows) return helpers::Fail<R>("Failed to list prescriptions", rows.error());

  R out;
  out.prescriptions.reserve(rows->size());
  for (const auto& row : *rows) out.prescriptions.push_back(toSummary(row));
  // Uses the corrected page and size, so the caller sees the values that were really applied.
  out.pagination = helpers::NewPagination(page, per_page, *total);
  return helpers::Success(std::move(out), "Prescriptions retrieved successfully");
}

Envelope<Prescription> PrescriptionService::VoidPrescription(
    const VoidPrescriptionRequest& request) {
  using R = Prescription;
  // The one way out for each failure below. It logs first and then answers, so a void of an
  // unknown prescription is logged as an error as well as answered "not found".
  auto failed = [&](const Error& e, const char* message) {
    log::Entry(log::Level::kError, "failed to void prescription",
               {{"uuid", request.uuid}, {"error", e.message}});
    return helpers::NotFoundOrError<R>(e, message);
  };
  auto tx = db_.BeginImmediate();
  if (!tx) return failed(tx.error(), "Failed to void the prescription");
  models::Queries q(*tx);
  // Gives an error when there is no row to void, which includes a prescription voided earlier. The
  // first reason and time therefore stay as they were.
  auto voided = q.VoidPrescription({helpers::ToNullString(request.reason), request.uuid});
  if (!voided) return failed(voided.error(), "Failed to void the prescription");
  // The answer needs the lines and the joined names, so the prescription is loaded in full. Doing
  // it before Commit means a failed reload leaves the void uncommitted.
  auto reloaded = getByUUID(q, voided->Uuid);
  if (!reloaded) return failed(reloaded.error(), "Failed to reload the prescription");
  if (auto st = tx->Commit(); !st) return failed(st.error(), "Failed to void the prescription");
  return helpers::Success(std::move(*reloaded), "Prescription voided successfully");
}

// Setting a favourite is one statement and runs straight on the pool; removing one takes two
// writes and needs a transaction.
Envelope<QuickPicksResponse> PrescriptionService::ToggleDrugFavorite(
    const ToggleDrugFavoriteRequest& request) {
  using R = QuickPicksResponse;
  models::Queries pool_q(db_);
  auto practitioner = helpers::ResolveActivePractitionerUUID(pool_q, request.practitioner_uuid);
  if (!practitioner) return helpers::Fail<R>(kNoPractitioner, practitioner.error());
  // Built from the resolved practitioner, so both branches act on the same pair even if the
  // request named none.
  const models::PractitionerDrugPairParams pair{*practitioner, request.drug_uuid};

  if (request.favorite) {
    if (auto st = pool_q.SetPractitionerDrugFavorite(pair); !st) {
      return helpers::Fail<R>(kFavoritesFailed, st.error());
    }
  } else {
    // The removal and its deletion record commit together: a favourite removed without its
    // record would come back from the cloud at the next round.
    auto tx = db_.BeginImmediate();
    if (!tx) return helpers::Fail<R>(kFavoritesFailed, tx.error());
    models::Queries q(*tx);
    // The record names the pair as every station does, by the drug's catalogue identity.
    auto drug = q.GetDrugByUuid(request.drug_uuid);
    // An unknown drug ends the removal here, before anything is deleted, since the record could
    // not be named without it.
    if (!drug) return helpers::Fail<R>(kFavoritesFailed, drug.error());
    if (auto st = q.UnsetPractitionerDrugFavorite(pair); !st) {
      return helpers::Fail<R>(kFavoritesFailed, st.error());
    }
    if (auto st = sync::RecordDeletion(q, kFavoriteEntity,
                                       sync::PractitionerDrugLinkID(*practitioner, *drug), *clock_);
        !st) {
      return helpers::Fail<R>(kFavoritesFailed, st.error());
    }
    if (auto st = tx->Commit(); !st) return helpers::Fail<R>(kFavoritesFailed, st.error());
  }

  QuickPicksRequest picks;
  // Passes on the resolved practitioner so that the list answered is the one just changed. The
  // change is already stored at this point, so an error while reading the list does not undo it.
  picks.practitioner_uuid = *practitioner;
  picks.limit = kDefaultQuickPickLimit;
  return GetQuickPicks(picks);
}

// Favourites come first and in full, followed by the most-used drugs that are not among them. A
// drug thus appears once, marked as a favourite when it is both.
Envelope<QuickPicksResponse> PrescriptionService::GetQuickPicks(const QuickPicksRequest& request) {
  using R = QuickPicksResponse;
  models::Queries q(db_);
  auto practitioner = helpers::ResolveActivePractitionerUUID(q, request.practitioner_uuid);
  if (!practitioner) return helpers::Fail<R>(kNoPractitioner, practitioner.error());

  auto favorites = q.ListFavoriteDrugs(*practitioner);
  if (!favorites) return helpers::Fail<R>("Failed to load favorite drugs", favorites.error());
  // Bounds the most-used query alone. With a limit of 10, 3 favourites and 2 of them among the 10
  // most used, the answer holds 3 + 8 = 11 drugs.
  const std::int64_t limit = request.limit > 0 ? request.limit : kDefaultQuickPickLimit;
  auto most_used = q.ListMostUsedDrugs({*practitioner, limit});
  if (!most_used) {
    return helpers::Fail<R>("Failed to load most-prescribed drugs", most_used.error());
  }

  R out;
  // Room for both lists in full, which is the most there can be when no drug is in both.
  out.drugs.reserve(favorites->size() + most_used->size());
  for (const auto& row : *favorites) out.drugs.push_back(toDrugFromFavoriteRow(row));
  // The limit took the most-used rows before the favourites among them are dropped here.
  for (const auto& row : *most_used) {
    bool favorite = false;
    // Matched by UUID against each favourite in turn; with no favourites the flag stays false and
    // the row is kept.
    for (const auto& f : *favorites) favorite = favorite || f.drug.Uuid == row.drug.Uuid;
    if (!favorite) out.drugs.push_back(toDrugFromUsageRow(row));
  }
  return helpers::Success(std::move(out), "Quick picks retrieved successfully");
}

}  // namespace norvessa::routes::prescriptions

/*
 * Issues, reads, lists and voids laboratory requests, records results on their analyses, and keeps
 * a visit's request and its billing lines in step. The multi-statement writes open a transaction,
 * put a models::Queries on it and commit last, so an early return drops what was written so far.
 * CreateLabRequest commits the request first and then calls ensureBillingLinesForLabRequest, which
 * opens a second transaction and cannot undo the first. AutoAssignAnalysesForService goes the
 * other way, from a service added to a visit to items on its request. Both routes draw numbers
 * from generateLabRequestNumber, and rows become answers through toLabRequest and
 * hydrateLabRequestItem.
 */
#include "routes/lab_requests/services.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>
#include <utility>

#include "core/base/log.h"
#include "core/helpers/ids.h"
#include "core/helpers/names.h"
#include "core/helpers/pagination.h"
#include "core/helpers/practitioner.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"
#include "core/helpers/upload_image.h"
#include "core/helpers/visit_owner.h"
#include "core/validator/validator.h"
#include "routes/services/services.h"

namespace norvessa::routes::lab_requests {

namespace {

// Shared by the owner check, the header insert and the commit of CreateLabRequest: the text is the
// same and the cause travels in the error.
constexpr const char* kSaveFailed = "Failed to save the lab request";
constexpr const char* kLoadFailed = "Failed to load the lab request";
// Stands in for a page size below 1, so a caller that sends 0 gets 50 rows.
constexpr std::int64_t kDefaultPageSize = 50;
// Caps ListLabResults alone: a size of 500 becomes 200 there, while ListLabRequests takes 900 as
// it is.
constexpr std::int64_t kMaxResultsPageSize = 200;

// Null and empty both count as not given. Text made of spaces counts as given, since nothing is
// trimmed here.
bool LabTextGiven(const std::optional<std::string>& text) { return text && !text->empty(); }

// Wraps the text in a Json string because the validator's Trim works on Json values, then takes
// the string back out.
std::string LabTrim(std::string_view text) {
  return validator::Trim(Json(std::string(text))).get<std::string>();
}

// The request as answered, read on q: the header with its names and its live analyses.
Envelope<LabRequest> LoadLabRequest(models::Queries& q, std::string_view uuid) {
  // q may sit on the pool or on an open transaction. CreateLabRequest passes its own transaction
  // and so reads back rows that are not committed yet.
  auto row = q.GetLabRequestByUUID(uuid);
  if (!row) return helpers::NotFoundOrError<LabRequest>(row.error(), kLoadFailed);
  LabRequest out = toLabRequest(
      row->request, helpers::FirstThenLastName(row->PatientFirstName, row->PatientLastName),
      row->PractitionerName.value_or(""));
  auto items = q.ListLabRequestItems(row->request.Uuid);
  if (!items) return helpers::Fail<LabRequest>("Failed to load the analyses", items.error());
  // With no live analysis `items` stays null instead of becoming an empty array, and the answer
  // encodes it as null.
  if (!items->empty()) {
    out.items.emplace();
    out.items->reserve(items->size());
    for (const auto& item : *items) out.items->push_back(hydrateLabRequestItem(q, item));
  }
  return helpers::Success(std::move(out), "Lab request retrieved successfully");
}

// The header of a new request, stamped and numbered on one frozen instant of `clock`.
Result<models::LabRequest> InsertHeader(models::Queries& q, const Clock& clock,
                                        models::CreateLabRequestParams p) {
  // The real clock could cross midnight between the calls below. A number drawn for 2026 with a
  // created_at in 2027 would be missing from the 2026 count, and the next 2026 request would get
  // the same number.
  const FakeClock now(clock.Now());
  // p arrives with the visit, patient, practitioner and urgency set by the caller; the number,
  // uuid, day and creation time are filled in here.
  NV_ASSIGN_OR_RETURN(p.RequestNumber, generateLabRequestNumber(q, now));
  p.Uuid = helpers::GenerateUUID();
  p.RequestedAt = helpers::TodayISODate(now);
  p.CreatedAt = helpers::FormatISOTimestamp(now.Now());
  return q.CreateLabRequest(p);
}

// Gives a missing appointment the shared not-found text, while other errors keep their own cause.
Error AppointmentReadError(const Error& e) {
  return IsNoRows(e) ? MakeError(helpers::kNotFoundError) : e;
}

}  // namespace

const print_settings::PrintSettingsKind& LabRequestPrintSettingsKind() {
  // A static local is built once, on the first call, and lives until the program ends, so the
  // returned reference stays valid for the store built on it. Designated initializers must follow
  // the order in which the struct declares its members.
  static const print_settings::PrintSettingsKind kKind{
      .key_prefix = kPrintSettingsKeyPrefix,
      .loaded = "Print settings retrieved successfully",
      .defaults = "Default print settings",
      .saved = "Lab request print settings saved successfully",
      .load_failed = "Failed to load the lab request print settings",
      .parse_failed = "Failed to parse the saved lab request print settings",
      .serialize_failed = "Failed to serialize the lab request print settings",
      .save_failed = "Failed to save the lab request print settings",
  };
  return kKind;
}

// ---- named steps ----

Result<std::string> generateLabRequestNumber(models::Queries& q, const Clock& now) {
  // NextYearlyNumber works out the bounds of the local year and calls back for the count inside
  // them. With two requests already created in 2026 the count is 2 and the result is
  // 3820260000003. The count reserves nothing by itself: without the write lock, two callers could
  // read the same count and draw the same number.
  NV_ASSIGN_OR_RETURN(
      helpers::YearlyNumber drawn,
      helpers::NextYearlyNumber(helpers::kRecordKindLabRequest, now,
                                [&q](const helpers::InstantRange& year) {
                                  return q.CountLabRequestsInYear({year.start, year.end});
                                }));
  // A plain return would copy here, because implicit moves apply to a local variable and not to a
  // member of one.
  return std::move(drawn.number);
}

// Copies stored columns only; result_upload stays unset until hydrateLabRequestItem looks it up.
LabRequestItem toLabRequestItem(const models::LabRequestItem& row) {
  LabRequestItem out;
  out.id = row.ID;
  out.uuid = row.Uuid;
  out.lab_request_uuid = row.LabRequestUuid;
  out.service_uuid = row.ServiceUuid;
  out.name = row.Name;
  out.category = row.Category;
  out.result_text = row.ResultText;
  out.result_upload_uuid = row.ResultUploadUuid;
  out.resulted_at = row.ResultedAt;
  return out;
}

// Runs one extra query for an item that has an upload uuid, so a list costs one lookup per
// attached file. result_upload_uuid stays set even when the image is left out, which tells an
// unreadable file from no file.
LabRequestItem hydrateLabRequestItem(models::Queries& q, const models::LabRequestItem& row) {
  LabRequestItem out = toLabRequestItem(row);
  if (row.ResultUploadUuid) {
    // An upload that cannot be read is left out, unreported: the result text still stands.
    if (auto upload = q.GetUploadByUUID(*row.ResultUploadUuid)) {
      out.result_upload = helpers::UploadToImage(*upload);
    }
  }
  return out;
}

// The names are parameters because the row holds only the uuids of the patient and the
// practitioner. They are taken by value so that callers can move them in.
LabRequest toLabRequest(const models::LabRequest& row, std::string patient_name,
                        std::string practitioner_name) {
  LabRequest out;
  out.id = row.ID;
  out.uuid = row.Uuid;
  out.request_number = row.RequestNumber;
  out.consultation_uuid = row.ConsultationUuid;
  out.appointment_uuid = row.AppointmentUuid;
  out.patient_uuid = row.PatientUuid;
  out.patient_name = std::move(patient_name);
  out.practitioner_uuid = row.PractitionerUuid;
  out.practitioner_name = std::move(practitioner_name);
  out.requested_at = row.RequestedAt;
  out.clinical_info = row.ClinicalInfo;
  // The column is an integer flag; a value other than 1 reads as not urgent.
  out.urgent = row.Urgent == 1;
  out.void_reason = row.VoidReason;
  out.voided_at = row.VoidedAt;
  out.created_at = row.CreatedAt;
  out.updated_at = row.UpdatedAt;
  return out;
}

// A component of category "analyse" with the panel "hematologie" is filed under "hematologie";
// with the panel "" or no metadata it stays under "analyse".
std::string labRequestCategoryFor(const services::Service& component) {
  if (component.metadata && LabTextGiven(component.metadata->lab_panel)) {
    return *component.metadata->lab_panel;
  }
  return component.category;
}

// An empty answer can mean a failure or simply nothing to add; the log is what tells them apart.
// The steps go from the visit's checks to the lines, then to one rebuild of the bill, then to the
// commit.
std::vector<models::VisitService> ensureBillingLinesForLabRequest(
    payments::PaymentService& payments, std::string_view appointment_uuid,
    const std::vector<std::string>& service_uuids, std::string_view actor_uuid) {
  std::vector<std::string> services;
  for (const auto& s : service_uuids) {
    // A linear search keeps the order of first appearance, which a sorted set would lose: nfs,
    // nfs, tsh, crp becomes nfs, tsh, crp.
    if (std::find(services.begin(), services.end(), s) == services.end()) services.push_back(s);
  }
  // A request made of free-text analyses ends here, before a write lock is taken.
  if (services.empty()) return {};
  auto log_failure = [](std::string_view service, const std::string& cause) {
    LOG("lab: failed to ensure billing line for lab request item (service {}): {}", service, cause);
  };
  // Names all the services at once in the log when a failure concerns the whole batch instead of
  // one service.
  const std::string all = fmt::format("{}", fmt::join(services, ", "));

  // The write lock comes before the lookups. Otherwise two requests of one visit could both find
  // no line for a service and both go on to add it.
  auto tx = payments.pool().BeginImmediate();
  if (!tx) {
    log_failure(all, tx.error().message);
    return {};
  }
  models::Queries q(*tx);
  auto appointment = q.GetAppointmentByUUID(appointment_uuid);
  if (!appointment) {
    log_failure(all, AppointmentReadError(appointment.error()).message);
    return {};
  }
  // Read under the write lock, so the visit cannot be cancelled between this check and the commit.
  if (appointment->Status == "cancelled") {
    log_failure(all, "appointment is cancelled");
    return {};
  }

  std::vector<models::VisitService> added;
  for (const auto& service_uuid : services) {
    auto existing =
        q.FindVisitServiceByAppointmentAndService({std::string(appointment_uuid), service_uuid});
    // Finding a line is the normal case for a service already on the visit, so it is passed over
    // without a log entry.
    if (existing) continue;
    // Only a no-rows error means that the line is missing. After another error it is unknown
    // whether the line exists, so the service is skipped.
    if (!IsNoRows(existing.error())) {
      log_failure(service_uuid, existing.error().message);
      continue;
    }
    // The list query serves as a lookup by uuid; an unknown service comes back as an empty list
    // and not as an error.
    models::ListServicesParams filter;
    filter.Uuid = service_uuid;
    filter.Limit = 1;
    auto found = q.ListServices(filter);
    if (!found) {
      log_failure(service_uuid, found.error().message);
      continue;
    }
    if (found->empty()) {
      log_failure(service_uuid, "service not found");
      continue;
    }
    const models::Service& service = found->front();
    // Name, category and price come from the catalogue and not from the lab item, so an analysis
    // typed as "NFS bis" is billed under the service's own name.
    models::UpsertVisitServiceParams p;
    p.Uuid = helpers::GenerateUUID();
    p.AppointmentUuid = std::string(appointment_uuid);
    p.ServiceUuid = service.Uuid;
    p.Name = service.Name;
    p.Category = service.Category;
    p.UnitPrice = service.Price;
    auto line = q.UpsertVisitService(p);
    if (!line) {
      log_failure(service_uuid, line.error().message);
      continue;
    }
    added.push_back(std::move(*line));
  }
  // When nothing was added the bill has nothing new to show, so it is not rebuilt and the
  // transaction ends without a commit.
  if (added.empty()) return {};

  // Takes q, and with it this transaction, so the rebuild sees the uncommitted lines and stands or
  // falls with them.
  if (auto st = payments.RegenerateInTx(q, appointment_uuid, std::nullopt,
                                        payments::kReasonVisitServicesChanged, actor_uuid);
      !st) {
    log_failure(all, st.error().message);
    return {};  // the lines roll back with the refused bill
  }
  if (auto st = tx->Commit(); !st) {
    log_failure(all, st.error().message);
    return {};
  }
  // Answered after the commit alone, so the caller does not announce lines that were rolled back.
  return added;
}

// The components choose the route. A service that has some puts its components on the request, and
// `name` and `category` go unused; a service without any is itself the one analysis, provided its
// category says so.
Status AutoAssignAnalysesForService(database::Pool& db, const Clock& clock,
                                    std::string_view appointment_uuid,
                                    std::string_view service_uuid, std::string_view name,
                                    std::string_view category) {
  auto listed = services::ServiceService(db).ListServiceComponents(service_uuid);
  if (!listed.success) return Fail(MakeError(listed.error));
  // A reference into `listed`, which must therefore live to the end of the function.
  const std::vector<services::Service>& components = listed.data;
  // A plain consultation added to a visit leaves here without opening a transaction or making a
  // request.
  if (components.empty() && category != kAnalysisCategory) return Ok();

  NV_ASSIGN_OR_RETURN(database::Tx tx, db.BeginImmediate());
  models::Queries q(tx);
  // An optional because a request may have no visit; the same value finds the open request and
  // fills a new header.
  const std::optional<std::string> appointment_key{std::string(appointment_uuid)};
  std::string request_uuid;
  std::vector<models::LabRequestItem> items;
  if (auto open = q.FindActiveLabRequestForAppointment(appointment_key)) {
    request_uuid = open->Uuid;
    NV_ASSIGN_OR_RETURN(items, q.ListLabRequestItems(request_uuid));
  } else {
    // Anything but no-rows must stop here: going on after a failed read could give the visit a
    // second open request.
    if (!IsNoRows(open.error())) return Fail(open.error());
    auto appointment = q.GetAppointmentByUUID(appointment_uuid);
    if (!appointment) return Fail(AppointmentReadError(appointment.error()));
    // Number, uuid and dates are left for InsertHeader to fill.
    models::CreateLabRequestParams p;
    p.AppointmentUuid = appointment_key;
    p.PatientUuid = appointment->PatientUuid;
    p.PractitionerUuid = appointment->PractitionerUuid;
    p.Urgent = 0;
    NV_ASSIGN_OR_RETURN(models::LabRequest created, InsertHeader(q, clock, std::move(p)));
    request_uuid = created.Uuid;
  }

  // Two sets because an item typed by hand has no service uuid and can be recognised by its name
  // alone. For a new request both stay empty, so at least one analysis is added and no bare header
  // is committed.
  std::set<std::string> present_services;
  std::set<std::string> present_names;
  for (const auto& item : items) {
    if (item.ServiceUuid) present_services.insert(*item.ServiceUuid);
    present_names.insert(item.Name);
  }

  // Shared by both routes; it captures by reference and reads request_uuid, which is settled by
  // now.
  auto add = [&](std::optional<std::string> service, std::string item_name,
                 std::string item_category) -> Status {
    models::CreateLabRequestItemParams p;
    p.Uuid = helpers::GenerateUUID();
    p.LabRequestUuid = request_uuid;
    p.ServiceUuid = std::move(service);
    p.Name = std::move(item_name);
    p.Category = std::move(item_category);
    NV_RETURN_IF_ERROR(q.CreateLabRequestItem(p));
    return Ok();
  };
  // Components are compared by service uuid, so an item typed by hand with the same name does not
  // hold one back. A single analysis is compared by exact name: a "TSH" already filed under
  // "hormonologie" keeps out a service named "TSH", whatever its category.
  if (!components.empty()) {
    for (const auto& component : components) {
      if (present_services.contains(component.uuid)) continue;
      NV_RETURN_IF_ERROR(add(component.uuid, component.name, labRequestCategoryFor(component)));
    }
  } else if (!present_names.contains(std::string(name))) {
    NV_RETURN_IF_ERROR(add(std::string(service_uuid), std::string(name), std::string(category)));
  }
  return tx.Commit();
}

// The returned function holds its own share of the clock, so it may outlive the caller's pointer;
// the pool is passed anew with each call.
visit_services::LabAutoAssign AutoAssigner(std::shared_ptr<const Clock> clock) {
  return [clock = std::move(clock)](database::Pool& pool, std::string_view appointment_uuid,
                                    std::string_view service_uuid, std::string_view name,
                                    std::string_view category) {
    return AutoAssignAnalysesForService(pool, *clock, appointment_uuid, service_uuid, name,
                                        category);
  };
}

// ---- LabRequestService ----

LabRequestService::LabRequestService(database::Pool& pool, std::shared_ptr<const Clock> clock)
    : db_(pool),
      clock_(std::move(clock)),
      payments_(pool, clock_),
      print_settings_(pool, LabRequestPrintSettingsKind()) {}

// The order is item count, practitioner, transaction, visit owner, number, header, analyses,
// read-back, commit, billing. A return before the commit leaves nothing stored, and nothing after
// it turns the answer into a failure.
Envelope<LabRequest> LabRequestService::CreateLabRequest(
    const CreateLabRequestRequest& request, std::string_view actor_uuid,
    std::vector<models::VisitService>* billed) {
  if (request.items.empty()) {
    return helpers::Fail<LabRequest>("At least one analysis is required", MakeError("no items"));
  }
  // The practitioner is resolved on the pool, before the write lock is taken; the queries that
  // must agree with the insert use q instead.
  models::Queries pool_q(db_);
  auto practitioner = helpers::ResolvePractitionerForConsultationLinkedCreate(
      pool_q, request.practitioner_uuid, request.consultation_uuid.value_or(""),
      request.appointment_uuid.value_or(""));
  if (!practitioner)
    return helpers::Fail<LabRequest>("No practitioner available", practitioner.error());

  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<LabRequest>("Failed to start saving the lab request", tx.error());
  models::Queries q(*tx);
  auto owner = helpers::CheckVisitBelongsToPatient(q, request.patient_uuid,
                                                   request.consultation_uuid.value_or(""),
                                                   request.appointment_uuid.value_or(""));
  // Two layers: the outer error is a check that could not be made, while a value inside the
  // optional is a refusal that brings its own message and error.
  if (!owner) return helpers::Fail<LabRequest>(kSaveFailed, owner.error());
  if (*owner) return helpers::Fail<LabRequest>((*owner)->message, MakeError((*owner)->error));

  // The number, the day and created_at must come from one instant, as in InsertHeader. The steps
  // are spelled out here so that a failed number and a failed insert answer different messages.
  const FakeClock now(clock_->Now());
  auto number = generateLabRequestNumber(q, now);
  if (!number)
    return helpers::Fail<LabRequest>("Failed to generate the request number", number.error());
  models::CreateLabRequestParams p;
  p.Uuid = helpers::GenerateUUID();
  p.RequestNumber = std::move(*number);
  p.ConsultationUuid = request.consultation_uuid;
  p.AppointmentUuid = request.appointment_uuid;
  p.PatientUuid = request.patient_uuid;
  p.PractitionerUuid = *practitioner;
  p.RequestedAt = helpers::TodayISODate(now);
  p.ClinicalInfo = request.clinical_info;
  p.Urgent = request.urgent ? 1 : 0;
  p.CreatedAt = helpers::FormatISOTimestamp(now.Now());
  auto header = q.CreateLabRequest(p);
  if (!header) return helpers::Fail<LabRequest>(kSaveFailed, header.error());

  for (const auto& input : request.items) {
    // Names are checked as the items are written, so a blank second name is met after the header
    // and the first item went in. The return drops the transaction and both rows with it.
    std::string item_name = LabTrim(input.name);
    if (item_name.empty()) {
      return helpers::Fail<LabRequest>("Every analysis needs a name", MakeError("missing name"));
    }
    models::CreateLabRequestItemParams ip;
    ip.Uuid = helpers::GenerateUUID();
    ip.LabRequestUuid = header->Uuid;
    ip.ServiceUuid = input.service_uuid;
    ip.Name = std::move(item_name);
    // Stored as sent; the name is the one field trimmed here.
    ip.Category = input.category;
    if (auto item = q.CreateLabRequestItem(ip); !item) {
      return helpers::Fail<LabRequest>("Failed to save an analysis line", item.error());
    }
  }

  // Read back before the commit: an answer that cannot be made leaves nothing saved.
  Envelope<LabRequest> answer = LoadLabRequest(q, header->Uuid);
  if (!answer.success) return answer;
  if (auto st = tx->Commit(); !st) return helpers::Fail<LabRequest>(kSaveFailed, st.error());

  if (LabTextGiven(request.appointment_uuid)) {
    std::vector<std::string> services;
    // Analyses without a catalogue service have no price to bill and are left out. Repeats may
    // stay, since the billing step drops them.
    for (const auto& input : request.items) {
      if (LabTextGiven(input.service_uuid)) services.push_back(*input.service_uuid);
    }
    // Must follow the commit: it begins its own immediate transaction, and SQLite allows one
    // writer at a time, so it would be held up by the lock of `tx`.
    auto lines =
        ensureBillingLinesForLabRequest(payments_, *request.appointment_uuid, services, actor_uuid);
    // Left untouched when the request has no visit.
    if (billed) *billed = std::move(lines);
  }
  // Replaces the "retrieved" text that LoadLabRequest put in the answer.
  answer.message = "Lab request issued successfully";
  return answer;
}

Envelope<LabRequest> LabRequestService::GetLabRequestByUUID(std::string_view uuid) {
  models::Queries q(db_);
  return LoadLabRequest(q, uuid);
}

Envelope<LabRequestListResponse> LabRequestService::ListLabRequests(
    std::string_view patient_uuid, std::string_view consultation_uuid, std::string_view search,
    bool include_voided, std::int64_t page, std::int64_t page_size) {
  // Page and size are brought into range before the offset and the pagination are worked out, and
  // the answer reports the adjusted values: page 0 and size 0 come back as 1 and 50.
  if (page < 1) page = 1;
  if (page_size < 1) page_size = kDefaultPageSize;
  models::Queries q(db_);
  // The same filter values feed the count and the page, so the total describes the rows being
  // paged through.
  models::CountLabRequestsParams cp{std::string(patient_uuid), std::string(consultation_uuid),
                                    std::string(search), include_voided ? 1 : 0};
  auto total = q.CountLabRequests(cp);
  if (!total)
    return helpers::Fail<LabRequestListResponse>("Failed to count lab requests", total.error());
  models::ListLabRequestsParams lp{cp.PatientUuid,
                                   cp.ConsultationUuid,
                                   cp.Search,
                                   cp.IncludeVoided,
                                   helpers::PageOffset(page, page_size),
                                   page_size};
  auto rows = q.ListLabRequests(lp);
  if (!rows)
    return helpers::Fail<LabRequestListResponse>("Failed to list lab requests", rows.error());
  LabRequestListResponse out;
  out.lab_requests.reserve(rows->size());
  for (const auto& r : *rows) {
    // A summary carries the number of analyses in place of the analyses themselves, so no query is
    // run per row.
    LabRequestSummary s;
    s.id = r.ID;
    s.uuid = r.Uuid;
    s.request_number = r.RequestNumber;
    s.consultation_uuid = r.ConsultationUuid;
    s.appointment_uuid = r.AppointmentUuid;
    s.patient_uuid = r.PatientUuid;
    s.patient_name = helpers::FirstThenLastName(r.PatientFirstName, r.PatientLastName);
    s.patient_phone = r.PatientPhone;
    s.practitioner_uuid = r.PractitionerUuid;
    s.requested_at = r.RequestedAt;
    s.urgent = r.Urgent == 1;
    s.item_count = r.ItemCount;
    s.voided_at = r.VoidedAt;
    s.created_at = r.CreatedAt;
    out.lab_requests.push_back(std::move(s));
  }
  out.pagination = helpers::NewPagination(page, page_size, *total);
  return helpers::Success(std::move(out), "Lab requests retrieved successfully");
}

Envelope<ListLabResultsResponse> LabRequestService::ListLabResults(
    std::string_view search, bool pending_only, std::string_view from, std::string_view to,
    std::int64_t page, std::int64_t page_size) {
  if (page < 1) page = 1;
  if (page_size < 1) page_size = kDefaultPageSize;
  // The loop below looks up an upload for a row that has one, so this cap also bounds those
  // lookups to 200 per call.
  if (page_size > kMaxResultsPageSize) page_size = kMaxResultsPageSize;
  models::Queries q(db_);
  models::CountLabResultsParams cp{std::string(search), pending_only ? 1 : 0, std::string(from),
                                   std::string(to)};
  auto total = q.CountLabResults(cp);
  if (!total)
    return helpers::Fail<ListLabResultsResponse>("Failed to count lab results", total.error());
  models::ListLabResultsParams lp{
      cp.Search, cp.PendingOnly, cp.From, cp.To, helpers::PageOffset(page, page_size), page_size};
  auto rows = q.ListLabResults(lp);
  if (!rows)
    return helpers::Fail<ListLabResultsResponse>("Failed to list lab results", rows.error());
  ListLabResultsResponse out;
  out.items.reserve(rows->size());
  for (const auto& r : *rows) {
    LabResultItem item;
    item.uuid = r.Uuid;
    item.lab_request_uuid = r.LabRequestUuid;
    item.name = r.Name;
    item.result_text = r.ResultText;
    if (r.ResultUploadUuid) {
      // An unreadable upload is left out as in hydrateLabRequestItem, but here its uuid is not
      // copied into the item either.
      if (auto upload = q.GetUploadByUUID(*r.ResultUploadUuid)) {
        item.result_upload = helpers::UploadToImage(*upload);
      }
    }
    item.created_at = r.CreatedAt;
    item.consultation_uuid = r.ConsultationUuid;
    item.appointment_uuid = r.AppointmentUuid;
    item.appointment_status = r.AppointmentStatus;
    item.scheduled_at = r.ScheduledAt;
    item.patient_uuid = r.PatientUuid;
    // Comes ready-made from the query with the last name first, "Benali Amina", where the request
    // list builds "Amina Benali".
    item.patient_name = r.PatientName;
    item.patient_phone = r.PatientPhone;
    out.items.push_back(std::move(item));
  }
  out.pagination = helpers::NewPagination(page, page_size, *total);
  return helpers::Success(std::move(out), "Lab results retrieved successfully");
}

Envelope<std::vector<LabRequestItem>> LabRequestService::ListLabRequestItemsForAppointment(
    std::string_view appointment_uuid) {
  using Items = std::vector<LabRequestItem>;
  models::Queries q(db_);
  auto rows = q.ListLabRequestItemsForAppointment(std::string(appointment_uuid));
  if (!rows) return helpers::Fail<Items>("Failed to load the requested analyses", rows.error());
  // A visit without analyses gives an empty list and a success, not a not-found answer.
  Items out;
  out.reserve(rows->size());
  for (const auto& row : *rows) out.push_back(hydrateLabRequestItem(q, row));
  return helpers::Success(std::move(out), "Requested analyses retrieved successfully");
}

Envelope<LabRequestItem> LabRequestService::UpdateLabRequestItemResult(
    const UpdateLabRequestItemResultRequest& request) {
  models::Queries q(db_);
  // This lookup tells an unknown analysis from a failed read. The update has its own not-found
  // answer because the two statements share no transaction and the row may go in between.
  auto item = q.GetLabRequestItemByUUID(request.uuid);
  if (!item)
    return helpers::NotFoundOrError<LabRequestItem>(item.error(), "Failed to load the analysis");
  models::UpdateLabRequestItemResultParams p;
  // Both values are written each time, so sending a file alone removes an earlier text.
  p.ResultText = request.result_text;
  p.ResultUploadUuid = request.result_upload_uuid;
  // Tests presence and not content: an empty text is still a result and gets a time. With neither
  // value ResultedAt stays null, which makes the analysis pending again.
  if (request.result_text || request.result_upload_uuid) {
    p.ResultedAt = helpers::FormatISOTimestamp(clock_->Now());
  }
  p.Uuid = request.uuid;
  auto written = q.UpdateLabRequestItemResult(p);
  if (!written)
    return helpers::NotFoundOrError<LabRequestItem>(written.error(), "Failed to save the result");
  return helpers::Success(hydrateLabRequestItem(q, *written), "Result saved");
}

Envelope<LabRequest> LabRequestService::VoidLabRequest(const VoidLabRequestRequest& request) {
  models::Queries q(db_);
  // A request already voided is not matched, so a second voiding answers not found and the first
  // reason and time stay.
  auto voided = q.VoidLabRequest({request.reason, request.uuid});
  if (!voided)
    return helpers::NotFoundOrError<LabRequest>(voided.error(), "Failed to void the lab request");
  // Reads the whole request again, so the answer carries names and analyses, and its message is
  // the one for reading.
  return LoadLabRequest(q, voided->Uuid);
}

Envelope<LabRequestPrintSettings> LabRequestService::GetPrintSettings(
    std::string_view practitioner_uuid) {
  return print_settings_.Get(practitioner_uuid);
}

Envelope<LabRequestPrintSettings> LabRequestService::UpsertPrintSettings(
    const UpsertLabRequestPrintSettingsRequest& request) {
  return print_settings_.Upsert(request);
}

}  // namespace norvessa::routes::lab_requests

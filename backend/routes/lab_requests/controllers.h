/*
 * Declares the class through which the lab request routes reach the service. Its methods answer
 * with an Envelope that holds either the data or a refusal, so a caller tests success before it
 * uses the data. The controller keeps nothing between calls, so its methods may be called in any
 * order.
 */
#pragma once

// LabRequestController: checks what a request brings (the rule tables, the UUID form of a
// path or of the print settings' practitioner) and calls the service. No HTTP types here.

#include <cstdint>
#include <string_view>
#include <vector>

#include "routes/lab_requests/services.h"

namespace norvessa::routes::lab_requests {

class LabRequestController {
 public:
  // Stores a reference and makes no copy, so the service must outlive the controller.
  explicit LabRequestController(LabRequestService& service) : service_(service) {}

  Envelope<LabRequestListResponse> ListLabRequests(std::string_view patient_uuid,
                                                   std::string_view consultation_uuid,
                                                   std::string_view search, bool include_voided,
                                                   std::int64_t page, std::int64_t page_size);
  Envelope<ListLabResultsResponse> ListLabResults(std::string_view search, bool pending_only,
                                                  std::string_view from, std::string_view to,
                                                  std::int64_t page, std::int64_t page_size);
  Envelope<LabRequest> GetLabRequestByUUID(std::string_view uuid);
  Envelope<std::vector<LabRequestItem>> ListLabRequestItemsForAppointment(
      std::string_view appointment_uuid);
  Envelope<LabRequestPrintSettings> GetLabRequestPrintSettings(std::string_view practitioner_uuid);
  Envelope<LabRequestPrintSettings> UpsertLabRequestPrintSettings(
      const UpsertLabRequestPrintSettingsRequest& request);
  // billed is a second output beside the envelope: the create route passes an empty vector and
  // reads the added billing lines from it once the envelope reports success.
  Envelope<LabRequest> CreateLabRequest(const CreateLabRequestRequest& request,
                                        std::string_view actor_uuid,
                                        std::vector<models::VisitService>* billed);
  Envelope<LabRequestItem> UpdateLabRequestItemResult(
      const UpdateLabRequestItemResultRequest& request);
  Envelope<LabRequest> VoidLabRequest(const VoidLabRequestRequest& request);

 private:
  // Not owned. Being a reference, it can't be pointed at another service later.
  LabRequestService& service_;
};

}  // namespace norvessa::routes::lab_requests

#pragma once

// Forwards the range texts to the service; nothing is checked here.

#include <string_view>

#include "routes/reports/services.h"

namespace norvessa::routes::reports {

class ReportController {
 public:
  explicit ReportController(ReportService& service) : reportService(&service) {}

  APIResponse<RevenueReport> GetRevenueReport(std::string_view from, std::string_view to) {
    return reportService->GetRevenueReport({std::string(from), std::string(to)});
  }
  APIResponse<AppointmentAnalytics> GetAppointmentAnalytics(std::string_view from,
                                                            std::string_view to) {
    return reportService->GetAppointmentAnalytics({std::string(from), std::string(to)});
  }
  APIResponse<PatientStatistics> GetPatientStatistics(std::string_view from, std::string_view to) {
    return reportService->GetPatientStatistics({std::string(from), std::string(to)});
  }

 private:
  ReportService* reportService;
};

}  // namespace norvessa::routes::reports

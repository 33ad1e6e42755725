#pragma once

// The exports' controllers: the server-side one hands the route's period to the builders,
// the station-side one is the bound method that saves a file. Each copies the service's
// answer.

#include <memory>
#include <string_view>

#include "routes/exports/data.h"
#include "routes/exports/services.h"

namespace norvessa::routes::exports {

class DataExportController {
 public:
  explicit DataExportController(DataExportService& service) : service_(&service) {}

  APIResponse BuildPatientsCSV() { return service_->BuildPatientsCSV(); }
  APIResponse BuildAppointmentsCSV(std::string_view from, std::string_view to) {
    return service_->BuildAppointmentsCSV(from, to);
  }
  APIResponse BuildConsultationsCSV(std::string_view from, std::string_view to) {
    return service_->BuildConsultationsCSV(from, to);
  }
  APIResponse BuildPrescriptionsCSV(std::string_view from, std::string_view to) {
    return service_->BuildPrescriptionsCSV(from, to);
  }

 private:
  DataExportService* service_;
};

class ExportController {
 public:
  explicit ExportController(ExportService& service) : service_(&service) {}

  void Startup(std::shared_ptr<platform::Dialogs> dialogs) {
    service_->Startup(std::move(dialogs));
  }
  APIResponse SaveGeneratedCSV(std::string_view csv_base64, std::string_view default_filename) {
    return service_->SaveGeneratedCSV(csv_base64, default_filename);
  }

 private:
  ExportService* service_;
};

}  // namespace norvessa::routes::exports

#pragma once

// The controllers the interface reaches on its own station, without the clinic server
// (first administrator, clinic details, the station record, saved and printed files,
// spreadsheet imports). The App makes one with NewRoutes and binds its operations.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/pool.h"
#include "routes/business/controllers.h"
#include "routes/employees/admin/controllers.h"
#include "routes/exports/controllers.h"
#include "routes/imports/controllers.h"
#include "routes/pdf_export/controllers.h"
#include "routes/stations/controllers.h"

namespace norvessa::routes {

class RoutesService {
 public:
  explicit RoutesService(database::Pool& pool);
  RoutesService(const RoutesService&) = delete;
  RoutesService& operator=(const RoutesService&) = delete;

  // The clinic details of this station's database; nothing is announced.
  business::APIResponse GetBusinessDetails() { return business_controller_.GetBusinessDetails(); }
  business::APIResponse CreateOrUpdateBusiness(
      const business::UpsertBusinessDetailsRequest& request) {
    return business_controller_.CreateOrUpdateBusiness(request);
  }

  // The first administrator.
  admin::AdminSetupResponseWrapper CheckAdminSetup() { return admin_controller_.CheckAdminSetup(); }
  admin::CreateAdminResponse CreateFirstAdmin(const admin::CreateFirstAdminRequest& request) {
    return admin_controller_.CreateFirstAdmin(request);
  }

  // The station record of this station's database.
  stations::APIResponse<stations::CreateStationResponse> CreateOrUpdateStation(
      const stations::UpsertStationRequest& request) {
    return station_controller_.CreateOrUpdateStation(request);
  }
  stations::APIResponse<stations::StationResponse> GetStationByUUID(std::string_view uuid) {
    return station_controller_.GetStationByUUID(uuid);
  }

  // Saving and printing the PDFs the interface makes, saving the CSV exports, and the
  // spreadsheet import; the window's dialogs arrive at Startup.
  void Startup(std::shared_ptr<platform::Dialogs> dialogs) {
    pdf_export_controller_.Startup(dialogs);
    export_controller_.Startup(dialogs);
    import_controller_.Startup(std::move(dialogs));
  }
  pdf_export::APIResponse SaveGeneratedPDF(std::string_view pdf_base64,
                                           std::string_view default_filename) {
    return pdf_export_controller_.SaveGeneratedPDF(pdf_base64, default_filename);
  }
  pdf_export::APIResponse OpenGeneratedPDFForPrinting(std::string_view pdf_base64,
                                                      std::string_view filename) {
    return pdf_export_controller_.OpenGeneratedPDFForPrinting(pdf_base64, filename);
  }

  // A file that the clinic server's /exports built, saved where the user chooses.
  exports::APIResponse SaveGeneratedCSV(std::string_view csv_base64,
                                        std::string_view default_filename) {
    return export_controller_.SaveGeneratedCSV(csv_base64, default_filename);
  }

  imports::APIResponse DownloadImportTemplate(std::string_view locale) {
    return import_controller_.DownloadImportTemplate(locale);
  }
  // The second argument, the file's bytes in base64, is for browser mode, where the page
  // reads the file itself; null opens the file picker.
  imports::PreviewResponse PickAndParseImportFile(std::string_view locale,
                                                  const std::optional<std::string>& file_base64) {
    return import_controller_.PickAndParseImportFile(locale, file_base64);
  }
  imports::APIResponse ExportFailedImports(const imports::ExportFailedImportsRequest& request) {
    return import_controller_.ExportFailedImports(request);
  }

 private:
  business::BusinessService business_service_;
  business::BusinessController business_controller_;
  admin::AdminService admin_service_;
  admin::AdminController admin_controller_;
  stations::StationService station_service_;
  stations::StationController station_controller_;
  pdf_export::PDFExportService pdf_export_service_;
  pdf_export::PDFExportController pdf_export_controller_{pdf_export_service_};
  exports::ExportService export_service_;
  exports::ExportController export_controller_{export_service_};
  imports::ImportService import_service_;
  imports::ImportController import_controller_{import_service_};
};

std::unique_ptr<RoutesService> NewRoutes(database::Pool& pool);

}  // namespace norvessa::routes

/*
 * Checks the bound methods from the interface's side: a JSON call goes into the dispatcher and the
 * reply frame is compared. The fixture builds an App, registers its methods, and offers Call,
 * which submits one frame and waits for the answer. Tests that need dialogs or events also hand a
 * FakeContext to Startup and end with StopTasks. Other tests hold the set of names, the order of
 * the anchor record and the generated TypeScript file to what the dispatcher really contains.
 */
#include "bindings.h"

#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>

#include "app_test_support.h"
#include "bridge/window_methods.h"
#include "method_table.h"

namespace norvessa::backend {
namespace {

// Adds a dispatcher to the App fixture, with the methods registered before the test body runs.
class Bindings : public testing::AppFixture {
 protected:
  // The order matters: the base prepares the database and options, MakeApp builds the App from
  // them, and registration needs the finished App.
  void SetUp() override {
    AppFixture::SetUp();
    MakeApp();
    ASSERT_TRUE(RegisterMethods(dispatcher_, *app_));
  }

  // The reply frame of one call, as a transport hands it to the page.
  Json Call(std::string_view method, Json args) {
    // The callback refers to this local promise. The get below blocks until the reply has been
    // set, so the promise is still alive when the callback runs; a call that got no reply would
    // hang the test.
    std::promise<std::string> reply;
    // The id is fixed at 1, which is why the expected frames below carry that number.
    Json frame = {{"id", 1}, {"method", method}, {"args", std::move(args)}};
    dispatcher_.Submit(frame.dump(), [&](std::string text) { reply.set_value(std::move(text)); });
    return Json::parse(reply.get_future().get());
  }

  // As a member of the derived class it is destroyed before the base's app_, so the pointers bound
  // into it do not outlive the App.
  bridge::Dispatcher dispatcher_{2};
};

TEST_F(Bindings, TheTableAndTheDispatcherAgree) {
  std::set<std::string> table;
  for (const auto& row : MethodTable()) {
    table.insert(std::string(row.name));
    // Tests both directions for a row: a bound row must be in the dispatcher, and a row with any
    // other binding must not be.
    EXPECT_EQ(dispatcher_.Has(row.name), row.binding == Binding::kBound) << row.name;
  }
  // The set drops repeats, so a name listed twice makes it smaller than the table.
  EXPECT_EQ(table.size(), MethodTable().size()) << "a name is listed twice";
  // The reverse pass finds methods that were registered without getting a row in the table.
  for (const auto& name : dispatcher_.Names()) {
    EXPECT_TRUE(table.contains(name)) << name << " is bound but not in the method table";
  }
}

TEST_F(Bindings, AFailingMethodRejectsWithExactlyItsErrorText) {
  // A failed call carries an error key in place of result, and the text comes through without a
  // prefix.
  EXPECT_EQ(Call("ReadLogEntries", {"secrets.enc", 0}),
            (Json{{"id", 1}, {"error", "invalid log file name"}}));
}

TEST_F(Bindings, StorageOfAnAbsentKeyIsNullAndAStoredValueComesBack) {
  // An absent key is a successful call with a null result, not an error.
  EXPECT_EQ(Call("GetStorage", {"nothing-here"}), (Json{{"id", 1}, {"result", nullptr}}));
  // The outer braces become a two-element argument list, because their first element is a plain
  // string; the inner pair becomes an object.
  EXPECT_EQ(Call("SetStorage", {"theme", {{"dark", true}}}),
            (Json{{"id", 1}, {"result", nullptr}}));
  EXPECT_EQ(Call("GetStorage", {"theme"}), (Json{{"id", 1}, {"result", {{"dark", true}}}}));
  EXPECT_EQ(Call("StorageHas", {"theme"}), (Json{{"id", 1}, {"result", true}}));
}

TEST_F(Bindings, TestPrintSendsTheTicketToTheNamedPrinter) {
  EXPECT_EQ(Call("TestPrint", {"Counter"}), (Json{{"id", 1}, {"result", nullptr}}));
  // The fixture shares this spooler with the App, so the job sent through the dispatcher can be
  // read here.
  auto jobs = spooler_->Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].printer, "Counter");
  // The expected bytes are built for the same printer name, so a ticket made for another name
  // would not match.
  EXPECT_EQ(jobs[0].bytes, system::TestTicket("Counter"));
}

TEST_F(Bindings, PrinterConfigBeforeAnySaveIsEmpty) {
  Json empty = {{"name", ""}, {"port", ""}, {"isOnline", false}, {"isDefault", false}};
  // With nothing saved, the three roles are still present, each as a full record with empty text
  // and false flags.
  EXPECT_EQ(
      Call("GetPrinterConfig", Json::array()),
      (Json{{"id", 1},
            {"result",
             {{"ticketPrinter", empty}, {"invoicePrinter", empty}, {"reportPrinter", empty}}}}));
}

TEST_F(Bindings, DeviceIdentityFailsWithTheIdentifiersText) {
  // The text is that of the fixture's failing machine_id, and it reaches the interface unchanged.
  EXPECT_EQ(Call("GetDeviceID", Json::array()),
            (Json{{"id", 1}, {"error", "no machine identity here"}}));
}

// The client's events reach the interface through the App's context.
TEST_F(Bindings, TheLiveChannelSpeaksThroughTheContextsEvents) {
  testing::FakeContext ctx(app_.get());
  std::vector<std::string> frames;
  std::mutex mu;
  // The sink may be called from another thread than the test's, so the mutex guards the vector.
  ctx.events.SetSink([&](std::string frame) {
    std::lock_guard lock(mu);
    frames.push_back(std::move(frame));
  });
  // Done before Startup, so that the emptiness check at the end also covers the start.
  ctx.events.SetReady(true);
  app_->Startup(ctx);

  // Sending without a connection is an error, while disconnecting without one succeeds, so the
  // interface may disconnect without asking first.
  EXPECT_EQ(Call("WSSend", {"{}"}), (Json{{"id", 1}, {"error", "no active sync connection"}}));
  EXPECT_EQ(Call("WSDisconnect", Json::array()), (Json{{"id", 1}, {"result", nullptr}}));
  // A refused destination fails before anything is dialled, and emits nothing.
  Json refused = Call("WSConnect", {"203.0.113.9:14678"});
  EXPECT_TRUE(refused.contains("error")) << refused.dump();
  std::lock_guard lock(mu);
  // GoogleTest evaluates the streamed message only on failure, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(frames.empty()) << frames.front();
  app_->StopTasks();
}

// The interface draws the PDFs and is the only caller of these two methods.
TEST_F(Bindings, GeneratedPdfsAreSavedThroughTheWindowsDialogs) {
  // Both names must be bound and also marked as called by the interface, which a comparison of
  // names alone would not show.
  for (const auto& row : MethodTable()) {
    if (row.name == "SaveGeneratedPDF" || row.name == "OpenGeneratedPDFForPrinting") {
      EXPECT_EQ(row.binding, Binding::kBound) << row.name;
      EXPECT_TRUE(row.interface_calls) << row.name;
    }
  }
  // Runs before Startup, so there is no window context yet; data that cannot be decoded is refused
  // without one.
  Json invalid = Call("SaveGeneratedPDF", {"%%%", "a.pdf"});
  EXPECT_EQ(invalid["result"]["message"], "Invalid PDF data") << invalid.dump();
  // The refusal arrives as a result with success false, not as an error frame, so the interface
  // has to read the result.
  EXPECT_EQ(invalid["result"]["success"], false);

  testing::FakeContext ctx(app_.get());
  app_->Startup(ctx);
  const auto target = db_->dir() / "saved.pdf";
  // Sets the path that the fake dialog will answer with, in place of a user's choice.
  ctx.dialogs->Script(target.string());
  // "%PDF-1.7" in base64.
  Json saved = Call("SaveGeneratedPDF", {"JVBERi0xLjc=", "Ordonnance.pdf"});
  // The chosen path comes back as data, so the interface can say where the document went.
  EXPECT_EQ(saved["result"],
            (Json{{"success", true}, {"message", "Document saved"}, {"data", target.string()}}));
  ASSERT_EQ(ctx.dialogs->Saves().size(), 1u);
  // The name given by the caller is only the dialog's suggestion; the file goes to the path that
  // the dialog returned.
  EXPECT_EQ(ctx.dialogs->Saves()[0].default_filename, "Ordonnance.pdf");
  // The data is the same valid PDF as before, so it is the name that is refused: two dots denote a
  // directory, not a file.
  EXPECT_EQ(Call("OpenGeneratedPDFForPrinting", {"JVBERi0xLjc=", ".."})["result"]["message"],
            "Failed to open the PDF for printing");
  app_->StopTasks();
}

// The CSV exports that the clinic server builds are saved on this station.
TEST_F(Bindings, ExportsAreSavedThroughTheWindowsDialogs) {
  // The same undecodable text as in the PDF test, but the message names the CSV, so the two
  // methods keep separate wording.
  Json invalid = Call("SaveGeneratedCSV", {"%%%", "patients.csv"});
  EXPECT_EQ(invalid["result"]["message"], "Invalid CSV data") << invalid.dump();

  testing::FakeContext ctx(app_.get());
  app_->Startup(ctx);
  const auto target = db_->dir() / "patients.csv";
  ctx.dialogs->Script(target.string());
  // "Nom\n" in base64.
  Json saved = Call("SaveGeneratedCSV", {"Tm9tCg==", "patients.csv"});
  // The message differs from the PDF one as well, while the shape of the result is the same.
  EXPECT_EQ(saved["result"],
            (Json{{"success", true}, {"message", "Export saved"}, {"data", target.string()}}));
  ASSERT_EQ(ctx.dialogs->Saves().size(), 1u);
  // Shows that the dialog was opened with the CSV filter and not with that of another kind of
  // file.
  EXPECT_EQ(ctx.dialogs->Saves()[0].filter.pattern, "*.csv");
  app_->StopTasks();
}

// The spreadsheet import runs on this station over the window's dialogs.
TEST_F(Bindings, SpreadsheetImportThroughTheWindowsDialogs) {
  // Checks the binding only; unlike the PDF test it makes no demand about who calls these methods.
  for (const auto& row : MethodTable()) {
    if (row.name == "DownloadImportTemplate" || row.name == "PickAndParseImportFile" ||
        row.name == "ExportFailedImports") {
      EXPECT_EQ(row.binding, Binding::kBound) << row.name;
    }
  }
  testing::FakeContext ctx(app_.get());
  app_->Startup(ctx);
  const auto target = db_->dir() / "template.xlsx";
  // One answer is scripted and the template save uses it up, so the later dialogs in this test
  // have none and count as cancelled.
  ctx.dialogs->Script(target.string());
  Json saved = Call("DownloadImportTemplate", {"en"});
  EXPECT_EQ(saved["result"],
            (Json{{"success", true}, {"message", "Template saved"}, {"data", target.string()}}));
  // Null bytes open the picker (cancelled here); bytes given open none.
  Json cancelled = Call("PickAndParseImportFile", {"en", nullptr});
  EXPECT_EQ(cancelled["result"]["message"], "Cancelled") << cancelled.dump();
  // A cancelled pick still carries its data, with an empty list and not null, so the interface can
  // read the field without a check.
  EXPECT_EQ(cancelled["result"]["data"]["knownPatients"], Json::array());
  Json refused = Call("PickAndParseImportFile", {"en", "%%%"});
  EXPECT_EQ(refused["result"]["message"], "Failed to read the selected file") << refused.dump();
  // Two pick calls were made but one dialog was opened: the call that brought its own bytes did
  // not ask for a file.
  EXPECT_EQ(ctx.dialogs->Opens().size(), 1u);
  // Json::array is written out so that the single object stays one argument in a list; braces
  // alone could be read as the object itself.
  Json exported =
      Call("ExportFailedImports", Json::array({Json{{"rows", Json::array()}, {"locale", "fr"}}}));
  EXPECT_EQ(exported["result"]["message"], "Cancelled") << exported.dump();
  app_->StopTasks();
}

TEST_F(Bindings, ServerInfoBeforeAnyStart) {
  Json reply = Call("GetServerInfo", Json::array());
  EXPECT_EQ(reply["result"]["status"], "stopped");
  // Before a start the key is left out entirely, not set to null.
  EXPECT_FALSE(reply["result"].contains("start_time"));
}

TEST_F(Bindings, GetCurrentAppVersionIsTheProgramsVersion) {
  // The interface tells a version mismatch from a refused pairing by this answer.
  Json reply = Call("GetCurrentAppVersion", Json::array());
  // The two answers come from different objects, the updater and the App, and have to agree.
  EXPECT_EQ(reply["result"], Call("GetVersion", Json::array())["result"]);
  // Guards the comparison above, which two missing results would also satisfy.
  EXPECT_FALSE(reply["result"].get<std::string>().empty());
}

TEST_F(Bindings, TypesForGenerationIsTheEmptyAnchorRecord) {
  Json anchors = Call("TypesForGeneration", Json::array())["result"];
  ASSERT_TRUE(anchors.is_object());
  EXPECT_TRUE(anchors.contains("PatientsPatient"));
  // Text fields of the value-initialised record are written out as empty strings, not left out.
  EXPECT_EQ(anchors["PatientsPatient"]["uuid"], "");
  // Every record of the built domains, domain by domain, in the listed order.
  const std::vector<std::string> want = {
      "AuthServiceResponse",
      "AuthRole",
      "AuthEmployeeSession",
      "AuthLoginRequest",
      "AuthLoginResponse",
      "AuthEmployeeDetail",
      "AuthUpdateDetailsRequest",
      "AuthChangePasswordRequest",
      "StaffStaffMember",
      "StaffUpsertStaffRequest",
      "StaffSetStaffActiveRequest",
      "StaffListStaffResponse",
      "PatientsPatientAllergy",
      "PatientsUpsertPatientAllergyRequest",
      "PatientsPatientCondition",
      "PatientsUpsertPatientConditionRequest",
      "PatientsPatientEmergencyContact",
      "PatientsUpsertPatientEmergencyContactRequest",
      "PatientsPatientMedicalHistoryEntry",
      "PatientsUpsertPatientMedicalHistoryRequest",
      "PatientsPatientMedication",
      "PatientsUpsertPatientMedicationRequest",
      "PatientsStopPatientMedicationRequest",
      "PatientsPatientVaccination",
      "PatientsUpsertPatientVaccinationRequest",
      "PatientsVaccinationDue",
      "PatientsPatientConsultationSummary",
      "PatientsPatientAppointmentSummary",
      "PatientsPatientVisitHistory",
      "PatientsPatient",
      "PatientsUpsertPatientRequest",
      "PatientsListPatientsRequest",
      "PatientsSetPatientActiveRequest",
      "PatientsCheckDuplicatePatientsRequest",
      "PatientsDuplicatePatientCandidate",
      "PatientsCheckDuplicatePatientsResponse",
      "PatientsCheckDuplicatePatientsBatchResponse",
      "PatientsPatientStats",
      "PatientsPatientListResponse",
      "PractitionersPractitioner",
      "PractitionersUpsertPractitionerRequest",
      "PractitionersSetPractitionerActiveRequest",
      "PractitionersPractitionerListResponse",
      "RolePermissionsRoleNavAccess",
      "RolePermissionsListRoleNavAccessResponse",
      "RolePermissionsSetRoleNavAccessRequest",
      "AppointmentsAppointment",
      "AppointmentsUpsertAppointmentRequest",
      "AppointmentsSetAppointmentStatusRequest",
      "AppointmentsListAppointmentsRequest",
      "AppointmentsSlotCheckRequest",
      "AppointmentsSlotCheck",
      "AppointmentsAppointmentStats",
      "AppointmentsDayBoard",
      "AppointmentsCallNextPatientResponse",
      "PaymentsPayment",
      "PaymentsPaymentTransaction",
      "PaymentsPaymentLineItem",
      "PaymentsPaymentRevision",
      "PaymentsUpsertPaymentTransactionRequest",
      "PaymentsListPaymentsRequest",
      "PaymentsPaymentListResponse",
      "PaymentsRevenueWindow",
      "PaymentsRevenueSummary",
      "PaymentsPrintHistoryEntry",
      "PaymentsPrintHistoryResponse",
      "PaymentsEligibleConvention",
      "PaymentsApplyAdjustmentResponse",
      "ConsultationsConsultation",
      "ConsultationsUpsertConsultationRequest",
      "ConsultationsListConsultationsRequest",
      "DrugsDrug",
      "DrugsUpsertDrugRequest",
      "DrugsListDrugsRequest",
      "DrugsDrugListResponse",
      "DrugsDrugStats",
      "DrugsImportResult",
      "DrugsInteractionClass",
      "DrugsAllergyConflict",
      "DrugsCheckAllergyConflictsRequest",
      "DrugsDrugInteractionWarning",
      "DrugsCheckDrugInteractionsRequest",
      "PrescriptionTemplatesFieldPosition",
      "PrescriptionTemplatesFields",
      "PrescriptionTemplatesTemplate",
      "PrescriptionTemplatesUpsertTemplateRequest",
      "PrescriptionsPrescriptionItem",
      "PrescriptionsPrescription",
      "PrescriptionsCreatePrescriptionItemRequest",
      "PrescriptionsCreatePrescriptionRequest",
      "PrescriptionsListPrescriptionsRequest",
      "PrescriptionsPrescriptionSummary",
      "PrescriptionsPrescriptionListResponse",
      "PrescriptionsVoidPrescriptionRequest",
      "PrescriptionsToggleDrugFavoriteRequest",
      "PrescriptionsQuickPickDrug",
      "PrescriptionsQuickPicksRequest",
      "PrescriptionsQuickPicksResponse",
      "ReportsReportRangeRequest",
      "ReportsCategoryTotal",
      "ReportsAmountPoint",
      "ReportsRevenueReport",
      "ReportsVolumePoint",
      "ReportsAppointmentAnalytics",
      "ReportsBreakdownItem",
      "ReportsPatientStatistics",
      "ServicesReferenceRange",
      "ServicesServiceMetadata",
      "ServicesService",
      "ServicesUpsertServiceRequest",
      "ServicesSetServiceActiveRequest",
      "ServicesListServicesRequest",
      "ServicesServiceListResponse",
      "ServicesListCatalogRequest",
      "ServicesServiceCatalogEntry",
      "ServicesServiceCatalogListResponse",
      "ServicesImportSelection",
      "ServicesImportServicesRequest",
      "ServicesImportServicesResult",
      "ServicesSetServiceComponentsRequest",
      "StaffSchedulesStaffSchedule",
      "StaffSchedulesUpsertStaffScheduleRequest",
      "StaffSchedulesListStaffSchedulesResponse",
      "UploadsUpload",
      "UploadsCreateUploadRequest",
      "UploadsUpdateUploadRequest",
      "UploadsMarkSyncedRequest",
      "UploadsListUploadsRequest",
      "UploadsUploadResponse",
      "UploadsUploadListResponse",
      "UploadsDeleteResponse",
      "UploadsSyncStatusResponse",
      "VisitServicesVisitService",
      "VisitServicesUpsertVisitServiceRequest",
      "VisitServicesListVisitServicesResponse",
      "WaitlistWaitlistEntry",
      "WaitlistUpsertWaitlistRequest",
      "WaitlistSetWaitlistStatusRequest",
      "WaitlistScheduleFromWaitlistRequest",
      "WaitlistListWaitlistRequest",
      "WaitlistWaitlistStats",
      "WaitlistWaitlistBoard",
      "WaitlistScheduledFromWaitlist",
      "BackupBackupRun",
      "BackupSecondaryFolderAnswer",
      "BackupBackupFileDescription",
      "SupportChatView",
      "SupportAttachment",
      "SupportEvent",
      "SyncRestoreProgress"};
  // Collects the keys in iteration order. The wanted list is not alphabetical, so the comparison
  // holds only while Json keeps the order of insertion; a new record must be added at its place in
  // that list.
  std::vector<std::string> got;
  for (const auto& [key, value] : anchors.items()) got.push_back(key);
  EXPECT_EQ(got, want);
}

// The interface's declarations come from this dispatch table. With
// NORVESSA_WRITE_GENERATED=1 (the bridge_typescript target) the file is rewritten.
TEST(GeneratedTypeScript, MatchesTheCommittedFile) {
  // This is a plain TEST, so GoogleTest does not prepare an AppFixture for it, and the steps are
  // called by hand.
  testing::AppFixture::SetUpTestSuite();
  // TestBody is pure virtual in the base, so an empty override is needed to create an object. The
  // using lines make the protected members reachable from here.
  struct Local : testing::AppFixture {
    void TestBody() override {}
    using AppFixture::app_;
    using AppFixture::MakeApp;
    using AppFixture::SetUp;
  } fixture;
  fixture.SetUp();
  fixture.MakeApp();
  // Declared after the fixture and so destroyed before it, which keeps the bound App alive longer
  // than the dispatcher.
  bridge::Dispatcher dispatcher(1);
  ASSERT_TRUE(RegisterMethods(dispatcher, *fixture.app_));
  // The window methods are part of the generated file too, so they are registered with controls
  // that need no window.
  bridge::NoWindowControls controls;
  ASSERT_TRUE(bridge::RegisterWindowMethods(dispatcher, controls));
  // Generation can fail, so its result is asserted before it is compared or written.
  auto text = dispatcher.TypeScript();
  ASSERT_TRUE(text) << text.error().message;

  const std::filesystem::path file =
      std::filesystem::path(NORVESSA_SOURCE_DIR) / "frontend/src/bridge/generated.ts";
  // Looks at the first character only: with the variable unset or set to 0 the file is left alone.
  if (const char* write = std::getenv("NORVESSA_WRITE_GENERATED"); write && *write == '1') {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the read below opens the file. Binary mode on both sides keeps line endings from being
    // translated.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << *text;
  }
  // A missing file leaves the text empty, so it fails the comparison like a stale one. After a
  // rewrite, the comparison confirms what was written.
  std::ifstream in(file, std::ios::binary);
  std::stringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(committed.str(), *text)
      << "frontend/src/bridge/generated.ts is stale: build the bridge_typescript target";
}

}  // namespace
}  // namespace norvessa::backend

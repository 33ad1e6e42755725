// DocumentService over a real schema: where a document's body, template and title come
// from, the clinic details, the visits of another patient, the yearly numbers on the
// clinic's clock, voiding, the list, and the preview.

#include "routes/documents/services.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/log.h"
#include "core/base/testing/scoped_tz.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"

namespace norvessa::routes::documents {
namespace {

// The text must parse: a failed check here is recorded but does not return, and the value is read
// on the next line. The cast brings the parsed instant to the precision of the service's clock.
TimePoint DocAt(const char* instant) {
  auto t = helpers::ParseISOTimestamp(instant);
  EXPECT_TRUE(t) << instant;
  return std::chrono::time_point_cast<TimePoint::duration>(*t);
}

// Each test gets its own database, clock and service, so numbering starts at 1 in each and no rows
// carry over. The stored base is two patients, one active practitioner, a consultation for each
// patient and an appointment for the second.
class DocumentServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Log output is dropped during a test; the sink that was in place is kept for TearDown.
    prev_ = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    // This has to be an ASSERT: the next lines dereference the database, and everything after them
    // needs it.
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    clock_ = std::make_shared<FakeClock>(DocAt("2026-03-05T09:00:00.000Z"));
    // The service and the fixture share one FakeClock, so a test that moves `clock_` changes the
    // time the service sees without building it again.
    service_ = std::make_unique<DocumentService>(db_->pool(), clock_);
    // The practitioner comes before the consultations, whose rows store this uuid. While it is the
    // only active one, a request that names no practitioner resolves to it.
    practitioner_ = Must(db_->InsertPractitioner("Dr Haddad"));
    patient_ = Must(db_->InsertPatient("Amina", "Benali"));
    other_patient_ = Must(db_->InsertPatient("Karim", "Ziani"));
    consultation_ = Consultation(patient_);
    other_consultation_ = Consultation(other_patient_);
    other_appointment_ = Must(db_->InsertAppointment(other_patient_, practitioner_));
  }
  void TearDown() override {
    // The service keeps a reference to the pool, so it goes before the database that owns the
    // pool. The log sink is restored last, so anything logged while the two are torn down is still
    // dropped.
    service_.reset();
    db_.reset();
    log::SetSink(prev_);
  }
  // Unwraps a result inside an expression. A failure is recorded and a default value returned, so
  // the test runs on with, for instance, an empty uuid; the first reported failure is the one to
  // read.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(db_->pool(), sql));
  }
  // Inserts directly in SQL, with a fixed date that does not follow the fake clock. The uuid is
  // returned even if the insert failed, which the check has then recorded.
  std::string Consultation(const std::string& patient) {
    const std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, "
                             "consultation_date) VALUES (?, ?, ?, '2026-03-05')",
                             uuid, patient, practitioner_));
    return uuid;
  }
  // `owner` is the practitioner the template belongs to; left out, the template belongs to none.
  // The test on template sources shows that a default owned by someone else is not used for this
  // practitioner.
  std::string Template(const std::string& type, const std::string& name, const std::string& body,
                       bool is_default, std::optional<std::string> owner = std::nullopt) {
    const std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO document_templates (uuid, practitioner_uuid, doc_type, "
                             "name, body, is_default) VALUES (?, ?, ?, ?, ?, ?)",
                             uuid, owner, type, name, body, is_default ? 1 : 0));
    return uuid;
  }
  // REPLACE lets a test call this several times, each value taking the place of the one before.
  // The ASSERT leaves only this helper, not the test that called it.
  void StoreClinic(const std::optional<std::string>& value) {
    ASSERT_TRUE(models::Exec(db_->pool(),
                             "INSERT OR REPLACE INTO configurations (key, value) "
                             "VALUES ('business', ?)",
                             value));
  }
  // The smallest request that can be issued: no body, template or title. The text then comes from
  // the default template of the type, or is empty when there is none.
  CreateDocumentRequest Request(const std::string& type = "certificate_rest") const {
    CreateDocumentRequest r;
    r.patient_uuid = patient_;
    r.practitioner_uuid = practitioner_;
    r.doc_type = type;
    return r;
  }
  // Returns the data even after a failure, which is recorded with the message and error of the
  // answer; the document may then be empty.
  Document MustIssue(const CreateDocumentRequest& r) {
    auto e = service_->CreateDocument(r);
    EXPECT_TRUE(e.success) << e.message << ": " << e.error;
    return e.data;
  }

  log::Sink prev_;
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::shared_ptr<FakeClock> clock_;
  std::unique_ptr<DocumentService> service_;
  std::string practitioner_, patient_, other_patient_, consultation_, other_consultation_,
      other_appointment_;
};

TEST_F(DocumentServiceTest, AnIssueFromTheDefaultTemplateIsResolvedNumberedAndNamed) {
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  clock_->Set(DocAt("2026-03-04T23:30:00.000Z"));  // 00:30 on 5 March in Algiers
  const std::string tpl = Template("certificate_rest", "Repos",
                                   "[PATIENT_LAST_NAME], [DATE], "
                                   "[REST_DAYS] j, [Remarque]",
                                   true);
  // No title, template or issue date is sent, so the checks below show what each falls back to.
  CreateDocumentRequest r = Request();
  r.consultation_uuid = consultation_;
  r.values.rest_start_date = "2026-03-05";
  r.values.rest_end_date = "2026-03-06";
  auto e = service_->CreateDocument(r);
  ASSERT_TRUE(e.success) << e.error;
  EXPECT_EQ(e.message, "Document issued successfully");
  const Document& d = e.data;
  // The rest period counts both of its ends, so 5 to 6 March gives 2 days. [Remarque] is not a
  // known placeholder and stays in the text as written.
  EXPECT_EQ(d.body, "Benali, 05/03/2026, 2 j, [Remarque]");
  EXPECT_EQ(d.title, "Repos");
  EXPECT_EQ(d.template_uuid, tpl);
  // The issue date is the local day, 5 March, although the same instant is still 4 March in UTC,
  // as `created_at` shows two lines below.
  EXPECT_EQ(d.issued_at, "2026-03-05");
  // Thirteen digits: the prefix 28, the local year 2026, then the count of the year padded to
  // seven digits.
  EXPECT_EQ(d.document_number, "2820260000001");
  EXPECT_EQ(d.created_at, "2026-03-04T23:30:00.000Z");
  EXPECT_EQ(d.consultation_uuid, consultation_);
  EXPECT_EQ(d.patient_name, "Benali Amina") << "the issue answers the stored full name";
  EXPECT_EQ(d.practitioner_name, "Dr Haddad");

  auto read = service_->GetDocumentByUUID(d.uuid);
  ASSERT_TRUE(read.success) << read.error;
  EXPECT_EQ(read.message, "Document retrieved successfully");
  EXPECT_EQ(read.data.patient_name, "Amina Benali") << "a read gives first then last name";
  EXPECT_EQ(read.data.body, d.body);

  // Later changes to the template do not reach the document.
  ASSERT_TRUE(db_->Exec("UPDATE document_templates SET body = 'autre'"));
  // The stored body is read back, not resolved again, so it still holds the text of the issue.
  EXPECT_EQ(service_->GetDocumentByUUID(d.uuid).data.body, d.body);
}

TEST_F(DocumentServiceTest, WhereTheBodyTemplateAndTitleComeFrom) {
  const std::string referral = Template("referral", "Lettre", "Cher [REFERRAL_TO]", false);
  const std::string gone = Template("custom", "Supprimé", "x", false);
  // Marks the template as deleted while its row stays in the table; the last part of the test
  // names it.
  ASSERT_TRUE(db_->Exec("UPDATE document_templates SET deleted_at = updated_at WHERE uuid = '" +
                        gone + "'"));
  // A default of the right type but owned by another practitioner. The last case of the table uses
  // this type and must still find no default.
  Template("certificate_general", "Autre médecin", "non", true,
           Must(db_->InsertPractitioner("Dr Autre")));
  struct Case {
    const char* name;
    std::optional<std::string> body;
    std::optional<std::string> template_uuid;
    std::string title;
    std::string type;
    std::string want_body, want_title;
    std::optional<std::string> want_template;
  };
  // Unfilled known placeholders print as nothing: "  [MOTIF] " keeps its two blanks before and one
  // after, giving three, and "Cher [REFERRAL_TO]" gives "Cher ". In the first case the sent body
  // also drops the named template, so neither its uuid nor its name reaches the document and the
  // title falls back to the type.
  const std::vector<Case> cases = {
      {"a body wins over the template", "Pour [PATIENT_FIRST_NAME]", referral, "", "custom",
       "Pour Amina", "custom", std::nullopt},
      {"a body is kept with its blanks", "  [MOTIF] ", std::nullopt, " Mon titre ", "custom", "   ",
       "Mon titre", std::nullopt},
      {"a blank body takes the named template of any type", " \n", referral, "",
       "certificate_sport", "Cher ", "Lettre", referral},
      {"a title sent stays", std::nullopt, referral, "Titre", "referral", "Cher ", "Titre",
       referral},
      {"no default for the type: empty body, the type as title", std::nullopt, std::nullopt, "",
       "certificate_general", "", "certificate_general", std::nullopt},
  };
  for (const auto& c : cases) {
    CreateDocumentRequest r = Request(c.type);
    r.body = c.body;
    r.template_uuid = c.template_uuid;
    r.title = c.title;
    const Document d = MustIssue(r);
    EXPECT_EQ(d.body, c.want_body) << c.name;
    EXPECT_EQ(d.title, c.want_title) << c.name;
    EXPECT_EQ(d.template_uuid, c.want_template) << c.name;
    // The type is the one requested, even where the text came from a referral template and the
    // request said certificate_sport.
    EXPECT_EQ(d.doc_type, c.type) << c.name;
  }
  // A deleted template that is named is an error. It does not fall back to the empty body that a
  // type without a default gets.
  CreateDocumentRequest missing = Request("custom");
  missing.template_uuid = gone;
  auto refused = service_->CreateDocument(missing);
  EXPECT_EQ(refused.message, "Not found");
  EXPECT_EQ(refused.error, "not found");
}

TEST_F(DocumentServiceTest, ClinicDetailsAbsentPrintEmptyAndUnreadableRefuseEverything) {
  CreateDocumentRequest r = Request("custom");
  r.body = "[CABINET_NAME]|[CABINET_ADDRESS]";
  // Nothing is stored yet: both placeholders print as nothing and only the separator is left.
  EXPECT_EQ(MustIssue(r).body, "|");
  PreviewDocumentRequest p;
  p.patient_uuid = patient_;
  p.body = *r.body;
  EXPECT_EQ(service_->PreviewDocument(p).data.body, "|");

  StoreClinic(R"({"uuid":"b1","name":"Cabinet El Amel","address":"Rue 1","createdAt":"",)"
              R"("updatedAt":""})");
  EXPECT_EQ(MustIssue(r).body, "Cabinet El Amel|Rue 1");
  // The address key is missing here, which is accepted and prints as nothing, unlike a value that
  // cannot be read.
  StoreClinic(R"({"uuid":"b1","name":"Cabinet El Amel","createdAt":"","updatedAt":""})");
  EXPECT_EQ(MustIssue(r).body, "Cabinet El Amel|");

  // Counted after the three successful issues above, so the comparison at the end covers only the
  // refused ones.
  const std::int64_t before = Count("SELECT COUNT(*) FROM documents");
  // Three ways to be unreadable: broken JSON, the JSON text null (a stored string, not an SQL
  // NULL), and a name of the wrong type. None may be treated as absent details, which would issue
  // a document with a blank letterhead.
  for (const std::optional<std::string>& stored :
       {std::optional<std::string>("{not json"), std::optional<std::string>("null"),
        std::optional<std::string>(R"({"name":7})")}) {
    StoreClinic(stored);
    auto issued = service_->CreateDocument(r);
    EXPECT_EQ(issued.message, "Failed to load the clinic details") << *stored;
    EXPECT_FALSE(issued.error.empty()) << *stored;
    auto previewed = service_->PreviewDocument(p);
    EXPECT_EQ(previewed.message, "Failed to load the clinic details") << *stored;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM documents"), before);
}

TEST_F(DocumentServiceTest, ADefaultTemplateThatFailsToLoadIssuesNothingAndUsesNoNumber) {
  Template("certificate_rest", "Repos", "Repos de [REST_DAYS] j", true);
  // The read of the default fails (its table is gone for a moment), which is not the same
  // as a type without a default.
  ASSERT_TRUE(db_->Exec("ALTER TABLE document_templates RENAME TO document_templates_away"));
  auto refused = service_->CreateDocument(Request());
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.message, "Failed to load the document template");
  // The error keeps SQLite's own text, which shows that the refusal came from the failed read and
  // not from some earlier check.
  EXPECT_NE(refused.error.find("no such table"), std::string::npos) << refused.error;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM documents"), 0);

  ASSERT_TRUE(db_->Exec("ALTER TABLE document_templates_away RENAME TO document_templates"));
  const Document issued = MustIssue(Request());
  EXPECT_EQ(issued.document_number, "2820260000001") << "the refused issue took no number";
  EXPECT_EQ(issued.title, "Repos");
  // No rest dates are sent, so this checks only that the template was used, not what [REST_DAYS]
  // prints.
  EXPECT_FALSE(issued.body.empty());
}

TEST_F(DocumentServiceTest, AVisitOfAnotherPatientIsRefusedAndNothingWritten) {
  struct Case {
    std::optional<std::string> consultation, appointment;
    std::string message, error;
  };
  const std::vector<Case> cases = {
      {other_consultation_, std::nullopt, "The consultation belongs to another patient",
       "consultation belongs to another patient"},
      {std::nullopt, other_appointment_, "The appointment belongs to another patient",
       "appointment belongs to another patient"},
  };
  for (const auto& c : cases) {
    CreateDocumentRequest r = Request("custom");
    r.body = "x";
    // With no practitioner named, the single active one is taken, so the request gets as far as
    // the comparison of the visit with the patient.
    r.practitioner_uuid.reset();
    r.consultation_uuid = c.consultation;
    r.appointment_uuid = c.appointment;
    auto e = service_->CreateDocument(r);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.error, c.error);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM documents"), 0);
  // The first number is still free.
  EXPECT_EQ(MustIssue(Request()).document_number, "2820260000001");
}

TEST_F(DocumentServiceTest, NumbersFollowTheLocalYearAndCountVoidedOnes) {
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  clock_->Set(DocAt("2025-06-01T10:00:00.000Z"));
  const Document first = MustIssue(Request());
  EXPECT_EQ(first.document_number, "2820250000001");
  // The first document is voided and then also marked as deleted. It must still count, or the next
  // issue would receive its number again.
  ASSERT_TRUE(service_->VoidDocument({first.uuid, "erreur"}).success);
  ASSERT_TRUE(models::Exec(db_->pool(),
                           "UPDATE documents SET deleted_at = created_at "
                           "WHERE uuid = ?",
                           first.uuid));
  clock_->Set(DocAt("2025-12-31T22:50:00.000Z"));  // 23:50 on 31 December in Algiers
  const Document late = MustIssue(Request());
  EXPECT_EQ(late.document_number, "2820250000002");
  EXPECT_EQ(late.issued_at, "2025-12-31");
  clock_->Set(DocAt("2025-12-31T23:30:00.000Z"));  // 00:30 on 1 January, still 2025 in UTC
  // The number and the issue date follow the local year, 2026, while `created_at` remains in 2025
  // because it is written in UTC.
  const Document new_year = MustIssue(Request());
  EXPECT_EQ(new_year.document_number, "2820260000001");
  EXPECT_EQ(new_year.issued_at, "2026-01-01");
  EXPECT_EQ(new_year.created_at, "2025-12-31T23:30:00.000Z");
  clock_->Set(DocAt("2025-12-31T23:40:00.000Z"));
  // The document before this one has a 2025 `created_at`. Counting by that column's year would
  // miss it and give 2820260000001 a second time.
  EXPECT_EQ(MustIssue(Request()).document_number, "2820260000002");
}

TEST_F(DocumentServiceTest, ConcurrentIssuesNeverShareANumber) {
  // Sized before the threads start, so each thread writes its own slot, the vector never
  // reallocates, and no lock is needed.
  std::vector<std::string> numbers(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    threads.emplace_back([&, i] {
      auto e = service_->CreateDocument(Request());
      // A failed issue leaves its error text in the slot, so it appears in the comparison below
      // instead of being lost in the thread.
      numbers[i] = e.success ? e.data.document_number : e.error;
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> got(numbers.begin(), numbers.end());
  // The set must be exactly 1 to 8. A shared number would make it smaller, and a gap would put a
  // higher number in it. The order in which threads got their numbers does not matter.
  std::set<std::string> want;
  for (int i = 1; i <= 8; ++i) want.insert(fmt::format("282026{:07}", i));
  EXPECT_EQ(got, want);
}

TEST_F(DocumentServiceTest, VoidingOnceKeepsTheFirstReasonAndHidesFromTheList) {
  const Document d = MustIssue(Request());
  auto first = service_->VoidDocument({d.uuid, "erreur de date"});
  ASSERT_TRUE(first.success) << first.error;
  // A void answers with the message of a read, since its result is the voided document read back.
  EXPECT_EQ(first.message, "Document retrieved successfully");
  EXPECT_EQ(first.data.void_reason, std::optional<std::string>("erreur de date"));
  ASSERT_TRUE(first.data.voided_at);
  EXPECT_EQ(first.data.patient_name, "Amina Benali");
  // A second void finds no document left to void, so it is answered like an unknown uuid and
  // cannot overwrite the first reason.
  auto again = service_->VoidDocument({d.uuid, "autre"});
  EXPECT_EQ(again.message, "Not found");
  EXPECT_EQ(again.error, "not found");
  // Voiding does not hide a document from a read by uuid, only from the default list checked
  // below.
  auto read = service_->GetDocumentByUUID(d.uuid);
  ASSERT_TRUE(read.success);
  EXPECT_EQ(read.data.void_reason, std::optional<std::string>("erreur de date"));

  const Document no_reason = MustIssue(Request());
  auto voided = service_->VoidDocument({no_reason.uuid, std::nullopt});
  ASSERT_TRUE(voided.success);
  EXPECT_FALSE(voided.data.void_reason);

  ListDocumentsRequest list;
  EXPECT_EQ(service_->ListDocuments(list).data.documents.size(), 0u);
  list.include_voided = true;
  EXPECT_EQ(service_->ListDocuments(list).data.documents.size(), 2u);
  // A well-formed uuid that no row has.
  EXPECT_EQ(service_->GetDocumentByUUID("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b").error, "not found");
}

TEST_F(DocumentServiceTest, ListFiltersOrderAndPages) {
  // Issues with a chosen date, so the order of creation (a, b, c) differs from the order of issue
  // dates (a, c, b) and the list shows which one it sorts by.
  auto issue = [&](const std::string& patient, const std::string& type, const std::string& title,
                   const std::string& issued_at) {
    CreateDocumentRequest r = Request(type);
    r.patient_uuid = patient;
    r.title = title;
    r.body = "x";
    r.issued_at = issued_at;
    return MustIssue(r).uuid;
  };
  const std::string a = issue(patient_, "referral", "Lettre ORL", "2026-03-01");
  const std::string b = issue(other_patient_, "custom", "Note", "2026-03-03");
  const std::string c = issue(patient_, "custom", "Attestation", "2026-03-02");
  auto uuids = [&](ListDocumentsRequest r) {
    auto e = service_->ListDocuments(r);
    EXPECT_TRUE(e.success) << e.error;
    std::vector<std::string> out;
    for (const auto& s : e.data.documents) out.push_back(s.uuid);
    return out;
  };
  ListDocumentsRequest all;
  // Latest issue date first: 3, 2, then 1 March.
  EXPECT_EQ(uuids(all), (std::vector<std::string>{b, c, a}));
  ListDocumentsRequest r = all;
  r.patient_uuid = patient_;
  EXPECT_EQ(uuids(r), (std::vector<std::string>{c, a}));
  r = all;
  r.doc_type = "custom";
  EXPECT_EQ(uuids(r), (std::vector<std::string>{b, c}));
  r = all;
  // The search ignores outer blanks and case, and looks at the patient's name as well as the
  // title: "ziani" finds Karim Ziani's note, "orl" the title "Lettre ORL".
  r.search = "  ziani ";
  EXPECT_EQ(uuids(r), (std::vector<std::string>{b}));
  r.search = "orl";
  EXPECT_EQ(uuids(r), (std::vector<std::string>{a}));
  r.search = "_";
  EXPECT_EQ(uuids(r).size(), 3u);
  r = all;
  // Both bounds are inclusive, so the same day twice selects that day.
  r.from = "2026-03-02";
  r.to = "2026-03-02";
  EXPECT_EQ(uuids(r), (std::vector<std::string>{c}));

  auto page = service_->ListDocuments(all);
  ASSERT_TRUE(page.success);
  EXPECT_EQ(page.message, "Documents retrieved successfully");
  // The request left both paging values at 0; the answer reports the values that were applied.
  EXPECT_EQ(page.data.pagination.page, 1);
  EXPECT_EQ(page.data.pagination.per_page, 50);
  EXPECT_EQ(page.data.pagination.total, 3);
  EXPECT_EQ(page.data.documents[0].patient_name, "Karim Ziani");
  ListDocumentsRequest second = all;
  // Three documents at two a page: b and c fill the first page, and the oldest, a, is alone on the
  // second.
  second.page = 2;
  second.per_page = 2;
  EXPECT_EQ(uuids(second), (std::vector<std::string>{a}));
}

TEST_F(DocumentServiceTest, PreviewResolvesTodayAndStoresNothing) {
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  PreviewDocumentRequest p;
  p.patient_uuid = patient_;
  p.body = "[DATE] [DOCTOR_NAME] [PATIENT_NAME] [MOTIF]";
  p.values.motif = "toux";
  auto e = service_->PreviewDocument(p);
  ASSERT_TRUE(e.success) << e.error;
  EXPECT_EQ(e.message, "Preview resolved successfully");
  // The practitioner is resolved without being named. [PATIENT_NAME] is not a known placeholder,
  // so the preview leaves it visible instead of failing or printing nothing.
  EXPECT_EQ(e.data.body, "05/03/2026 Dr Haddad [PATIENT_NAME] toux");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM documents"), 0);

  // Two active practitioners and none named: no practitioner.
  Must(db_->InsertPractitioner("Dr Second"));
  auto none = service_->PreviewDocument(p);
  EXPECT_EQ(none.message, "No practitioner available");
  EXPECT_EQ(none.error, "more than one active practitioner; a practitioner must be specified");
  // Naming the practitioner removes the ambiguity, so the error that follows comes from the
  // unknown patient.
  p.practitioner_uuid = practitioner_;
  p.patient_uuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  EXPECT_EQ(service_->PreviewDocument(p).error, "not found");
}

}  // namespace
}  // namespace norvessa::routes::documents

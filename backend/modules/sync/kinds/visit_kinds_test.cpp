// The visit record kinds' conversions and statements against the real schema: every column
// goes through the store and back unchanged, NULL columns are left out, the further times
// of the numbered kinds are brought to the stored form, and the answer check refuses a
// record whose time key does not read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/kinds/consultation_attachments.h"
#include "modules/sync/kinds/documents.h"
#include "modules/sync/kinds/lab_request_items.h"
#include "modules/sync/kinds/lab_requests.h"
#include "modules/sync/kinds/patient_convention_enrollments.h"
#include "modules/sync/kinds/patient_medications.h"
#include "modules/sync/kinds/prescription_items.h"
#include "modules/sync/kinds/prescriptions.h"
#include "modules/sync/kinds/visit_services.h"
#include "modules/sync/wire/batch.h"

namespace norvessa::sync {
namespace {

// Gives each test its own database holding the parent rows that the sample records refer to, with
// Queries over its pool. gtest builds a new fixture for every test, so what one test writes is not
// there for the next.
class VisitKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Log lines written while the database is created are dropped; the sink in place before is
    // kept for putting back.
    auto prev = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    // Put back before the ASSERT below, which returns from SetUp on failure and would otherwise
    // leave the silent sink in place for later tests.
    log::SetSink(prev);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    // Built only now because it needs the pool of a database that exists; hence the optional
    // member.
    q_.emplace(db_->pool());
    // Every row the records below name.
    ASSERT_TRUE(db_->Exec(
        "INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr H');"
        "INSERT INTO patients (uuid, first_name) VALUES ('pat', 'Amina');"
        "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid) "
        "VALUES ('appt', 'pat', 'dr');"
        "INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, practitioner_uuid, "
        "consultation_date) VALUES ('cons', 'pat', 'appt', 'dr', '2026-01-02');"
        "INSERT INTO services (uuid, slug, name, category) VALUES ('svc', 'nfs', 'NFS', 'lab');"
        "INSERT INTO conventions (uuid, name, payer_type) VALUES ('conv', 'CNAS', 'cnas');"
        "INSERT INTO uploads (uuid, filename) VALUES ('up', 'scan.pdf');"
        "INSERT INTO document_templates (uuid, doc_type, name, body) "
        "VALUES ('tpl', 'certificate', 'Repos', 'Repos de {{days}} jours');"
        "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, practitioner_uuid, "
        "ordonnance_number, prescribed_at) VALUES ('rx0', 'cons', 'pat', 'dr', 'ORD-2026-0001', "
        "'2026-01-02T09:00:00.000Z');"
        "INSERT INTO lab_requests (uuid, request_number, patient_uuid, practitioner_uuid, "
        "requested_at) VALUES ('lr0', 'LAB-2026-0001', 'pat', 'dr', '2026-01-02T09:00:00.000Z');"
        // A drug entered by hand, catalogue drugs with and without a catalogue id, and a
        // deleted catalogue drug.
        "INSERT INTO drugs (uuid, catalog_id, brand, is_manual, deleted_at) VALUES "
        "('drug-m', NULL, 'Sirop maison', 1, NULL), ('drug-c', 'CAT-1', 'Doliprane', 0, NULL), "
        "('drug-x', NULL, 'Ancien', 0, NULL), "
        "('drug-d', 'CAT-2', 'Retire', 0, '2026-01-01T00:00:00.000Z')"));
  }

  // Folds a value, SQL NULL and a failed query into one string, so a test can compare with
  // EXPECT_EQ and see the query's error in the failure text. Numbers compare as text too: an empty
  // count is "0".
  std::string Value(const std::string& sql) {
    auto v = models::QueryOne<std::optional<std::string>>(db_->pool(), sql);
    if (!v) return "error: " + v.error().message;
    return v->value_or("NULL");
  }

  std::unique_ptr<database::testing::TestDatabase> db_;
  // Declared after db_ so that it is destroyed first: members are destroyed in reverse order, and
  // this one was built on the pool taken from db_.
  std::optional<models::Queries> q_;
};

// The record applied, read back as the station's row and made a wire record again; the
// error's text when a step fails.
template <class Kind>
std::string RoundTrip(models::Queries& q, const Json& record) {
  using Traits = KindTraits<Kind>;
  // Each step puts its own prefix before the error, so a failed comparison shows how far the
  // record came, and tests of refusals can look for "apply: ".
  auto wire = jsonrec::FromJson<typename Traits::Wire>(record);
  if (!wire) return "decode: " + wire.error().message;
  auto applied = Family<Kind>::ApplyRow(q, *wire, false);
  if (!applied) return "apply: " + applied.error().message;
  // An outcome other than kWritten is no error, but the row read back below would then not be the
  // work of this record.
  if (*applied != Applied::kWritten) return "not written";
  // Reads from the store instead of reusing the parameters, so a column left out of the write or
  // the read statement shows up as a difference.
  auto stored = Traits::ReadLocal(q, *wire);
  if (!stored) return "read: " + stored.error().message;
  // Passed along for whichever kind is tested. PrescriptionItems has a ToWire that asks for
  // lookups, and going through the family's helper spares this template a special case.
  LookupsOf<Traits> lookups;
  auto back = family_detail::ToWire<Traits>(q, *stored, lookups);
  if (!back) return "to wire: " + back.error().message;
  return jsonrec::ToJson(*back).dump();
}

// A fragment without braces: the record's text before it ends in a comma, and the test adds the
// closing brace. The times already have the stored form, with milliseconds and Z, so normalizing
// leaves them as they are. The deletion time is set so that its column is covered too.
constexpr const char* kStamps =
    R"("createdAt":"2026-01-02T09:00:00.000Z","updatedAt":"2026-01-02T10:00:00.000Z",)"
    R"("deletedAt":"2026-01-02T10:00:00.000Z")";

// The function pointer gives the different RoundTrip instances one type, so that all kinds fit in
// one vector and one loop.
struct KindRecord {
  std::string kind;
  std::string (*round_trip)(models::Queries&, const Json&);
  std::string record;  // every key present, in the record's order, before the stamps
};

// The values are chosen to come back unchanged: times are in the stored form, days stay days, and
// the uuids referred to exist among the fixture's rows. The prescription item names its drug by
// drugCatalogId alone, because a drug with a catalogue id goes out without drugId. A new column
// needs its key added here, at its place in the wire order.
std::vector<KindRecord> FullRecords() {
  return {
      {"visit services", &RoundTrip<kinds::VisitServices>,
       R"({"id":"vs","appointmentId":"appt","serviceId":"svc","name":"Consultation",)"
       R"("category":"consultation","unitPrice":1500.5,"customLabel":"Nuit",)"
       R"("customReason":"Urgence",)"},
      {"prescriptions", &RoundTrip<kinds::Prescriptions>,
       R"({"id":"rx","consultationId":"cons","patientId":"pat","practitionerId":"dr",)"
       R"("duplicatedFromId":"rx0","ordonnanceNumber":"ORD-2026-0002","place":"Alger",)"
       R"("prescribedAt":"2026-01-02T09:30:00.000Z","overallDuration":"10 jours",)"
       R"("diagnosis":"Angine","notes":"A jeun","patientAge":34,"weight":"71","height":"172",)"
       R"("voidReason":"Erreur","voidedAt":"2026-01-02T10:00:00.000Z",)"},
      {"lab requests", &RoundTrip<kinds::LabRequests>,
       R"({"id":"lr","requestNumber":"LAB-2026-0002","consultationId":"cons",)"
       R"("appointmentId":"appt","patientId":"pat","practitionerId":"dr",)"
       R"("requestedAt":"2026-01-02T09:30:00.000Z","clinicalInfo":"Fievre","urgent":true,)"
       R"("voidReason":"Doublon","voidedAt":"2026-01-02T10:00:00.000Z",)"},
      {"documents", &RoundTrip<kinds::Documents>,
       R"({"id":"doc","documentNumber":"DOC-2026-0001","patientId":"pat","practitionerId":"dr",)"
       R"("consultationId":"cons","appointmentId":"appt","templateId":"tpl",)"
       R"("docType":"certificate","title":"Certificat","body":"Repos de 3 jours",)"
       R"("issuedAt":"2026-01-02T09:30:00.000Z","voidReason":"Erreur",)"
       R"("voidedAt":"2026-01-02T10:00:00.000Z",)"},
      {"enrollments", &RoundTrip<kinds::PatientConventionEnrollments>,
       R"({"id":"enr","patientId":"pat","conventionId":"conv","memberNumber":"1234567",)"
       R"("enrolledAt":"2026-01-01","isActive":true,)"},
      {"attachments", &RoundTrip<kinds::ConsultationAttachments>,
       R"({"id":"att","consultationId":"cons","uploadId":"up","label":"Radio thorax",)"},
      {"medications", &RoundTrip<kinds::PatientMedications>,
       R"({"id":"med","patientId":"pat","drugName":"Amlodipine","dosage":"5 mg",)"
       R"("frequency":"1 par jour","route":"orale","instructions":"le soir",)"
       R"("startedAt":"2026-01-01","endedAt":"2026-06-01","status":"active","isChronic":true,)"
       R"("practitionerId":"dr","prescriptionId":"rx0","notes":"Tension",)"},
      {"lab request items", &RoundTrip<kinds::LabRequestItems>,
       R"({"id":"lri","labRequestId":"lr0","serviceId":"svc","name":"NFS",)"
       R"("category":"hematology","resultText":"Normale","resultUploadId":"up",)"
       R"("resultedAt":"2026-01-02T10:00:00.000Z",)"},
      {"prescription items", &RoundTrip<kinds::PrescriptionItems>,
       R"({"id":"pi","prescriptionId":"rx0","drugCatalogId":"CAT-1","dci":"PARACETAMOL",)"
       R"("brand":"Doliprane","form":"comprime","strength":"1 g","packaging":"B/8",)"
       R"("drugList":"Liste II","drugStatus":"active","quantity":2,"dose":"1 cp",)"
       R"("morning":true,"noon":false,"evening":true,"bedtime":false,"asNeeded":true,)"
       R"("asNeededLabel":"si douleur","mealTiming":"after","duration":"5 jours",)"
       R"("renewals":1,"instructions":"Boire de l'eau","doNotSubstitute":true,"sortOrder":3,)"},
  };
}

TEST_F(VisitKindsTest, EveryColumnGoesThroughTheStoreAndBackUnchanged) {
  for (const auto& k : FullRecords()) {
    SCOPED_TRACE(k.kind);
    // The input is parsed and dumped by the same serializer as the result, which evens out
    // spelling but keeps key order, so keys in another order than the wire record's would fail the
    // comparison.
    const Json record = Json::parse(k.record + kStamps + "}");
    EXPECT_EQ(k.round_trip(*q_, record), record.dump());
  }
}

// NULL columns are left out, flags travel as true only for 1, a soft deletion goes out
// with its time.
TEST_F(VisitKindsTest, TheWireFormLeavesOutNullColumns) {
  models::ConsultationAttachment a;
  // The table's own number stays at home: the expected text has no 3 in it, and its "id" is the
  // Uuid.
  a.ID = 3;
  a.Uuid = "att";
  a.ConsultationUuid = "cons";
  a.UploadUuid = "up";
  a.CreatedAt = "2026-01-02T09:00:00.000Z";
  a.UpdatedAt = "2026-01-02T10:00:00.000Z";
  // Label and DeletedAt were never set, and their keys must be missing altogether, not present as
  // null or as empty text.
  EXPECT_EQ(jsonrec::ToJson(consultationAttachmentToRow(a)).dump(),
            R"({"id":"att","consultationId":"cons","uploadId":"up",)"
            R"("createdAt":"2026-01-02T09:00:00.000Z","updatedAt":"2026-01-02T10:00:00.000Z"})");

  models::PatientMedication m;
  m.Uuid = "med";
  m.PatientUuid = "pat";
  m.DrugName = "Amlodipine";
  m.Status = "stopped";
  // Neither 0 nor 1: the expected text has false, while a plain test for non-zero would send true.
  m.IsChronic = 2;
  m.CreatedAt = m.UpdatedAt = "2026-01-02T10:00:00.000Z";
  m.DeletedAt = "2026-01-02T10:00:00.000Z";
  EXPECT_EQ(jsonrec::ToJson(patientMedicationToRow(m)).dump(),
            R"({"id":"med","patientId":"pat","drugName":"Amlodipine","status":"stopped",)"
            R"("isChronic":false,"createdAt":"2026-01-02T10:00:00.000Z",)"
            R"("updatedAt":"2026-01-02T10:00:00.000Z","deletedAt":"2026-01-02T10:00:00.000Z"})");
}

// The numbered kinds' own times: a required one must read, an optional one is NULL when
// empty; both are stored in the one form. Other dates travel as received.
TEST_F(VisitKindsTest, FurtherTimesAreBroughtToTheStoredForm) {
  // One value tried on one kind. The key is set to the value in the record's template; then
  // expected is compared with the stored column, or with the whole refusal text when no column is
  // named.
  struct Case {
    std::string name;
    std::string (*round_trip)(models::Queries&, const Json&);
    std::string table, record, key, value;
    std::string column;  // what the store holds; empty when the record is refused
    std::string expected;
  };
  // The templates here stop after a comma because the created and updated times are appended in
  // the loop. Each {n} becomes the case's number, which keeps uuids and document numbers of
  // different cases apart.
  const std::string rx = R"({"id":"rx-{n}","consultationId":"cons","patientId":"pat",)"
                         R"("practitionerId":"dr","ordonnanceNumber":"ORD-{n}",)"
                         R"("prescribedAt":"2026-01-02T09:30:00.000Z",)";
  const std::string lr = R"({"id":"lr-{n}","requestNumber":"LAB-{n}","patientId":"pat",)"
                         R"("practitionerId":"dr","requestedAt":"2026-01-02T09:30:00.000Z",)"
                         R"("urgent":false,)";
  const std::string doc = R"({"id":"doc-{n}","documentNumber":"DOC-{n}","patientId":"pat",)"
                          R"("practitionerId":"dr","docType":"certificate","title":"T",)"
                          R"("body":"B","issuedAt":"2026-01-02T09:30:00.000Z",)";
  const std::string item = R"({"id":"lri-{n}","labRequestId":"lr0","name":"NFS",)"
                           R"("category":"hematology",)";
  const std::string med = R"({"id":"med-{n}","patientId":"pat","drugName":"D",)"
                          R"("status":"active","isChronic":false,)";
  auto* prescriptions = &RoundTrip<kinds::Prescriptions>;
  auto* lab_requests = &RoundTrip<kinds::LabRequests>;
  auto* items = &RoundTrip<kinds::LabRequestItems>;
  // Worked values: 11:30:00.5 at +02:00 is stored as 09:30:00.500Z, nine decimals are shortened to
  // .123, and a time without a zone is taken as UTC. "2026-02-30" has the shape of a day but is no
  // calendar day, so it is not kept as text and is refused as a timestamp. Empty text is refused
  // for a required time such as issuedAt, but becomes NULL for the optional voidedAt.
  const std::vector<Case> cases{
      {"prescribed with an offset", prescriptions, "prescriptions", rx, "prescribedAt",
       "2026-01-02T11:30:00.5+02:00", "prescribed_at", "2026-01-02T09:30:00.500Z"},
      {"prescribed unreadable", prescriptions, "prescriptions", rx, "prescribedAt", "soon", "",
       "apply: invalid timestamp \"soon\""},
      {"voided empty", prescriptions, "prescriptions", rx, "voidedAt", "", "voided_at", "NULL"},
      {"voided unreadable", prescriptions, "prescriptions", rx, "voidedAt", "hier", "",
       "apply: invalid timestamp \"hier\""},
      // The day the station's own pages store stays that day.
      {"prescribed as a day", prescriptions, "prescriptions", rx, "prescribedAt", "2026-01-02",
       "prescribed_at", "2026-01-02"},
      {"requested as a day", lab_requests, "lab_requests", lr, "requestedAt", "2026-01-02",
       "requested_at", "2026-01-02"},
      {"issued as a day", &RoundTrip<kinds::Documents>, "documents", doc, "issuedAt",
       "2026-01-02", "issued_at", "2026-01-02"},
      {"prescribed on no calendar day", prescriptions, "prescriptions", rx, "prescribedAt",
       "2026-02-30", "", "apply: invalid timestamp \"2026-02-30\""},
      {"lab request voided unreadable", lab_requests, "lab_requests", lr, "voidedAt", "x", "",
       "apply: invalid timestamp \"x\""},
      {"issued without zone", &RoundTrip<kinds::Documents>, "documents", doc, "issuedAt",
       "2026-01-02T09:30", "issued_at", "2026-01-02T09:30:00.000Z"},
      {"issued empty", &RoundTrip<kinds::Documents>, "documents", doc, "issuedAt", "", "",
       "apply: invalid timestamp \"\""},
      {"resulted with nanoseconds", items, "lab_request_items", item, "resultedAt",
       "2026-01-02T10:00:00.123456789Z", "resulted_at", "2026-01-02T10:00:00.123Z"},
      {"resulted unreadable", items, "lab_request_items", item, "resultedAt", "demain", "",
       "apply: invalid timestamp \"demain\""},
      {"a medication's dates as received", &RoundTrip<kinds::PatientMedications>,
       "patient_medications", med, "startedAt", "le 2 janvier", "started_at", "le 2 janvier"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted up before use, so the first case writes rx-1 and the sixth, the first lab request,
    // lr-6.
    const std::string id = std::to_string(++n);
    // Neither time is in the stored form, so every accepted case also checks the bookkeeping
    // times. The updated time is a bare day, which becomes midnight here, although the same text
    // in prescribedAt stays a day.
    std::string text = c.record + R"("createdAt":"2026-01-02T09:00:00Z","updatedAt":"2026-01-02"})";
    // Replaces every placeholder, three characters each, since a template holds more than one. It
    // ends because the digits put in cannot form a new {n}.
    for (std::size_t at; (at = text.find("{n}")) != std::string::npos;) text.replace(at, 3, id);
    Json record = Json::parse(text);
    // Set after parsing, so it replaces a key the template has, such as prescribedAt, or adds one
    // it lacks, such as voidedAt, with no escaping to do by hand.
    record[c.key] = c.value;
    const std::string outcome = c.round_trip(*q_, record);
    // A refused record has no stored value to query, so the error text is the whole check.
    if (c.column.empty()) {
      EXPECT_EQ(outcome, c.expected);
      continue;
    }
    // The returned record is not compared with the input, since normalized times differ from it.
    // The ASSERT ends the test, leaving the later cases unrun.
    ASSERT_FALSE(outcome.starts_with("apply: ")) << outcome;
    const std::string where =
        " FROM " + c.table + " WHERE uuid = '" + record["id"].get<std::string>() + "'";
    // Asks the table directly, so the stored text is checked without the kind's own conversion in
    // between.
    EXPECT_EQ(Value("SELECT " + c.column + where), c.expected);
    EXPECT_EQ(Value("SELECT created_at || ' ' || updated_at" + where),
              "2026-01-02T09:00:00.000Z 2026-01-02T00:00:00.000Z");
  }
}

// A line names its drug by catalogue id when it is a catalogue drug, by uuid when it was
// entered by hand; coming in, the catalogue id decides, and this station's own drug is the
// one written.
TEST_F(VisitKindsTest, ALineNamesItsDrugByCatalogueIdOrByUuid) {
  using Traits = KindTraits<kinds::PrescriptionItems>;
  struct Out {
    std::optional<std::string> drug_uuid;
    std::string wire;  // the two keys as they go out
  };
  // Covers no drug, one entered by hand, and catalogue drugs with an id, without an id and
  // deleted. drug-x is not manual and has no catalogue id, so neither key can name it and the line
  // goes out with none. drug-d is deleted but still goes out under CAT-2.
  for (const auto& c : std::vector<Out>{{std::nullopt, "{}"},
                                        {"drug-m", R"({"drugId":"drug-m"})"},
                                        {"drug-c", R"({"drugCatalogId":"CAT-1"})"},
                                        {"drug-x", "{}"},
                                        {"drug-d", R"({"drugCatalogId":"CAT-2"})"}}) {
    SCOPED_TRACE(c.drug_uuid.value_or("no drug"));
    models::PrescriptionItem item;
    item.Uuid = "pi";
    item.DrugUuid = c.drug_uuid;
    // New for each case, so nothing looked up for an earlier drug can take part in the answer.
    Traits::Lookups lookups;
    auto record = Traits::ToWire(*q_, item, lookups);
    ASSERT_TRUE(record) << record.error().message;
    Json keys = Json::object();
    // Gathers just the two drug keys, leaving out those that are absent, so "{}" means that the
    // line names no drug.
    for (const char* k : {"drugCatalogId", "drugId"}) {
      if (Json w = jsonrec::ToJson(*record); w.contains(k)) keys[k] = w[k];
    }
    EXPECT_EQ(keys.dump(), c.wire);
  }

  // The two references as received; either may be absent, which is not the same as one that finds
  // nothing.
  struct In {
    std::optional<std::string> catalog_id, drug_id;
    std::string stored;  // drug_uuid, or the refusal's start
  };
  int n = 0;
  // CAT-1 together with drug-m stores drug-c, so the catalogue id outranks the uuid. CAT-9
  // together with drug-m is refused although drug-m exists: a catalogue id that finds nothing does
  // not fall back to the uuid. CAT-2 still finds the deleted drug-d, and a line with neither
  // reference is stored with a NULL drug.
  for (const auto& c : std::vector<In>{
           {"CAT-1", std::nullopt, "drug-c"},
           {"CAT-1", "drug-m", "drug-c"},
           {std::nullopt, "drug-m", "drug-m"},
           {std::nullopt, std::nullopt, "NULL"},
           {"CAT-2", std::nullopt, "drug-d"},
           {"CAT-9", "drug-m", "apply: resolving drug catalog id \"CAT-9\": "},
           {std::nullopt, "drug-none", "apply: resolving drug id \"drug-none\": "},
       }) {
    SCOPED_TRACE(c.catalog_id.value_or("-") + " " + c.drug_id.value_or("-"));
    Json record = Json::parse(
        R"({"prescriptionId":"rx0","dci":"X","quantity":1,"dose":"1","mealTiming":"none",)"
        R"("duration":"1 j","renewals":0,"sortOrder":0,"morning":false,"noon":false,)"
        R"("evening":false,"bedtime":false,"asNeeded":false,"doNotSubstitute":false,)"
        R"("createdAt":"2026-01-02T09:00:00.000Z","updatedAt":"2026-01-02T10:00:00.000Z"})");
    // A new id for each case makes every record an insert, so no outcome depends on the copy that
    // an earlier case stored.
    const std::string id = "pi-" + std::to_string(++n);
    record["id"] = id;
    if (c.catalog_id) record["drugCatalogId"] = *c.catalog_id;
    if (c.drug_id) record["drugId"] = *c.drug_id;
    const std::string outcome = RoundTrip<kinds::PrescriptionItems>(*q_, record);
    if (c.stored.starts_with("apply: ")) {
      // Only the start is compared; what follows the colon is the underlying error's own text.
      EXPECT_TRUE(outcome.starts_with(c.stored)) << outcome;
      // The refusal must leave nothing behind: no line stored without its drug.
      EXPECT_EQ(Value("SELECT COUNT(*) FROM prescription_items WHERE uuid = '" + id + "'"), "0");
    } else {
      EXPECT_EQ(Value("SELECT IFNULL(drug_uuid, 'NULL') FROM prescription_items WHERE uuid = '" +
                      id + "'"),
                c.stored);
    }
  }
  // A reference no drug here bears is not an older copy: the record is held, not kept out.
  wire::PrescriptionItemRow orphan;
  orphan.id = "pi-orphan";
  orphan.prescriptionId = "rx0";
  orphan.drugCatalogId = "CAT-9";
  orphan.createdAt = orphan.updatedAt = "2026-01-02T10:00:00.000Z";
  // Called directly instead of through RoundTrip, which returns text, because the error itself is
  // examined next.
  auto refused = applySyncedPrescriptionItemRow(*q_, orphan, false);
  ASSERT_FALSE(refused);
  // If the missing drug came out as a no-rows error, the caller could not tell it from a write
  // that an existing copy kept out.
  EXPECT_FALSE(IsNoRows(refused.error()));
}

// A line whose drug row cannot be read (gone from a station whose foreign keys were off) is
// quarantined alone with the reason; the page's other lines go out.
TEST_F(VisitKindsTest, ALineWhoseDrugIsGoneIsLeftOutOfThePageAlone) {
  // The middle line names a drug that does not exist, which SQLite accepts only with foreign keys
  // off. That setting belongs to a connection, so switching it off, inserting and switching it on
  // again travel in one Exec. The updated times lie one millisecond apart, which fixes the order
  // of the page and puts the bad line between two good ones.
  ASSERT_TRUE(db_->Exec(
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO prescription_items (uuid, prescription_uuid, drug_uuid, dci, dose, duration, "
      "updated_at) VALUES ('pi-1', 'rx0', 'drug-c', 'A', '1', '1 j', '2026-01-02T10:00:00.001Z'), "
      "('pi-2', 'rx0', 'drug-gone', 'B', '1', '1 j', '2026-01-02T10:00:00.002Z'), "
      "('pi-3', 'rx0', 'drug-c', 'C', '1', '1 j', '2026-01-02T10:00:00.003Z');"
      "PRAGMA foreign_keys = ON"));
  // A fixed time, later than the three lines, so the result does not depend on the day the test
  // runs.
  FakeClock clock(*helpers::ParseISOTimestamp("2026-01-03T00:00:00.000Z"));
  KindCall call{*q_, clock};
  auto page = Family<kinds::PrescriptionItems>::PreparePush(call);
  // A page at all is part of the check: the line that cannot be converted must not fail the call.
  ASSERT_TRUE(page) << page.error().message;
  std::string ids;
  for (const auto& r : page->rows) ids += r["id"].get<std::string>() + " ";
  // Each id is followed by a space, hence the one at the end. pi-3 being there shows that the page
  // went on past the bad line.
  EXPECT_EQ(ids, "pi-1 pi-3 ");
  // ASSERT and not EXPECT, because the lines below index the first element.
  ASSERT_EQ(page->unconverted.size(), 1u);
  EXPECT_EQ(page->unconverted[0].id, "pi-2");
  // The reason names the line first and then its drug, so both can be found from it; the
  // database's own wording after that is left open.
  EXPECT_TRUE(page->unconverted[0].reason.starts_with(
      "resolving drug for prescription item pi-2: resolving drug \"drug-gone\": "))
      << page->unconverted[0].reason;
}

// A record of these kinds that does not decode, or whose time key is empty or does not
// read, refuses the whole answer.
TEST(VisitWire, TheAnswerCheckRefusesARecordWhoseTimeKeyDoesNotRead) {
  const std::vector<std::string> keys{"visitServices",
                                      "prescriptions",
                                      "labRequests",
                                      "documents",
                                      "patientConventionEnrollments",
                                      "consultationAttachments",
                                      "patientMedications",
                                      "labRequestItems"};
  struct Case {
    std::string record;
    bool accepted;
  };
  // The first case shows that an id and a readable updated time are enough. An absent updated time
  // is refused just as an empty one is. The last case has a good updated time but a number in
  // createdAt, so it fails in decoding.
  const std::vector<Case> cases{
      {R"({"id":"r","updatedAt":"2026-01-02T10:00:00.000Z"})", true},
      {R"({"id":"r","updatedAt":""})", false},
      {R"({"id":"r","updatedAt":"tomorrow"})", false},
      {R"({"id":"r"})", false},
      {R"({"id":"r","createdAt":7,"updatedAt":"2026-01-02T10:00:00.000Z"})", false},
  };
  // Eight kinds by five records, each pair with a new request and answer, so a failure belongs to
  // the pair named in the trace.
  for (const auto& key : keys) {
    const auto& kind = *wire::KindOfPushKey(key);
    for (const auto& c : cases) {
      SCOPED_TRACE(key + " " + c.record);
      wire::BatchSyncRequest request;
      // The answer is checked against what was asked, so the request holds a cursor for this same
      // kind, at the same index as the answer's rows.
      request.pull[wire::IndexOf(kind)] = wire::PullCursorRequest{"1970-01-01T00:00:00.000Z", 200};
      wire::BatchSyncResponse answer;
      // One record, beside a time that reads, so that the record alone decides the outcome.
      answer.pull[wire::IndexOf(kind)] =
          wire::PullKindResponse{{Json::parse(c.record)}, "2026-01-02T10:00:01.000Z"};
      auto checked = wire::CheckBatchAnswer(request, answer);
      if (c.accepted) {
        EXPECT_TRUE(checked) << checked.error().message;
      } else {
        ASSERT_FALSE(checked);
        // The message must lead to the record: for the first key it starts with "batch answer
        // refused: pull.visitServices.rows[0]", index 0 being the only row sent.
        EXPECT_TRUE(checked.error().message.starts_with("batch answer refused: pull." +
                                                        std::string(kind.push_key) + ".rows[0]"))
            << checked.error().message;
      }
    }
  }
}

}  // namespace
}  // namespace norvessa::sync

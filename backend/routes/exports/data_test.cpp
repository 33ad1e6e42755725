// The four files as the clinic server builds them, over a real database in the clinic's time
// zone (Africa/Algiers, UTC+1): their exact bytes once decoded, the periods of each, the
// guard on cells a spreadsheet would run, and a whole file read back by Python's csv module.

#include "routes/exports/data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/base/log.h"
#include "core/database/models/query.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "core/security/base64.h"

namespace norvessa::routes::exports {
namespace {

// The UTF-8 byte order mark that opens each expected file; spreadsheets use it to recognise the
// encoding.
constexpr std::string_view kMark = "\xEF\xBB\xBF";

// Gives each test a fresh database, a fixed time zone and a fixed "today", so that expected bytes
// can be written out in full. The zone and the log sink belong to the whole process, so both are
// put back afterwards.
class DataExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string at once, because the setenv below can invalidate the pointer getenv
    // returned. The zone and the sink are saved before the first ASSERT, since TearDown runs even
    // when SetUp fails.
    const char* tz = std::getenv("TZ");
    old_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "Africa/Algiers", 1);
    ::tzset();
    prev_sink_ = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    // 11:00 in Algiers, so the UTC day and the local day agree and the ages below do not depend on
    // which one is used.
    auto now = helpers::ParseISOTimestamp("2026-03-17T10:00:00.000Z");
    ASSERT_TRUE(now);
    clock_ = std::make_shared<FakeClock>(std::chrono::time_point_cast<TimePoint::duration>(*now));
    service_ = std::make_unique<DataExportService>(db_->pool(), clock_);
    // The appointments, consultations and prescriptions inserted by the tests refer to this 'dr'
    // row, and its name fills their "Praticien" column.
    Sql("INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr Haddad')");
  }
  void TearDown() override {
    // The service holds a pointer to the database's pool, so it goes first.
    service_.reset();
    db_.reset();
    log::SetSink(prev_sink_);
    // A zone that was not set is unset again, because an empty TZ is not the same as a missing
    // one.
    if (old_tz_) {
      ::setenv("TZ", old_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // Binds the arguments to the question marks in order; an empty optional is stored as NULL.
  // Returns void because ASSERT_TRUE cannot be used in a function that returns a value.
  template <class... Args>
  void Sql(const std::string& sql, const Args&... args) {
    auto done = models::Exec(db_->pool(), sql, args...);
    ASSERT_TRUE(done) << done.error().message << "\n" << sql;
  }
  void Patient(const std::string& uuid, const std::string& first, std::optional<std::string> last) {
    Sql("INSERT INTO patients (uuid, first_name, last_name) VALUES (?, ?, ?)", uuid, first, last);
  }

  // The file itself, or a marker of the failure.
  static std::string File(const APIResponse& answer) {
    // The failure comes back as text, so a comparison with an expected file prints the reason
    // instead of an empty string.
    if (!answer.success) return "FAILED " + answer.message + ": " + answer.error;
    EXPECT_EQ(answer.message, "Export built");
    auto bytes = security::Base64Decode(answer.data, security::Padding::kPadded);
    return bytes ? *bytes : "NOT BASE64";
  }

  // Empty when TZ was not set before the test.
  std::optional<std::string> old_tz_;
  log::Sink prev_sink_;
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::shared_ptr<FakeClock> clock_;
  std::unique_ptr<DataExportService> service_;
};

TEST_F(DataExportTest, AnEmptyTableGivesTheMarkAndTheHeaderAlone) {
  struct Case {
    std::string name;
    APIResponse answer;
    std::string header;
  };
  // The four answers are computed while this list is built, on tables without a record. Each
  // header ends with a single "\n".
  const std::vector<Case> cases = {
      {"patients", service_->BuildPatientsCSV(),
       "Nom,Prenom,Date de naissance,Age,Sexe,Telephone,Email,Adresse,Numero national,"
       "Groupe sanguin,Assurance,Numero assurance,Mutuelle,Notes,Cree le\n"},
      {"appointments", service_->BuildAppointmentsCSV("", ""),
       "Date,Patient,Telephone,Praticien,Statut,Type de visite,Notes\n"},
      {"consultations", service_->BuildConsultationsCSV("", ""),
       "Date,Patient,Praticien,Motif,Poids,Taille,Tension,Temperature,Diagnostic,Plan\n"},
      {"prescriptions", service_->BuildPrescriptionsCSV("", ""),
       "Numero,Date,Patient,Praticien,Diagnostic,Nombre de medicaments,Annulee\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(File(c.answer), std::string(kMark) + c.header) << c.name;
}

// Checks which cells get a leading apostrophe and which are left alone, next to the age and the
// quoting of special characters.
TEST_F(DataExportTest, PatientsAreAllExportedWithTheirAgeAndGuardedCells) {
  // The birthday falls on the clock's day, so 2026 - 2008 gives a full 18. The phone number and
  // '-5' open with a sign yet must come out unchanged, while '=1+1', '@SUM(A1)' and '+cmd|x' must
  // be guarded.
  Sql("INSERT INTO patients (uuid, first_name, last_name, date_of_birth, sex, phone_number, "
      "email, address, national_id, blood_type, insurance_type, insurance_number, "
      "mutuelle_name, notes, created_at) VALUES ('p1', 'Amina', 'Benali', '2008-03-17', 'F', "
      "'+213 555 12 34 12', 'a@b.dz', '12, rue \"des Oliviers\"\nAlger', '-5', 'A+', 'cnas', "
      "'=1+1', '@SUM(A1)', '+cmd|x', '2026-01-02T03:04:05.678Z')");
  // Without a birth date the stored age, 40, is exported. The note opens with a tab, which is
  // guarded as well.
  Sql("INSERT INTO patients (uuid, first_name, age, notes, created_at) "
      "VALUES ('p2', 'Karim', 40, '\tnote', '2026-01-03T00:00:00.000Z')");
  // A deleted patient, who must leave no line in the file.
  Sql("INSERT INTO patients (uuid, first_name, last_name, deleted_at) "
      "VALUES ('p3', 'Gone', 'Aaa', '2026-01-01T00:00:00.000Z')");
  // The address holds a comma, quotes and a line break, so it is wrapped in quotes with the inner
  // ones doubled, and that record spans two lines of the file.
  EXPECT_EQ(File(service_->BuildPatientsCSV()),
            std::string(kMark) +
                "Nom,Prenom,Date de naissance,Age,Sexe,Telephone,Email,Adresse,Numero national,"
                "Groupe sanguin,Assurance,Numero assurance,Mutuelle,Notes,Cree le\n"
                ",Karim,,40,,,,,,,,,,'\tnote,2026-01-03T00:00:00.000Z\n"
                "Benali,Amina,2008-03-17,18,F,+213 555 12 34 12,a@b.dz,"
                "\"12, rue \"\"des Oliviers\"\"\nAlger\",-5,A+,cnas,'=1+1,'@SUM(A1),'+cmd|x,"
                "2026-01-02T03:04:05.678Z\n");
}

TEST_F(DataExportTest, AppointmentsOfTheWholeLastDayAreExported) {
  Patient("p1", "Amina", "Benali");
  Patient("p2", "Karim", std::nullopt);
  struct Visit {
    std::string uuid;
    std::optional<std::string> scheduled_at;
    std::string created_at;
  };
  // The scheduled visits were created on 1 February, outside the period, so filtering on the
  // creation time would lose them. The walk-in has no booked time and is placed by its creation
  // time, 10 March.
  const std::vector<Visit> visits = {
      {"before", "2024-02-29T22:59:00.000Z", "2024-02-01T08:00:00.000Z"},  // 23:59 on 29 Feb
      {"first", "2024-02-29T23:00:00.000Z", "2024-02-01T08:00:00.000Z"},   // 00:00 on 1 March
      {"last-day", "2024-03-31T15:00:00.000Z", "2024-02-01T08:00:00.000Z"},
      {"late-last-day", "2024-03-31T22:30:00.000Z", "2024-02-01T08:00:00.000Z"},
      {"walk-in", std::nullopt, "2024-03-10T09:00:00.000Z"},
      {"after", "2024-03-31T23:00:00.000Z", "2024-02-01T08:00:00.000Z"},  // 00:00 on 1 April
  };
  for (const auto& v : visits) {
    // The uuid is bound twice, as key and as notes, so the last cell of a line names the visit it
    // came from.
    Sql("INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, scheduled_at, notes, "
        "created_at) VALUES (?, ?, 'dr', ?, ?, ?)",
        v.uuid, v.uuid == "walk-in" ? "p2" : "p1", v.scheduled_at, v.uuid, v.created_at);
  }
  const std::string header = "Date,Patient,Telephone,Praticien,Statut,Type de visite,Notes\n";
  // Sorted by visit time, which puts the walk-in between the two dated rows although its "Date"
  // cell is empty.
  EXPECT_EQ(File(service_->BuildAppointmentsCSV("2024-03-01", "2024-03-31")),
            std::string(kMark) + header +
                "2024-02-29T23:00:00.000Z,Benali Amina,,Dr Haddad,scheduled,consultation,first\n"
                ",Karim,,Dr Haddad,scheduled,consultation,walk-in\n"
                "2024-03-31T15:00:00.000Z,Benali Amina,,Dr Haddad,scheduled,consultation,"
                "last-day\n"
                "2024-03-31T22:30:00.000Z,Benali Amina,,Dr Haddad,scheduled,consultation,"
                "late-last-day\n");
  // One bound alone; a day that does not read is refused, still as an envelope.
  const std::string from_last = File(service_->BuildAppointmentsCSV("2024-03-31", ""));
  // The header plus "last-day", "late-last-day" and "after"; no cell here holds a line break, so
  // counting them counts the rows.
  EXPECT_EQ(std::count(from_last.begin(), from_last.end(), '\n'), 4) << from_last;
  const std::string to_first = File(service_->BuildAppointmentsCSV("", "2024-02-29"));
  // The header plus "before", at 23:59 local time; "first" comes one minute later and already
  // belongs to 1 March.
  EXPECT_EQ(std::count(to_first.begin(), to_first.end(), '\n'), 2) << to_first;
  auto bad = service_->BuildAppointmentsCSV("2024-3-1", "");
  EXPECT_FALSE(bad.success);
  // The message is the builder's own, the error below it is the date parser's, with the refused
  // text quoted.
  EXPECT_EQ(bad.message, "Failed to load appointments");
  EXPECT_EQ(bad.error, "invalid date \"2024-3-1\": expected YYYY-MM-DD");
}

TEST_F(DataExportTest, ConsultationsAndPrescriptionsKeepBothDaysOfThePeriod) {
  Patient("p1", "Amina", "Benali");
  Patient("p2", "Karim", std::nullopt);
  // One date on each edge of March and one just outside each, so a bound that left out its own day
  // would drop c1 or c2.
  for (const auto& [uuid, day] :
       std::vector<std::pair<std::string, std::string>>{{"c0", "2024-02-29"},
                                                        {"c1", "2024-03-01"},
                                                        {"c2", "2024-03-31"},
                                                        {"c3", "2024-04-01"}}) {
    // The comma in the motif forces quotes around that cell, and the NULL plan must still leave
    // its empty last cell.
    Sql("INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, consultation_date, "
        "motif, weight, height, blood_pressure, temperature, diagnosis, \"plan\") "
        "VALUES (?, ?, 'dr', ?, 'Toux, fievre', '70', '1.75', '12/8', '38.5', ?, NULL)",
        uuid, uuid == "c2" ? "p2" : "p1", day, "Diag " + uuid);
  }
  // Latest day first, the reverse of the appointments' order.
  EXPECT_EQ(File(service_->BuildConsultationsCSV("2024-03-01", "2024-03-31")),
            std::string(kMark) +
                "Date,Patient,Praticien,Motif,Poids,Taille,Tension,Temperature,Diagnostic,Plan\n"
                "2024-03-31,Karim,Dr Haddad,\"Toux, fievre\",70,1.75,12/8,38.5,Diag c2,\n"
                "2024-03-01,Benali Amina,Dr Haddad,\"Toux, fievre\",70,1.75,12/8,38.5,Diag c1,\n");

  struct Prescription {
    std::string uuid, patient, day;
    std::optional<std::string> voided_at;
    int items;
  };
  // Here r1 is voided and r2 has no counted item, so both the "Oui" mark and a count of 0 appear
  // within the period.
  const std::vector<Prescription> prescriptions = {
      {"r0", "p1", "2024-02-29", std::nullopt, 1},
      {"r1", "p1", "2024-03-01", "2024-03-02T10:00:00.000Z", 2},
      {"r2", "p2", "2024-03-31", std::nullopt, 0},
      {"r3", "p1", "2024-04-01", std::nullopt, 1},
  };
  for (const auto& r : prescriptions) {
    Sql("INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, practitioner_uuid, "
        "ordonnance_number, prescribed_at, diagnosis, voided_at) VALUES (?, 'c1', ?, 'dr', ?, ?, "
        "'Angine', ?)",
        r.uuid, r.patient, "N-" + r.uuid, r.day, r.voided_at);
    // The last turn, where i equals r.items, adds the deleted line: r1 gets three lines and must
    // count 2, r2 gets one and must count 0.
    for (int i = 0; i < r.items + 1; ++i) {
      // One more line than counted, soft-deleted.
      Sql("INSERT INTO prescription_items (uuid, prescription_uuid, dci, dose, duration, "
          "deleted_at) "
          "VALUES (?, ?, 'Amoxicilline', '1 g', '7 jours', ?)",
          r.uuid + "-" + std::to_string(i), r.uuid,
          i == r.items ? std::optional<std::string>("2024-03-05T00:00:00.000Z") : std::nullopt);
    }
  }
  EXPECT_EQ(File(service_->BuildPrescriptionsCSV("2024-03-01", "2024-03-31")),
            std::string(kMark) +
                "Numero,Date,Patient,Praticien,Diagnostic,Nombre de medicaments,Annulee\n"
                "N-r2,2024-03-31,Karim,Dr Haddad,Angine,0,\n"
                "N-r1,2024-03-01,Benali Amina,Dr Haddad,Angine,2,Oui\n");
  const std::string all = File(service_->BuildPrescriptionsCSV("", ""));
  // The header and the four prescriptions: empty bounds keep the days outside March, and the
  // voided r1 counts too.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 5) << all;
}

// Reads the file with an independent parser, so an error shared by the encoder and the expected
// texts above would still show.
TEST_F(DataExportTest, PythonsCsvModuleReadsAWholeExportBack) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // The note mixes a comma, quotes, a CRLF and Arabic letters in UTF-8, which must survive in one
  // cell.
  Sql("INSERT INTO patients (uuid, first_name, last_name, phone_number, notes, created_at) "
      "VALUES ('p1', 'Amina', 'Benali', '+213 555 12 34 12', "
      "'a, \"b\"\r\nc \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A', '2026-01-02T03:04:05.678Z')");
  // A writable array, because mkstemp replaces the X's in place. The descriptor is closed at once:
  // the file is written again through a stream, whose own block closes and flushes it before
  // Python starts.
  char path[] = "/tmp/nv-export-test-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  { std::ofstream(path, std::ios::binary) << File(service_->BuildPatientsCSV()); }
  // "utf-8-sig" drops the mark, and newline="" keeps the CRLF inside the cell as it is. Columns 5
  // and 13, counted from 0, are "Telephone" and "Notes". The script uses double quotes inside
  // because the shell holds it in single ones.
  const std::string cmd = std::string(
                              "python3 -c 'import csv, json, sys\n"
                              "with open(sys.argv[1], encoding=\"utf-8-sig\", newline=\"\") as f:\n"
                              "    rows = list(csv.reader(f))\n"
                              "print(json.dumps([len(rows), rows[1][5], rows[1][13]]))' ") +
                          path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  std::remove(path);
  // A script that failed prints nothing to the pipe; stopping here avoids a parse exception on
  // empty text.
  ASSERT_FALSE(out.empty());
  // Compares parsed values, so json.dumps is free in its spacing and escapes. The length of 2
  // shows that the line break inside the note did not split the record.
  EXPECT_EQ(nlohmann::json::parse(out),
            nlohmann::json::parse(
                R"([2, "+213 555 12 34 12", "a, \"b\"\r\nc \u0639\u0631\u0628\u064a"])"));
}

}  // namespace
}  // namespace norvessa::routes::exports

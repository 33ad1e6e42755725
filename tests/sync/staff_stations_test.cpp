// Two stations of one clinic against the real cloud service, on what the staff kinds must
// keep: a practitioner made on one station reaches the other without the columns that stay
// on a station; an account pulled under a user name taken here is held and login still finds
// the local account; an unknown role holds the account until the role exists; an account
// whose password hash asks for more than verification allows is written and cannot log in;
// and no log line of these rounds carries a password hash.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/sync_pull_holds.h"
#include "core/helpers/timestamps.h"
#include "core/jwt/jwt.h"
#include "core/security/security.h"
#include "modules/sync/engine.h"
#include "modules/sync/kinds/employees.h"
#include "modules/sync/kinds/practitioners.h"
#include "routes/auth/services.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

// Every line the program logs while it lives, the sync engine's and any other.
class AllLogLines {
 public:
  AllLogLines() {
    prev_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~AllLogLines() { log::SetSink(prev_); }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }

 private:
  log::Sink prev_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class StaffStationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    jwt::InitSecret();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
    front_ = Station("inst-front");
    doctor_ = Station("inst-doctor");
    ASSERT_TRUE(front_ && doctor_);
  }

  std::unique_ptr<EngineStation> Station(const std::string& installation_id) {
    EngineStation::Options o;
    o.installation_id = installation_id;
    o.kinds = [](sync::KindRegistry& kinds) {
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::Employees>(kinds));
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::Practitioners>(kinds));
    };
    auto s = EngineStation::Start(*service_, account_, std::move(o));
    EXPECT_TRUE(s) << s.error().message;
    return s ? std::move(*s) : nullptr;
  }
  static std::string Stamp(EngineStation& s, std::chrono::seconds from_now = {}) {
    return helpers::FormatISOTimestamp(s.clock().Now() + from_now);
  }
  static void Tick(EngineStation& s) { ASSERT_TRUE(s.engine().tick()); }
  static void Account(EngineStation& s, const std::string& uuid, std::int64_t number,
                      const std::string& username, const std::string& role, const std::string& hash,
                      const std::string& at) {
    ASSERT_TRUE(s.Exec(fmt::format(
        "INSERT INTO employees (uuid, employee_number, role_id, username, full_name, "
        "password_hash, created_at, updated_at) SELECT '{}', {}, id, '{}', 'Full name', '{}', "
        "'{}', '{}' FROM roles WHERE name = '{}'",
        uuid, number, username, hash, at, at, role)));
    ASSERT_EQ(s.Value(fmt::format("SELECT COUNT(*) FROM employees WHERE uuid = '{}'", uuid)), "1");
  }
  static std::string HoldReason(EngineStation& s, const std::string& id) {
    return s.Value(fmt::format(
        "SELECT COALESCE((SELECT reason FROM sync_pull_holds WHERE entity_type = 'employees' "
        "AND entity_id = '{}'), 'NULL')",
        id));
  }
  static std::string Hash(const std::string& password) {
    auto hash = security::HashPassword(password);
    EXPECT_TRUE(hash) << hash.error().message;
    return hash ? *hash : "";
  }

  AllLogLines log_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  std::unique_ptr<EngineStation> front_, doctor_;
};

TEST_F(StaffStationsTest, APractitionerReachesTheOtherStationWithoutItsStationOnlyColumns) {
  auto& front = *front_;
  auto& doctor = *doctor_;
  ASSERT_TRUE(front.Exec(fmt::format(
      "INSERT INTO practitioners (uuid, full_name, full_name_arabic, specialty, created_at, "
      "updated_at) VALUES ('dr-1', 'Dr Benali', 'بن علي', 'cardiology', '{0}', '{0}')",
      Stamp(front, std::chrono::seconds(-60)))));
  Tick(front);
  Tick(doctor);
  const std::string station_only =
      "SELECT COALESCE(full_name_arabic, 'NULL') || ',' || COALESCE(specialty_arabic, 'NULL') "
      "|| ',' || COALESCE(image_uuid, 'NULL') || ',' || COALESCE(signature_uuid, 'NULL') || ',' "
      "|| COALESCE(employee_uuid, 'NULL') FROM practitioners WHERE uuid = 'dr-1'";
  EXPECT_EQ(doctor.Value("SELECT full_name || ' ' || specialty FROM practitioners "
                         "WHERE uuid = 'dr-1'"),
            "Dr Benali cardiology");
  EXPECT_EQ(doctor.Value(station_only), "NULL,NULL,NULL,NULL,NULL");
  Tick(doctor);  // the pulled copy goes back up once, accepted as the same copy

  // The doctor's station fills its own columns; the front's newer copy leaves them.
  Account(doctor, "emp-dr", 20500, "benali", "doctor", "x",
          Stamp(doctor, std::chrono::seconds(-50)));
  ASSERT_TRUE(doctor.Exec(
      "INSERT INTO uploads (uuid, filename) VALUES ('img', 'dr.png'), ('sig', 'sig.png');"
      "UPDATE practitioners SET full_name_arabic = 'د. بن علي', specialty_arabic = 'قلب', "
      "image_uuid = 'img', signature_uuid = 'sig', employee_uuid = 'emp-dr' "
      "WHERE uuid = 'dr-1'"));
  ASSERT_TRUE(front.Exec(fmt::format(
      "UPDATE practitioners SET full_name = 'Dr K. Benali', updated_at = '{}' WHERE uuid = 'dr-1'",
      Stamp(front, std::chrono::seconds(-10)))));
  Tick(front);
  Tick(doctor);
  EXPECT_EQ(doctor.Value("SELECT full_name FROM practitioners WHERE uuid = 'dr-1'"),
            "Dr K. Benali");
  EXPECT_EQ(doctor.Value(station_only), "د. بن علي,قلب,img,sig,emp-dr");
  EXPECT_EQ(doctor.Value("SELECT COUNT(*) FROM sync_conflicts"), "0");
}

TEST_F(StaffStationsTest, AnAccountUnderANameTakenHereIsHeldAndLoginFindsTheLocalOne) {
  auto& front = *front_;
  auto& doctor = *doctor_;
  const std::string local_hash = Hash("local-secret-1");
  Account(doctor, "emp-local", 20001, "amina", "assistant", local_hash,
          Stamp(doctor, std::chrono::seconds(-120)));
  Account(front, "emp-far", 20002, "Amina", "doctor", Hash("far-secret-22"),
          Stamp(front, std::chrono::seconds(-60)));
  Tick(front);
  Tick(doctor);
  EXPECT_EQ(doctor.Value("SELECT COUNT(*) FROM employees WHERE uuid = 'emp-far'"), "0");
  EXPECT_EQ(HoldReason(doctor, "emp-far"), sync::kUsernameInUseText);

  routes::auth::LoginService login(doctor.pool());
  for (const char* name : {"amina", " Amina "}) {
    auto answer = login.Login({name, "local-secret-1"});
    EXPECT_TRUE(answer.success) << answer.message;
    EXPECT_EQ(answer.data.employee.uuid, "emp-local") << name;
  }

  // Renamed here, the name is free: the held account is written in the next round.
  ASSERT_TRUE(doctor.Exec("UPDATE employees SET username = 'amina.b' WHERE uuid = 'emp-local'"));
  Tick(doctor);
  EXPECT_EQ(doctor.Value("SELECT username FROM employees WHERE uuid = 'emp-far'"), "Amina");
  EXPECT_EQ(HoldReason(doctor, "emp-far"), "NULL");
  auto far = login.Login({"Amina", "far-secret-22"});
  EXPECT_TRUE(far.success) << far.message;
  EXPECT_EQ(far.data.employee.uuid, "emp-far");
}

TEST_F(StaffStationsTest, AnUnknownRoleHoldsTheAccountUntilTheRoleExists) {
  auto& front = *front_;
  auto& doctor = *doctor_;
  ASSERT_TRUE(front.Exec("INSERT INTO roles (name) VALUES ('nurse')"));
  Account(front, "emp-nurse", 20003, "samira", "nurse", "x",
          Stamp(front, std::chrono::seconds(-60)));
  Tick(front);
  Tick(doctor);
  EXPECT_EQ(doctor.Value("SELECT COUNT(*) FROM employees WHERE uuid = 'emp-nurse'"), "0");
  EXPECT_EQ(HoldReason(doctor, "emp-nurse"), "resolving role \"nurse\": unknown role \"nurse\"");

  ASSERT_TRUE(doctor.Exec("INSERT INTO roles (name) VALUES ('nurse')"));
  Tick(doctor);
  EXPECT_EQ(doctor.Value("SELECT r.name FROM employees e JOIN roles r ON r.id = e.role_id "
                         "WHERE e.uuid = 'emp-nurse'"),
            "nurse");
  EXPECT_EQ(HoldReason(doctor, "emp-nurse"), "NULL");
}

TEST_F(StaffStationsTest, AHashBeyondTheVerifyLimitsIsWrittenAndItsLoginRefused) {
  auto& front = *front_;
  auto& doctor = *doctor_;
  // 4 GiB of memory asked: rows arrive by sync, and verification must not try it.
  const std::string hostile = "$argon2id$v=19$m=4194304,t=2,p=1$c2FsdHNhbHRzYWx0$a2V5a2V5a2V5";
  Account(front, "emp-big", 20004, "karim", "doctor", hostile,
          Stamp(front, std::chrono::seconds(-60)));
  Tick(front);
  Tick(doctor);
  EXPECT_EQ(doctor.Value("SELECT password_hash FROM employees WHERE uuid = 'emp-big'"), hostile);
  routes::auth::LoginService login(doctor.pool());
  auto answer = login.Login({"karim", "anything-at-all"});
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.message, "Invalid username or password");
}

TEST_F(StaffStationsTest, NoLogLineOfARoundThatMovesAccountsCarriesAPasswordHash) {
  auto& front = *front_;
  auto& doctor = *doctor_;
  std::vector<std::string> hashes;
  for (int i = 0; i < 3; ++i) hashes.push_back(Hash(fmt::format("secret-{}-pass", i)));
  Account(front, "emp-a", 20010, "nadia", "doctor", hashes[0],
          Stamp(front, std::chrono::seconds(-90)));
  Account(front, "emp-b", 20011, "yacine", "assistant", hashes[1],
          Stamp(front, std::chrono::seconds(-80)));
  // Held on the doctor's station (its name is taken there), and refused by the service on
  // the way back up (the front's copy is newer): every way a record is logged.
  Account(doctor, "emp-here", 20012, "yacine", "manager", hashes[2],
          Stamp(doctor, std::chrono::seconds(-100)));
  Tick(front);
  Tick(doctor);
  ASSERT_EQ(HoldReason(doctor, "emp-b"), sync::kUsernameInUseText);
  ASSERT_TRUE(doctor.Exec(fmt::format(
      "UPDATE employees SET full_name = 'Nadia K.', updated_at = '{}' WHERE uuid = 'emp-a'",
      Stamp(doctor, std::chrono::seconds(-95)))));  // older than the cloud's copy: rejected
  Tick(doctor);
  Tick(front);

  std::vector<std::string> lines = log_.Take();
  const std::string cloud_log = service_->Log();
  bool held_line = false;
  for (const auto& line : lines) {
    held_line |= line.find("failed to apply pulled employee emp-b") != std::string::npos;
    for (const auto& hash : hashes) {
      EXPECT_EQ(line.find(hash), std::string::npos) << line;
      // Nor its salt or key alone.
      EXPECT_EQ(line.find(hash.substr(hash.rfind('$'))), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(held_line);
  for (const auto& hash : hashes) EXPECT_EQ(cloud_log.find(hash), std::string::npos);
}

}  // namespace
}  // namespace norvessa::testing

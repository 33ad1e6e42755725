// The station's cloud client against the real service: it signs as the service checks, so
// a batch and both blob calls go through; a call with query parameters signs and passes;
// another device key under an enrolled installation is refused; and set-up's account check
// tells accepted credentials from refused ones and from no verdict.

#include <gtest/gtest.h>

#include "core/base/files.h"
#include "modules/deviceauth/manager.h"
#include "modules/sync/account_check.h"
#include "modules/sync/client.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

namespace wire = sync::wire;

// Each test gets a service and an account of its own, so refusals provoked in one test never count
// against another. A test makes a CloudStation for its device key and installation id, then turns
// it into a client with ClientOf and into credentials with Creds.
class CloudClientServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
    auto ca = ReadFile(service_->ca_file());
    ASSERT_TRUE(ca);
    ca_pem_ = *ca;
  }

  // Members are read at the moment of the call: a test that replaces service_clock_ must do so
  // before it, since a client already built keeps the clock it was given.
  sync::Client ClientOf(const CloudStation& station,
                        std::string app_version = std::string(kStationAppVersion)) {
    sync::ClientOptions o;
    // The base ends in a slash while the paths given to Do begin with one, so the calls here also
    // cover how the two are joined.
    o.server_url = "https://localhost:" + std::to_string(service_->port()) + "/";
    o.app_version = std::move(app_version);
    o.keys = sync::KeysOf(station.device());
    o.ca_pem = ca_pem_;
    o.clock = service_clock_;
    return sync::Client(std::move(o));
  }
  // Only the installation id comes from the station. The account and key are the fixture's, even
  // for a station built on another account.
  sync::CallCredentials Creds(const CloudStation& station) const {
    return {account_.id, account_.api_key, station.installation_id()};
  }

  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  std::string ca_pem_;
  std::shared_ptr<const Clock> service_clock_ = SystemClock::Shared();
};

TEST_F(CloudClientServiceTest, ASignedBatchAndBothBlobCallsGoThrough) {
  CloudStation front(*service_, account_, "inst-front");
  CloudStation doctor(*service_, account_, "inst-doctor");
  // This has to come before ClientOf, or the client would sign by the system clock instead of the
  // service's time.
  service_clock_ = std::make_shared<FakeClock>(service_->Now());
  auto client = ClientOf(front);
  wire::BatchSyncRequest request;
  const auto& patients = *wire::KindOfPushKey("patients");
  Json patient{{"id", "p-1"}, {"firstName", "Nadia"}, {"updatedAt", "2026-03-01T10:00:00.000Z"}};
  request.push[wire::IndexOf(patients)] = std::vector<Json>{patient};
  for (const auto& kind : wire::kKinds) {
    request.pull[wire::IndexOf(kind)] = wire::PullCursorRequest{"1970-01-01T00:00:00.000Z", 200};
  }
  auto answer = client.SyncBatch(Creds(front), request);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->push[wire::IndexOf(patients)]->accepted, std::vector<std::string>{"p-1"});
  for (const auto& kind : wire::kKinds) {
    // A kind without rows must still be answered: has_value tells an empty pull from one left out
    // of the answer.
    EXPECT_TRUE(answer->pull[wire::IndexOf(kind)].has_value()) << kind.push_key;
  }

  // A second installation has to do the reading, because a batch does not give a station its own
  // pushes back.
  auto colleague = ClientOf(doctor);
  wire::BatchSyncRequest pull_only;
  pull_only.pull[wire::IndexOf(patients)] = wire::PullCursorRequest{"1970-01-01T00:00:00.000Z", 200};
  auto pulled = colleague.SyncBatch(Creds(doctor), pull_only);
  ASSERT_TRUE(pulled) << pulled.error().message;
  EXPECT_EQ(pulled->pull[wire::IndexOf(patients)]->rows, std::vector<Json>{patient});

  const std::string uuid = "0190d1e2-7a4b-7c3d-8e9f-0a1b2c3d4e5f";
  // The explicit length keeps the leading zero byte: two control bytes, a space, six letters, a
  // space and \xff make 11. Built from the literal alone, the string would end at that zero and be
  // empty.
  const std::string sealed("\x00\x01 sealed \xff", 11);
  ASSERT_TRUE(client.PutUploadBlob(Creds(front), uuid, sealed));
  auto fetched = colleague.GetUploadBlob(Creds(doctor), uuid);
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ(*fetched, sealed);
  // Nothing was uploaded under this id. The expected error names the method, the path and the
  // status, and nothing of the answer's body.
  auto missing = colleague.GetUploadBlob(Creds(doctor), "0190d1e2-7a4b-7c3d-8e9f-000000000000");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "GET /v1/clinics/sync/uploads/0190d1e2-7a4b-7c3d-8e9f-000000000000/blob returned "
            "HTTP 404");

  // A call with query parameters signs the path alone and passes the guard.
  auto restore = client.Do("GET", "/v1/clinics/sync/patients/restore",
                           {{"since", "1970-01-01T00:00:00.000Z"}, {"limit", "200"}},
                           Creds(front), std::nullopt);
  ASSERT_TRUE(restore) << restore.error().message;
  // The restore call returns the patient to the very installation that pushed it, unlike the pull
  // of a batch.
  EXPECT_EQ(Json::parse(*restore)["patients"], Json::array({patient}));
}

TEST_F(CloudClientServiceTest, AnotherDeviceKeyForAnEnrolledInstallationIsRefused) {
  CloudStation station(*service_, account_, "inst-1");
  auto client = ClientOf(station);
  // The first key is shown to work before the second appears. Account, API key and installation id
  // are the same in both calls, so the 401 below can only come from the device key.
  ASSERT_TRUE(client.SyncBatch(Creds(station), wire::BatchSyncRequest{}));
  CloudStation impostor(*service_, account_, "inst-1");
  auto other = ClientOf(impostor);
  auto refused = other.SyncBatch(Creds(impostor), wire::BatchSyncRequest{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "POST /v1/clinics/sync/batch returned HTTP 401");
  // A refused call must not put its own key in the place of the enrolled one.
  EXPECT_TRUE(client.SyncBatch(Creds(station), wire::BatchSyncRequest{})) << "the first key still";
}

// AccountCase takes the fixture by reference and the fixture takes AccountCase as its parameter
// type, so one of them has to be declared ahead.
class AccountCheckTest;

// The table fills this by position, so the order of the fields matters. An empty arrange changes
// nothing, and an empty app_version means the station's usual one.
struct AccountCase {
  std::string name;
  // Changes the credentials, the client or the service before the check; may fail the test.
  std::function<void(AccountCheckTest&, sync::CallCredentials&)> arrange;
  // An app version other than this station's, sent by the check's client.
  std::string app_version;
  std::string_view verdict;
  std::string error;  // exact, or a leading part when it ends with "..."
};

// GoogleTest finds this by argument-dependent lookup; without it, a failure would print the struct
// as raw bytes.
void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }

// The using declarations make the protected members public, because the arrange functions are
// lambdas outside the class and have to reach them.
class AccountCheckTest : public CloudClientServiceTest,
                         public ::testing::WithParamInterface<AccountCase> {
 public:
  using CloudClientServiceTest::ClientOf;
  using CloudClientServiceTest::account_;
  using CloudClientServiceTest::service_;
  using CloudClientServiceTest::service_clock_;
};

// The lambdas return void, as the ASSERT macros require. A failed ASSERT leaves only the lambda,
// so the test body has to look for it afterwards.
const AccountCase kAccountCases[] = {
    {"TheAccountAndItsKey", {}, "", sync::kAccountAccepted, ""},
    {"AWrongKey", [](auto&, auto& c) { c.api_key += "x"; }, "", sync::kAccountRefused,
     "invalid API key"},
    {"AnUnknownAccount", [](auto&, auto& c) { c.account_id = "acct-nobody"; }, "",
     sync::kAccountRefused, "unknown account"},
    {"ADisabledAccount",
     [](AccountCheckTest& t, sync::CallCredentials& c) {
       // Both the id and the key are replaced, so the key matches its account and the disabled
       // state is the only ground for refusal.
       auto other = t.service_->CreateAccount("Closed clinic");
       ASSERT_TRUE(other) << other.error().message;
       ASSERT_TRUE(t.service_->Command({"account", "disable", "--account", other->id}));
       c.account_id = other->id;
       c.api_key = other->api_key;
     },
     "", sync::kAccountRefused, "account is disabled"},
    // After ten refusals in a minute the service makes the account wait, right key or not.
    {"TheRightKeyAfterTooManyWrongOnes",
     [](AccountCheckTest& t, sync::CallCredentials& c) {
       // The guesses come from another installation than the one checked later; what they share is
       // the account, so the wait must reach across installations.
       CloudStation guesser(*t.service_, t.account_, "inst-guesser");
       auto client = t.ClientOf(guesser);
       for (int i = 0; i < 10; ++i) {
         sync::CheckAccount(client, {c.account_id, "wrong", guesser.installation_id()});
       }
     },
     "", sync::kAccountRefused, "Too many attempts..."},
    {"ADeviceClockTwoHoursOff",
     [](AccountCheckTest& t, auto&) {
       // The expected text is exact, 2 x 3600 = 7200 seconds, so the offset starts from the
       // service's own time. The verdict is "unchecked" because a wrong clock says nothing about
       // the credentials.
       t.service_clock_ = std::make_shared<FakeClock>(t.service_->Now() + std::chrono::hours(2));
     },
     "", sync::kAccountUnchecked, "device clock is off by 7200 seconds"},
    {"AProgramWhoseVersionTheServiceCannotRead", {}, "unknown", sync::kAccountUnchecked,
     std::string(sync::kUpdateRequiredText)},
    {"AServiceThatDoesNotAnswer",
     [](AccountCheckTest& t, auto&) { ASSERT_TRUE(t.service_->Stop()); }, "",
     sync::kAccountUnchecked, "..."},
};

TEST_P(AccountCheckTest, SaysWhetherTheServiceAcceptedTheCredentials) {
  const AccountCase& c = GetParam();
  CloudStation station(*service_, account_, "inst-setup");
  sync::CallCredentials creds = Creds(station);
  // This runs before ClientOf, since a case may replace the clock the client is built with. It
  // changes a copy of the credentials, not the fixture's account.
  if (c.arrange) c.arrange(*this, creds);
  if (HasFatalFailure()) return;
  auto client = ClientOf(station, c.app_version.empty() ? std::string(kStationAppVersion)
                                                         : c.app_version);
  sync::AccountCheck check = sync::CheckAccount(client, creds);
  EXPECT_EQ(check.verdict, c.verdict) << check.error;
  // "Too many attempts..." is 20 characters, so the first 17 are compared. For a bare "..." the
  // prefix is empty and matches any text, which leaves the check for a non-empty error to do the
  // work.
  if (c.error.ends_with("...")) {
    EXPECT_TRUE(check.error.starts_with(c.error.substr(0, c.error.size() - 3))) << check.error;
    EXPECT_FALSE(check.error.empty());
  } else {
    EXPECT_EQ(check.error, c.error);
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AccountCheckTest, ::testing::ValuesIn(kAccountCases),
                         [](const auto& info) { return info.param.name; });

// This uses no fixture, so it also runs where the cloud tests are skipped for want of a network.
TEST(AccountCheck, AProgramWithoutACloudServiceGivesNoVerdict) {
  sync::Client client{sync::ClientOptions{}};
  sync::AccountCheck check = sync::CheckAccount(client, {"acct", "key", "inst"});
  EXPECT_EQ(check.verdict, sync::kAccountUnchecked);
  EXPECT_EQ(check.error, sync::kNoCloudServiceText);
}

}  // namespace
}  // namespace norvessa::testing

// The station's cloud client against the real service: it signs as the service checks, so
// a batch and both blob calls go through; a call with query parameters signs and passes;
// and another device key under an enrolled installation is refused.

#include <gtest/gtest.h>

#include "core/base/files.h"
#include "modules/deviceauth/manager.h"
#include "modules/sync/client.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

namespace wire = sync::wire;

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

  sync::Client ClientOf(const CloudStation& station) {
    sync::ClientOptions o;
    o.server_url = "https://localhost:" + std::to_string(service_->port()) + "/";
    o.app_version = std::string(kStationAppVersion);
    o.keys = sync::KeysOf(station.device());
    o.ca_pem = ca_pem_;
    o.clock = service_clock_;
    return sync::Client(std::move(o));
  }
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
    EXPECT_TRUE(answer->pull[wire::IndexOf(kind)].has_value()) << kind.push_key;
  }

  auto colleague = ClientOf(doctor);
  wire::BatchSyncRequest pull_only;
  pull_only.pull[wire::IndexOf(patients)] = wire::PullCursorRequest{"1970-01-01T00:00:00.000Z", 200};
  auto pulled = colleague.SyncBatch(Creds(doctor), pull_only);
  ASSERT_TRUE(pulled) << pulled.error().message;
  EXPECT_EQ(pulled->pull[wire::IndexOf(patients)]->rows, std::vector<Json>{patient});

  const std::string uuid = "0190d1e2-7a4b-7c3d-8e9f-0a1b2c3d4e5f";
  const std::string sealed("\x00\x01 sealed \xff", 11);
  ASSERT_TRUE(client.PutUploadBlob(Creds(front), uuid, sealed));
  auto fetched = colleague.GetUploadBlob(Creds(doctor), uuid);
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ(*fetched, sealed);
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
  EXPECT_EQ(Json::parse(*restore)["patients"], Json::array({patient}));
}

TEST_F(CloudClientServiceTest, AnotherDeviceKeyForAnEnrolledInstallationIsRefused) {
  CloudStation station(*service_, account_, "inst-1");
  auto client = ClientOf(station);
  ASSERT_TRUE(client.SyncBatch(Creds(station), wire::BatchSyncRequest{}));
  CloudStation impostor(*service_, account_, "inst-1");
  auto other = ClientOf(impostor);
  auto refused = other.SyncBatch(Creds(impostor), wire::BatchSyncRequest{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "POST /v1/clinics/sync/batch returned HTTP 401");
  EXPECT_TRUE(client.SyncBatch(Creds(station), wire::BatchSyncRequest{})) << "the first key still";
}

}  // namespace
}  // namespace norvessa::testing

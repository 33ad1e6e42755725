// The /prescription-templates routes through real HTTPS on loopback: 404 on reads, 400 on
// saves, the answer's shape, and the one announcement of a save under the plain UUID.

#include "routes/prescription_templates/routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/base/log.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "tests/server/harness.h"

namespace norvessa::routes::prescription_templates {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Written in lower case because the save test sends it in capitals and expects exactly this
// spelling back, in both the answer and the event.
constexpr const char* kLayoutDoctor = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Runs the routes in a test server, with a recorder in place of the server's broadcaster so that a
// test can count announcements. Calls are made as an assistant, which shows that neither route
// asks for a higher role.
class TemplateRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      // The broadcaster offered by the harness is ignored and recorder_ is registered instead. The
      // routes then hold a reference into this fixture, so the server must be gone before the
      // fixture's members are.
      RegisterRoutes(api, pool, recorder_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    assistant_ = h_->Employee("assistant");
  }
  void TearDown() override {
    // Ends the server first, while the recorder its handlers refer to still exists.
    h_.reset();
    log::SetSink(prev_sink_);
  }
  Response Call(const std::string& method, const std::string& path,
                const std::string& body = "") {
    return h_->As(method, "/api/v1/prescription-templates" + path, station_, assistant_.token,
                  body);
  }
  static void ExpectRefusal(const Response& r, const std::string& error, long status) {
    EXPECT_EQ(r.status, status) << r.body;
    // Compares the whole body, so a refusal that carried an extra key such as data or message
    // would fail here.
    EXPECT_EQ(r.json(), (Json{{"error", error}, {"success", false}})) << r.body;
  }

  log::Sink prev_sink_;
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  norvessa::testing::Staff assistant_;
};

TEST_F(TemplateRoutesTest, ReadsRefuseWith404) {
  ExpectRefusal(Call("GET", "/not-a-uuid"), "UUID must be a valid UUID", 404);
  // The path decodes to two spaces, which count as a missing UUID and not as a malformed one.
  ExpectRefusal(Call("GET", "/%20%20"), "UUID is required", 404);
  // A well-formed UUID with nothing saved is no 404: it answers 200 with the default layout,
  // filled in with the UUID asked for.
  Response fresh = Call("GET", std::string("/") + kLayoutDoctor);
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_EQ(fresh.json()["message"], "Default template");
  EXPECT_EQ(fresh.json()["data"]["practitionerUuid"], kLayoutDoctor);
  EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(TemplateRoutesTest, ASaveIsAnnouncedUnderThePlainUuidAndRefusalsAre400) {
  // The mode is matched by case, so "Overlay" is refused although "overlay" is valid.
  ExpectRefusal(Call("POST", "/upsert", R"({"practitionerUuid":")" + std::string(kLayoutDoctor) +
                                            R"(","mode":"Overlay"})"),
                "Mode must be either letterhead or overlay", 400);
  // An empty body and a string where a boolean belongs are refused too; just the status is checked
  // for these two.
  EXPECT_EQ(Call("POST", "/upsert", "").status, 400);
  EXPECT_EQ(Call("POST", "/upsert", R"({"grayscale":"yes"})").status, 400);
  EXPECT_TRUE(recorder_.events().empty());

  // Capitals and a leading space on the UUID, and spaces around the mode and template, must all be
  // gone from the answer.
  std::string shouted = kLayoutDoctor;
  std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
  Response saved = Call("POST", "/upsert",
                        Json{{"practitionerUuid", " " + shouted}, {"mode", " overlay "},
                             {"templateId", "banded "},
                             {"grayscale", true}}
                            .dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  const Json data = saved.json()["data"];
  EXPECT_EQ(data["practitionerUuid"], kLayoutDoctor);
  EXPECT_EQ(data["mode"], "overlay");
  EXPECT_EQ(data["templateId"], "banded");
  EXPECT_TRUE(data.contains("createdAt"));
  const auto events = recorder_.events();
  // One event in all: the three refused saves above added none.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Entity, "prescription_template");
  EXPECT_EQ(events[0].Operation, "upsert");
  EXPECT_EQ(events[0].UUID, kLayoutDoctor);
  // The event carries the same record as the answer, its times included.
  EXPECT_EQ(events[0].Data, data);

  Response read = Call("GET", std::string("/") + kLayoutDoctor);
  EXPECT_EQ(read.json()["data"]["mode"], "overlay");
  EXPECT_EQ(read.json()["data"]["grayscale"], true);
  // The times belong to the answer of a save; the same layout read back has none.
  EXPECT_FALSE(read.json()["data"].contains("createdAt"));
}

}  // namespace
}  // namespace norvessa::routes::prescription_templates

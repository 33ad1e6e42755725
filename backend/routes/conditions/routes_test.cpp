// GET /conditions/search through real HTTPS on loopback: the query values as read from the
// address, the envelope as sent, every role served, and a catalogue that did not load.

#include "routes/conditions/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/log.h"
#include "tests/server/harness.h"

namespace norvessa::routes::conditions {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

class ConditionRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    prev_sink_ = log::SetSink([this](std::string_view line) {
      if (line.starts_with("conditions:")) condition_lines_.emplace_back(line);
    });
  }
  void TearDown() override {
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  // The server with the embedded catalogue, or with `load` when one is given.
  void Start(CatalogLoader load = nullptr) {
    ServerHarness::Options options;
    options.register_routes = [load](http::RouterGroup& api, database::Pool&,
                                     broadcast::Broadcaster&) {
      if (load) {
        RegisterRoutes(api, load);
      } else {
        RegisterRoutes(api);
      }
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    assistant_ = h_->Employee("assistant").token;
  }

  Response Search(const std::string& query, const std::string& employee = "") {
    return h_->As("GET", "/api/v1/conditions/search" + query, station_,
                  employee.empty() ? assistant_ : employee);
  }

  log::Sink prev_sink_;
  std::vector<std::string> condition_lines_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_, assistant_;
};

std::vector<std::string> Codes(const Json& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e["code"]);
  return out;
}

TEST_F(ConditionRoutesTest, QueryValuesAsTheServiceReadsThem) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto catalogue = seed::LoadConditionCatalog();
  ASSERT_TRUE(catalogue);
  const auto size = static_cast<std::int64_t>(catalogue->size());
  struct Case {
    std::string query;
    std::int64_t want_page, want_per_page, want_count, want_total;
    std::vector<std::string> want_first;
  };
  const std::vector<Case> cases = {
      // Absent: search "", page 1, perPage 0 (so 20).
      {"", 1, 20, std::min<std::int64_t>(size, 20), size, {"A00"}},
      {"?search=+++", 1, 20, std::min<std::int64_t>(size, 20), size, {"A00"}},
      {"?perPage=x&page=y", 1, 20, std::min<std::int64_t>(size, 20), size, {"A00"}},
      {"?perPage=100", 1, 50, std::min<std::int64_t>(size, 50), size, {"A00"}},
      {"?perPage=%2B3&page=%2B2", 2, 3, 3, size, {}},
      {"?perPage=-1&page=-4", 1, 20, std::min<std::int64_t>(size, 20), size, {"A00"}},
      // Out of int64's range reads as 0; just inside it is a page past the last.
      {"?page=99999999999999999999", 1, 20, std::min<std::int64_t>(size, 20), size, {"A00"}},
      {"?page=4611686018427387904", 4611686018427387904, 20, 0, size, {}},
      {"?page=9223372036854775807&perPage=50", 9223372036854775807, 50, 0, size, {}},
      // Percent-encoded and "+" spaced search texts.
      {"?search=diab%C3%A8te+sucr%C3%A9+de+type", 1, 20, 4, 4, {"E10", "E10.9", "E11", "E11.9"}},
      {"?search=l%E2%80%99estomac", 1, 20, 3, 3, {"C16", "C16.9", "C16.9+0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Response r = Search(c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    Json body = r.json();
    const Json& p = body["data"]["pagination"];
    EXPECT_EQ(p["page"], c.want_page);
    EXPECT_EQ(p["perPage"], c.want_per_page);
    EXPECT_EQ(p["total"], c.want_total);
    ASSERT_TRUE(body["data"]["entries"].is_array()) << r.body;
    EXPECT_EQ(body["data"]["entries"].size(), static_cast<std::size_t>(c.want_count));
    if (!c.want_first.empty()) {
      auto codes = Codes(body["data"]["entries"]);
      codes.resize(std::min(codes.size(), c.want_first.size()));
      EXPECT_EQ(codes, c.want_first);
    }
  }
  EXPECT_TRUE(condition_lines_.empty());
}

TEST_F(ConditionRoutesTest, WholeEnvelopeForEveryRole) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const std::string role : {"assistant", "doctor", "manager", "admin"}) {
    SCOPED_TRACE(role);
    Response r = Search("?search=E11", h_->Employee(role).token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), (Json{{"success", true},
                              {"message", ""},
                              {"data",
                               {{"entries", nullptr},
                                {"pagination",
                                 {{"page", 1},
                                  {"perPage", 20},
                                  {"total", 0},
                                  {"totalPages", 0},
                                  {"hasMore", false}}}}}}))
        << r.body;
  }
}

TEST_F(ConditionRoutesTest, CatalogueThatDidNotLoadAnswersEmptySuccess) {
  ASSERT_NO_FATAL_FAILURE(Start([]() -> Result<std::vector<seed::ConditionEntry>> {
    return std::unexpected(
        MakeError("failed to decode the embedded CIM-10-FR condition catalogue: bad"));
  }));
  for (const std::string query : {"", "?search=diabete", "?page=2&perPage=5"}) {
    SCOPED_TRACE(query);
    Response r = Search(query);
    ASSERT_EQ(r.status, 200) << r.body;
    Json body = r.json();
    EXPECT_EQ(body["success"], true);
    EXPECT_EQ(body["data"]["entries"], nullptr);
    EXPECT_EQ(body["data"]["pagination"]["total"], 0);
    EXPECT_FALSE(body.contains("error"));
  }
  EXPECT_EQ(condition_lines_,
            std::vector<std::string>{"conditions: failed to load the condition catalogue: failed "
                                     "to decode the embedded CIM-10-FR condition catalogue: bad"});
}

}  // namespace
}  // namespace norvessa::routes::conditions

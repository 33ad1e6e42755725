// The notification inbox through real HTTPS on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/base/random.h"
#include "routes/notifications/routes.h"
#include "routes/notifications/services.h"
#include "tests/accounts/fixture.h"

namespace norvessa::testing {
namespace {

using routes::notifications::CreateNotificationParams;

class NotificationRoutesTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    if (IsSkipped()) return;
    Start([](http::RouterGroup& api, database::Pool& pool, broadcast::Broadcaster&) {
      routes::notifications::RegisterRoutes(api, pool);
    });
    doctor_ = h_->Employee("doctor");
  }

  // Raises a notification through the scanner's create-once operation; its uuid.
  std::string Raise(const std::string& dedupe_key, std::optional<std::string> patient_uuid = {},
                    std::optional<std::string> patient_name = {}) {
    auto service = routes::notifications::NewNotificationService(h_->db().pool());
    auto made = service.CreateIfNotExists(CreateNotificationParams{
        .Type = "missed_appointment",
        .Severity = "warning",
        .PatientUUID = std::move(patient_uuid),
        .PatientName = std::move(patient_name),
        .OccurredAt = "2026-03-01T09:00:00.000Z",
        .EntityType = "appointment",
        .EntityUUID = NewUuidV7(),
        .DedupeKey = dedupe_key,
    });
    EXPECT_TRUE(made) << made.error().message;
    if (!made || !made->second) return "";
    // Distinct creation instants, so "newest first" has something to order.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return made->first->uuid;
  }

  Response Call(const std::string& method, const std::string& path, const std::string& token = "") {
    return h_->As(method, "/api/v1/notifications" + path, station_,
                  token.empty() ? doctor_.token : token);
  }
  std::vector<std::string> ListedUuids() {
    std::vector<std::string> out;
    Json list = Call("GET", "/list").json();
    for (const auto& n : list["data"]) out.push_back(n["uuid"]);
    return out;
  }
  std::int64_t Unread() { return Call("GET", "/unread-count").json()["data"]["count"]; }

  Staff doctor_;
};

TEST_F(NotificationRoutesTest, ListCountReadReadAllAndDismiss) {
  auto patient = h_->db().InsertPatient("Amina", "Test");
  ASSERT_TRUE(patient);
  std::string a = Raise("k:a", *patient, "Test Amina");
  std::string b = Raise("k:b");
  std::string c = Raise("k:c", std::nullopt, "");
  ASSERT_FALSE(a.empty() || b.empty() || c.empty());

  auto list = Call("GET", "/list");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.json()["message"], "Notifications retrieved successfully");
  EXPECT_EQ(ListedUuids(), (std::vector<std::string>{c, b, a}));  // newest first
  Json first = list.json()["data"][2];
  EXPECT_EQ(first["patientUuid"], *patient);
  EXPECT_EQ(first["patientName"], "Test Amina");
  EXPECT_EQ(first["isRead"], false);
  EXPECT_FALSE(first.contains("readAt"));
  EXPECT_FALSE(first.contains("detail"));
  EXPECT_FALSE(first.contains("dedupeKey"));
  EXPECT_FALSE(list.json()["data"][1].contains("patientUuid"));  // raised without a patient
  EXPECT_FALSE(list.json()["data"][1].contains("patientName"));
  EXPECT_EQ(list.json()["data"][0]["patientName"], "");  // an empty name stays a text

  auto count = Call("GET", "/unread-count");
  ASSERT_EQ(count.status, 200);
  EXPECT_EQ(count.json()["message"], "Unread count retrieved successfully");
  EXPECT_EQ(Unread(), 3);

  // Reading the oldest moves it behind the unread ones.
  auto read = Call("POST", "/" + a + "/read");
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(read.json()["message"], "Notification marked read");
  EXPECT_EQ(read.json()["data"]["isRead"], true);
  std::string first_read_at = read.json()["data"]["readAt"];
  EXPECT_EQ(ListedUuids(), (std::vector<std::string>{c, b, a}));
  EXPECT_EQ(Unread(), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  auto again = Call("POST", "/" + a + "/read");
  ASSERT_EQ(again.status, 200);
  EXPECT_GT(again.json()["data"]["readAt"].get<std::string>(), first_read_at);

  auto all = Call("POST", "/read-all");
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(all.json()["message"], "All notifications marked read");
  EXPECT_EQ(all.json()["data"], true);
  EXPECT_EQ(Unread(), 0);
  // The count is a record: written at zero too.
  EXPECT_EQ(Call("GET", "/unread-count").json()["data"], (Json{{"count", 0}}));
  // Nothing left unread: still a success.
  EXPECT_EQ(Call("POST", "/read-all").json()["data"], true);

  auto dismissed = Call("DELETE", "/" + b);
  ASSERT_EQ(dismissed.status, 200) << dismissed.body;
  EXPECT_EQ(dismissed.json()["message"], "Notification dismissed");
  EXPECT_EQ(dismissed.json()["data"]["uuid"], b);
  EXPECT_EQ(ListedUuids(), (std::vector<std::string>{c, a}));

  // A dismissed row answers like a missing one, and its trigger stays raised.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/" + b + "/read"}, {"DELETE", "/" + b}}) {
    auto r = Call(method, path);
    EXPECT_EQ(r.status, 400) << method << " " << path;
    EXPECT_EQ(r.json(), (Json{{"success", false}, {"error", "not found"}}));
  }
  EXPECT_TRUE(Raise("k:b").empty());
}

TEST_F(NotificationRoutesTest, PathUuidIsCheckedAndAMissingRowIsBadRequest) {
  struct Case {
    std::string method, path, error;
  };
  std::string missing = NewUuidV7();
  for (const auto& tc : std::vector<Case>{
           {"POST", "/abc/read", "UUID must be a valid UUID"},
           {"DELETE", "/abc", "UUID must be a valid UUID"},
           {"POST", "/" + missing + "/read", "not found"},
           {"DELETE", "/" + missing, "not found"},
       }) {
    auto r = Call(tc.method, tc.path);
    EXPECT_EQ(r.status, 400) << tc.method << " " << tc.path;
    EXPECT_EQ(r.json(), (Json{{"success", false}, {"error", tc.error}})) << r.body;
  }
}

TEST_F(NotificationRoutesTest, EveryRoleIsServed) {
  Raise("k:one");
  for (const std::string role : {"admin", "manager", "doctor", "assistant"}) {
    Staff who = h_->Employee(role);
    EXPECT_EQ(Call("GET", "/list", who.token).status, 200) << role;
    EXPECT_EQ(Call("GET", "/unread-count", who.token).status, 200) << role;
  }
  EXPECT_EQ(h_->As("GET", "/api/v1/notifications/list", station_, "").status, 401);
}

TEST_F(NotificationRoutesTest, ListHoldsFiftyUnreadFirstWhileTheCountHoldsAll) {
  std::string read_one = Raise("k:read");
  ASSERT_EQ(Call("POST", "/" + read_one + "/read").status, 200);
  for (int i = 0; i < 52; ++i) {
    auto service = routes::notifications::NewNotificationService(h_->db().pool());
    ASSERT_TRUE(service.CreateIfNotExists({.Type = "lab_result_overdue",
                                           .Severity = "warning",
                                           .DedupeKey = "k:" + std::to_string(i)}));
  }
  auto listed = ListedUuids();
  EXPECT_EQ(listed.size(), 50u);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), read_one), 0);
  EXPECT_EQ(Unread(), 52);
}

}  // namespace
}  // namespace norvessa::testing

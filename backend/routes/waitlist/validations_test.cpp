// The waiting-list rule tables: a body and the first error it gives, or none; and the stored
// form of the values they check against a list.

#include "routes/waitlist/validations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/helpers/body_map.h"

namespace norvessa::routes::waitlist {
namespace {

// Well-formed, so a case that uses it fails, if at all, on the field it is about.
constexpr const char* kRuleUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
// A copy of the message in validations.cpp, which is private to that file; a change of wording has
// to be made in both.
constexpr const char* kVisitTypeError =
    "Visit type must be consultation, follow_up, procedure, vaccination, certificate or other";

// One row of a table: the JSON body to send and the message expected from the first rule that
// fails.
struct WaitlistRuleCase {
  const char* name;
  Json body;
  std::string error;  // empty: accepted
};

// Takes each body along the path of a real request: JSON text to record, record to body map, map
// to rules. Going through the record matters, because a key missing from the body then arrives as
// the member's default value.
template <class Request>
void RunWaitlistRuleCases(const validator::Rules& rules,
                          const std::vector<WaitlistRuleCase>& cases) {
  for (const auto& tc : cases) {
    // Adds the case name to a failure, which would otherwise point at the same line for every row.
    SCOPED_TRACE(tc.name);
    auto decoded = jsonrec::ParseJson<Request>(tc.body.dump());
    // A body that does not decode ends this function, so the rows after it are not run.
    ASSERT_TRUE(decoded) << decoded.error().message;
    Json map = helpers::BuildBodyMap(*decoded);
    auto st = validator::Validate(map, rules);
    // A passed validation is turned into an empty text, so accepted and refused cases share one
    // comparison.
    EXPECT_EQ(st ? std::string() : st.error().message, tc.error);
  }
}

TEST(WaitlistRules, Upsert) {
  const Json p = {{"patientUuid", kRuleUuid}};
  // Each call copies the minimal body and changes one key, so cases cannot affect one another and
  // the changed key is the sole cause of an error.
  auto with = [&](const char* key, Json value) {
    Json body = p;
    body[key] = std::move(value);
    return body;
  };
  // Edges worth keeping: month 13 is refused, 29 February is accepted because 2028 is a leap year,
  // a day followed by a time is refused, and 2001 characters is one over the limit for notes.
  RunWaitlistRuleCases<UpsertWaitlistRequest>(
      UpsertWaitlistRules(),
      {
          {"minimal", p, ""},
          {"bad uuid", with("uuid", "x"), "UUID must be a valid UUID"},
          {"patient not a uuid", {{"patientUuid", "abc"}}, "Patient UUID must be a valid UUID"},
          {"bad practitioner", with("practitionerUuid", "x"),
           "Practitioner UUID must be a valid UUID"},
          {"capital priority", with("priority", "URGENT"), ""},
          {"unknown priority", with("priority", "asap"),
           "Priority must be urgent, soon or routine"},
          {"unknown type", with("visitType", "surgery"), kVisitTypeError},
          {"capital period", with("preferredPeriod", " Morning "), ""},
          {"unknown period", with("preferredPeriod", "night"),
           "Preferred period must be any, morning or afternoon"},
          {"latest not a date", with("preferredTo", "2026-13-01"),
           "Latest date must be a valid date"},
          {"leap day", with("preferredFrom", "2028-02-29"), ""},
          {"date with a time", with("preferredFrom", "2026-03-01T10:00"),
           "Earliest date must be a valid date"},
          {"long notes", with("notes", std::string(2001, 'n')),
           "Notes must be at most 2000 characters"},
      });
}

TEST(WaitlistRules, Status) {
  // Missing and blank give different texts: without the key, Required answers with the key's name
  // ("uuid is required"), while "  " passes that step, is trimmed to nothing and gets the table's
  // own "Waitlist UUID is required".
  RunWaitlistRuleCases<SetWaitlistStatusRequest>(
      SetWaitlistStatusRules(),
      {
          {"contacted", {{"uuid", kRuleUuid}, {"status", "contacted"}}, ""},
          {"capitalised", {{"uuid", kRuleUuid}, {"status", " Contacted "}}, ""},
          {"no uuid", {{"status", "waiting"}}, "uuid is required"},
          {"blank uuid", {{"uuid", "  "}, {"status", "waiting"}}, "Waitlist UUID is required"},
          {"bad uuid",
           {{"uuid", "x"}, {"status", "waiting"}},
           "Waitlist UUID must be a valid UUID"},
          {"no status", {{"uuid", kRuleUuid}}, "status is required"},
          {"blank status", {{"uuid", kRuleUuid}, {"status", " "}}, "Status is required"},
          {"unknown status",
           {{"uuid", kRuleUuid}, {"status", "done"}},
           "Status must be waiting, contacted, scheduled or cancelled"},
      });
}

TEST(WaitlistRules, Schedule) {
  const Json base = {{"uuid", kRuleUuid}, {"scheduledAt", "2030-01-01T09:00:00Z"}};
  auto with = [&](const char* key, Json value) {
    Json body = base;
    body[key] = std::move(value);
    return body;
  };
  // 41 characters is one past the limit for the time. "Follow_Up" passes because the rule
  // lower-cases before it looks in the list.
  RunWaitlistRuleCases<ScheduleFromWaitlistRequest>(
      ScheduleFromWaitlistRules(),
      {
          {"minimal", base, ""},
          {"no time", {{"uuid", kRuleUuid}}, "scheduledAt is required"},
          {"blank time", with("scheduledAt", "  "), "A date and time is required"},
          {"long time", with("scheduledAt", std::string(41, '1')),
           "Scheduled time must be at most 40 characters"},
          {"bad practitioner", with("practitionerUuid", "x"),
           "Practitioner UUID must be a valid UUID"},
          {"capital type", with("visitType", "Follow_Up"), ""},
          {"unknown type", with("visitType", "surgery"), kVisitTypeError},
      });
}

// Calls the normalizers directly, without the rules, to pin down which fields change and which
// stay as sent.
TEST(WaitlistRules, ListedValuesTakeTheirCheckedForm) {
  UpsertWaitlistRequest upsert;
  upsert.priority = " URGENT ";
  upsert.visit_type = "Follow_Up";
  upsert.preferred_period = "Morning";
  upsert.preferred_from = " 2026-03-01 ";
  upsert.reason = "  Douleur  ";
  // Present but empty, which must survive as empty and not turn into absent.
  upsert.notes = "";
  NormalizeListedValues(upsert);
  EXPECT_EQ(upsert.priority, "urgent");
  EXPECT_EQ(upsert.visit_type, "follow_up");
  EXPECT_EQ(upsert.preferred_period, "morning");
  EXPECT_EQ(upsert.preferred_from, "2026-03-01");
  // Never set above, so the normalizer must not create a value for it.
  EXPECT_FALSE(upsert.preferred_to);
  EXPECT_EQ(upsert.reason, "  Douleur  ");  // free text keeps what was sent
  EXPECT_EQ(upsert.notes, "");

  // Filled by position, so the order of members in the record matters here: uuid, status, notes.
  SetWaitlistStatusRequest status{kRuleUuid, " Contacted ", std::nullopt};
  NormalizeListedValues(status);
  EXPECT_EQ(status.status, "contacted");
}

}  // namespace
}  // namespace norvessa::routes::waitlist

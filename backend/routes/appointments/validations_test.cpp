// The appointment rule tables: a body and the first error it gives, or none.

#include "routes/appointments/validations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/helpers/body_map.h"

namespace norvessa::routes::appointments {
namespace {

// Well formed, so a case that uses it can fail only on some other field.
constexpr const char* kUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

struct RuleCase {
  const char* name;
  Json body;
  std::string error;  // empty: accepted
};

// Sends each body through the request type before validating: JSON text, decoded request, body
// map, rules. The rules therefore see what the type makes of a missing field, not the raw body,
// and a body that does not decode fails the test before any rule runs.
template <class Request>
void RunRuleCases(const validator::Rules& rules, const std::vector<RuleCase>& cases) {
  for (const auto& tc : cases) {
    // Puts the case's name in the failure output, as all cases share the same assertions.
    SCOPED_TRACE(tc.name);
    auto decoded = jsonrec::ParseJson<Request>(tc.body.dump());
    // A failed assertion leaves this helper at once, so the remaining cases of the table are not
    // run.
    ASSERT_TRUE(decoded) << decoded.error().message;
    Json map = helpers::BuildBodyMap(*decoded);
    auto st = validator::Validate(map, rules);
    // A passing result is turned into an empty string to match the accepted cases. error() is read
    // only when there is one.
    EXPECT_EQ(st ? std::string() : st.error().message, tc.error);
  }
}

// An empty and a blank patient give different messages: "" is caught by the required check under
// the field's key, while "   " gets past it and is refused by IsNotEmpty after trimming. The long
// values are one character over their limits, 41 against 40 and 2001 against 2000.
TEST(AppointmentRules, Upsert) {
  RunRuleCases<UpsertAppointmentRequest>(
      UpsertAppointmentRules(),
      {
          {"minimal", {{"patientUuid", kUuid}}, ""},
          {"empty patient", {{"patientUuid", ""}}, "patientUuid is required"},
          {"blank patient", {{"patientUuid", "   "}}, "Patient is required"},
          {"patient not a uuid", {{"patientUuid", "abc"}}, "Patient UUID must be a valid UUID"},
          {"bad uuid", {{"uuid", "x"}, {"patientUuid", kUuid}}, "UUID must be a valid UUID"},
          {"bad practitioner",
           {{"patientUuid", kUuid}, {"practitionerUuid", "x"}},
           "Practitioner UUID must be a valid UUID"},
          {"long time",
           {{"patientUuid", kUuid}, {"scheduledAt", std::string(41, '1')}},
           "Scheduled time must be at most 40 characters"},
          {"capitalised type", {{"patientUuid", kUuid}, {"visitType", " Consultation "}}, ""},
          {"unknown type",
           {{"patientUuid", kUuid}, {"visitType", "surgery"}},
           "Visit type must be consultation, follow_up, procedure, vaccination, certificate or "
           "other"},
          {"long notes",
           {{"patientUuid", kUuid}, {"notes", std::string(2001, 'n')}},
           "Notes must be at most 2000 characters"},
          {"arrived false", {{"patientUuid", kUuid}, {"arrived", false}}, ""},
      });
}

// "ARRIVED" passes because the rule lower-cases it before the list check. A missing status is
// named by its key, a blank one by the rule's own text.
TEST(AppointmentRules, SetStatus) {
  RunRuleCases<SetAppointmentStatusRequest>(
      SetAppointmentStatusRules(),
      {
          {"capitals", {{"uuid", kUuid}, {"status", "ARRIVED"}}, ""},
          {"no uuid", {{"status", "done"}}, "uuid is required"},
          {"blank uuid", {{"uuid", "  "}, {"status", "done"}}, "Appointment UUID is required"},
          {"bad uuid",
           {{"uuid", "x"}, {"status", "done"}},
           "Appointment UUID must be a valid UUID"},
          {"no status", {{"uuid", kUuid}}, "status is required"},
          {"blank status", {{"uuid", kUuid}, {"status", " "}}, "Status is required"},
          {"unknown status",
           {{"uuid", kUuid}, {"status", "gone"}},
           "Status must be scheduled, arrived, in_consultation, done, no_show or cancelled"},
      });
}

// "x" serves as a time in the last two cases: the table checks only that the time is present and
// short enough, so the bad UUID is the first error found.
TEST(AppointmentRules, CheckSlot) {
  RunRuleCases<SlotCheckRequest>(
      CheckSlotRules(), {
                            {"minimal", {{"scheduledAt", "2025-01-01T09:00:00Z"}}, ""},
                            {"no time", Json::object(), "scheduledAt is required"},
                            {"blank time", {{"scheduledAt", "  "}}, "Scheduled time is required"},
                            {"bad practitioner",
                             {{"scheduledAt", "x"}, {"practitionerUuid", "x"}},
                             "Practitioner UUID must be a valid UUID"},
                            {"bad exclusion",
                             {{"scheduledAt", "x"}, {"excludeUuid", "x"}},
                             "Excluded UUID must be a valid UUID"},
                        });
}

TEST(AppointmentRules, ListedValuesAreStoredLowerCased) {
  UpsertAppointmentRequest upsert;
  // Spaces on both sides and mixed case, so the test fails if either trimming or lower-casing is
  // dropped.
  upsert.visit_type = " Follow_Up ";
  NormalizeListedValues(upsert);
  EXPECT_EQ(upsert.visit_type, "follow_up");
  // Filled by position, so the values must follow the order of the struct's members.
  SetAppointmentStatusRequest status{kUuid, " NO_SHOW", std::nullopt};
  NormalizeListedValues(status);
  EXPECT_EQ(status.status, "no_show");
}

}  // namespace
}  // namespace norvessa::routes::appointments

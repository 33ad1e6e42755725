// The resolution of placeholders: every key from a sample patient, practitioner, clinic and
// request, the single pass that leaves inserted values alone, the rest days, the date forms
// and the age in completed years on the local calendar.

#include "routes/documents/placeholders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/testing/scoped_tz.h"
#include "core/helpers/timestamps.h"

namespace norvessa::routes::documents {
namespace {

// The parsed time is cast to the duration of TimePoint, the type that the tests hand to FakeClock.
TimePoint PhAt(const char* instant) {
  auto t = helpers::ParseISOTimestamp(instant);
  EXPECT_TRUE(t) << instant;
  return std::chrono::time_point_cast<TimePoint::duration>(*t);
}

// One full set of sources. The values differ from field to field, so two entries swapped in the
// context show up as wrong text; only the issue date and the first rest day print alike. Title and
// specialty are both filled, which shows that the title is preferred.
struct Sample {
  models::Patient patient;
  models::Practitioner practitioner;
  PlaceholderValues values;
  CabinetDetails cabinet{"Cabinet El Amel", "12 rue Didouche, Alger"};

  Sample() {
    patient.FirstName = "Amina";
    patient.LastName = "Benali";
    patient.DateOfBirth = "1990-07-14";
    patient.Address = "5 cité des Oliviers";
    patient.NationalID = "109900123";
    practitioner.FullName = "Dr Karim Haddad";
    practitioner.Title = "Médecin généraliste";
    practitioner.Specialty = "Cardiologie";
    practitioner.OrdreNumber = "ORD-1234";
    values.motif = "fièvre";
    values.diagnosis = "angine";
    values.plan = "repos";
    values.rest_start_date = "2026-03-05";
    values.rest_end_date = "2026-03-09";
    values.referral_to = "Dr Saidi";
    values.referral_reason = "avis ORL";
    values.custom1 = "un";
    values.custom2 = "deux";
  }
  // The context is built again on each call, so a test can change a field of the sample and
  // resolve at once.
  std::string Resolve(std::string_view body, const Clock& clock,
                      std::string_view issue_date = "2026-03-05") const {
    return ResolvePlaceholders(
        body, buildPlaceholderContext(issue_date, patient, practitioner, values, cabinet, clock));
  }
};

TEST(DocumentPlaceholders, EachKeyResolvesFromItsSource) {
  // The age depends on the local calendar day, so the zone is fixed to keep the result the same on
  // every machine.
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  const FakeClock clock(PhAt("2026-03-05T09:00:00.000Z"));
  const Sample s;
  struct Case {
    const char* key;
    std::string want;
  };
  // The age is 35 because the birthday on 14 July has not come by 5 March: 2026 - 1990 = 36, less
  // 1. The rest runs from the 5th to the 9th with both ends counted, so 5 days.
  const std::vector<Case> cases = {
      {"[PATIENT_FIRST_NAME]", "Amina"},
      {"[PATIENT_LAST_NAME]", "Benali"},
      {"[PATIENT_DOB]", "14/07/1990"},
      {"[PATIENT_AGE]", "35"},
      {"[PATIENT_ADDRESS]", "5 cité des Oliviers"},
      {"[PATIENT_NATIONAL_ID]", "109900123"},
      {"[DATE]", "05/03/2026"},
      {"[DOCTOR_NAME]", "Dr Karim Haddad"},
      {"[DOCTOR_TITLE]", "Médecin généraliste"},
      {"[DOCTOR_ORDRE_NUMBER]", "ORD-1234"},
      {"[CABINET_NAME]", "Cabinet El Amel"},
      {"[CABINET_ADDRESS]", "12 rue Didouche, Alger"},
      {"[MOTIF]", "fièvre"},
      {"[DIAGNOSIS]", "angine"},
      {"[PLAN]", "repos"},
      {"[REST_START_DATE]", "05/03/2026"},
      {"[REST_END_DATE]", "09/03/2026"},
      {"[REST_DAYS]", "5"},
      {"[REFERRAL_TO]", "Dr Saidi"},
      {"[REFERRAL_REASON]", "avis ORL"},
      {"[CUSTOM_1]", "un"},
      {"[CUSTOM_2]", "deux"},
  };
  // A key added to the list without a case here fails at this line; the loop alone would not
  // notice it.
  ASSERT_EQ(cases.size(), helpers::kDocumentPlaceholderKeys.size());
  for (const auto& c : cases) {
    // The angle brackets show that the whole key is replaced, with no square bracket left over and
    // nothing around it lost.
    EXPECT_EQ(s.Resolve(std::string("<") + c.key + ">", clock), "<" + c.want + ">") << c.key;
  }

  // Missing sources print nothing; a blank title gives way to the specialty.
  Sample bare;
  bare.patient = {};
  bare.patient.FirstName = "Karim";
  bare.practitioner.Title = "  ";
  bare.values = {};
  bare.cabinet = {};
  // Nine keys stand between eight bars. Only the title has a source left, the specialty, so four
  // bars remain on each side of it. The age is empty because the patient has neither a stored age
  // nor a date of birth.
  EXPECT_EQ(bare.Resolve("[PATIENT_LAST_NAME]|[PATIENT_DOB]|[PATIENT_AGE]|[PATIENT_ADDRESS]|"
                         "[DOCTOR_TITLE]|[CABINET_NAME]|[MOTIF]|[REST_DAYS]|[CUSTOM_2]",
                         clock),
            "||||Cardiologie||||");
}

TEST(DocumentPlaceholders, OnePassLeavesInsertedValuesAndUnknownBracketsAlone) {
  const FakeClock clock(PhAt("2026-03-05T09:00:00.000Z"));
  Sample s;
  s.values.motif = "voir [DATE] et [PATIENT_FIRST_NAME]";
  // Followed by the "AN]" of the body, this value spells "[PLAN]" in the result, which a second
  // pass over the output would wrongly replace.
  s.values.plan = "[PL";
  EXPECT_EQ(s.Resolve("[MOTIF] / [DATE] / [Remarque] [NOTE_X] [[DATE]] [PLAN]AN]", clock),
            "voir [DATE] et [PATIENT_FIRST_NAME] / 05/03/2026 / [Remarque] [NOTE_X] [05/03/2026] "
            "[PLAN]");
  EXPECT_EQ(s.Resolve("", clock), "");
  // After a match the scan goes on right behind the key, so two keys with nothing between them
  // both resolve.
  EXPECT_EQ(s.Resolve("[DATE][DATE]", clock), "05/03/202605/03/2026");
}

TEST(DocumentPlaceholders, RestDaysCountBothEndsOfTwoCalendarDays) {
  struct Case {
    const char* name;
    std::optional<std::string> start;
    std::optional<std::string> end;
    std::string want;
  };
  // Over the month end the days are 27 and 28 February, then 1 and 2 March, so 4. The instant
  // gives no count although its day is readable, because both ends must be plain calendar days.
  const std::vector<Case> cases = {
      {"same day", "2026-03-05", "2026-03-05", "1"},
      {"over a month end", "2026-02-27", "2026-03-02", "4"},
      {"reversed", "2026-03-09", "2026-03-05", ""},
      {"an instant", "2026-03-05T08:00:00.000Z", "2026-03-09", ""},
      {"start missing", std::nullopt, "2026-03-09", ""},
      {"end missing", "2026-03-05", std::nullopt, ""},
      {"end empty", "2026-03-05", "", ""},
      {"a day that does not exist", "2026-02-30", "2026-03-02", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(restDays(c.start, c.end), c.want) << c.name;

  // The dates themselves still print when the count does not.
  const FakeClock clock(PhAt("2026-03-05T09:00:00.000Z"));
  Sample s;
  // Reversed on purpose: -4 + 1 = -3 is below 1, so the count is empty while both dates print.
  s.values.rest_start_date = "2026-03-09";
  s.values.rest_end_date = "2026-03-05";
  EXPECT_EQ(s.Resolve("[REST_START_DATE]-[REST_END_DATE]=[REST_DAYS]", clock),
            "09/03/2026-05/03/2026=");
  // An instant is a form that the date keys accept and the day count does not, so the start prints
  // and the count stays empty.
  s.values.rest_start_date = "2026-03-05T08:30:00.000Z";
  s.values.rest_end_date = "2026-03-06";
  EXPECT_EQ(s.Resolve("[REST_START_DATE]-[REST_END_DATE]=[REST_DAYS]", clock),
            "05/03/2026-06/03/2026=");
}

TEST(DocumentPlaceholders, DatesReadInTheFormsTheyAreSentIn) {
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  struct Case {
    const char* text;
    const char* want;
  };
  // The day is cut from the text, whatever its offset: 23:30 at -08:00 is already the 6th in UTC
  // and still prints the 5th. Texts that come back unchanged include a day that does not exist, an
  // hour of 25, a time without a zone and a day with a blank behind it.
  const std::vector<Case> cases = {
      {"", ""},
      {"2026-03-05", "05/03/2026"},
      {"2026-03-05T23:30:00.000Z", "05/03/2026"},  // 00:30 on the 6th in Algiers: not converted
      {"2026-03-05T23:30:00+05:00", "05/03/2026"},
      {"2026-03-05T23:30:00.123456-08:00", "05/03/2026"},
      {"2026-12-31T23:59:59Z", "31/12/2026"},
      {"2026-02-30", "2026-02-30"},
      {"05/03/2026", "05/03/2026"},
      {"le 5 mars", "le 5 mars"},
      {"2026-03-05T25:00:00Z", "2026-03-05T25:00:00Z"},
      {"2026-03-05T10:00:00", "2026-03-05T10:00:00"},
      {"2026-03-05 ", "2026-03-05 "},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDocumentDate(c.text), c.want) << c.text;
}

TEST(DocumentPlaceholders, TheAgeCountsCompletedYearsOnTheLocalCalendar) {
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  // 00:30 on 5 March 2026 in Algiers, still the 4th in UTC.
  const FakeClock clock(PhAt("2026-03-04T23:30:00.000Z"));
  struct Case {
    const char* name;
    std::optional<std::string> born;
    std::optional<std::int64_t> stored;
    std::string want;
  };
  // The case "birthday today" depends on the local day: counted from the UTC date, the 4th, it
  // would give 29 instead of 30. For the 6th of March the year is not complete, so 30 - 1 = 29. A
  // birth in the future gives 0 and not a negative age, and a date in another form gives no age at
  // all.
  const std::vector<Case> cases = {
      {"birthday tomorrow", "1996-03-06", std::nullopt, "29"},
      {"birthday today", "1996-03-05", std::nullopt, "30"},
      {"birthday yesterday", "1996-03-04", std::nullopt, "30"},
      {"born today", "2026-03-05", std::nullopt, "0"},
      {"born in the future", "2027-01-01", std::nullopt, "0"},
      {"the stored age wins", "1996-03-06", 41, "41"},
      {"a date in another form", "06/03/1996", std::nullopt, ""},
      {"neither", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    Sample s;
    // Both fields are overwritten in a fresh sample, so a case without a date of birth does not
    // fall back on the sample's own.
    s.patient.DateOfBirth = c.born;
    s.patient.Age = c.stored;
    EXPECT_EQ(s.Resolve("[PATIENT_AGE]", clock), c.want) << c.name;
  }
}

}  // namespace
}  // namespace norvessa::routes::documents

// The staff and catalogue wire records as text: key order and presence, what a record read
// without a key or with null gives, the JSON value members, and what the decoders refuse
// (the stations' answer check and the service's push check both decode with them).

#include <gtest/gtest.h>

#include "modules/sync/wire/conventions.h"
#include "modules/sync/wire/employees.h"
#include "modules/sync/wire/json_value.h"
#include "modules/sync/wire/practitioners.h"
#include "modules/sync/wire/records.h"
#include "modules/sync/wire/services.h"

namespace norvessa::sync::wire {
namespace {

// Compares the whole serialized text, so moving a field inside NV_JSON_FIELDS fails here just as
// adding or dropping one does. Fields left at their defaults matter too: a plain member must still
// show up, an unset optional must leave no key.
TEST(StaffRowsTest, KeysAreWrittenInOrderAndOptionalOnesOnlyWhenPresent) {
  EmployeeRow e;
  e.id = "e-1";
  e.employeeNumber = 19954;
  e.roleName = "doctor";
  e.username = "amina";
  e.fullName = "";  // always written, also when empty
  e.email = "";     // present and empty: written
  e.passwordHash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$a2V5";
  e.isActive = true;
  e.createdAt = "2026-03-01T10:00:00.000Z";
  e.updatedAt = "2026-03-01T10:00:00.001Z";
  EXPECT_EQ(
      jsonrec::ToJson(e).dump(),
      R"({"id":"e-1","employeeNumber":19954,"roleName":"doctor","username":"amina",)"
      R"("fullName":"","email":"","passwordHash":"$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$a2V5",)"
      R"("isActive":true,"createdAt":"2026-03-01T10:00:00.000Z",)"
      R"("updatedAt":"2026-03-01T10:00:00.001Z"})");

  ServiceRow s;
  s.id = "s-1";
  // A whole number put in a double member keeps its floating form in the text, hence 1500.0 below.
  // The unset metadata leaves no key, while slug, name and category appear as empty strings.
  s.price = 1500;
  s.specialtyIds = Json::parse(R"(["gp", "peds"])");
  s.deletedAt = "2026-03-02T00:00:00.000Z";
  EXPECT_EQ(jsonrec::ToJson(s).dump(),
            R"({"id":"s-1","slug":"","name":"","category":"","price":1500.0,)"
            R"("specialtyIds":["gp","peds"],"isActive":false,"isManual":false,"createdAt":"",)"
            R"("updatedAt":"","deletedAt":"2026-03-02T00:00:00.000Z"})");

  // Two optional texts side by side: notes holds "" and is written, payerReference holds nothing
  // and is left out.
  ConventionRow c;
  c.coverageValue = 80.5;
  c.notes = "";
  EXPECT_EQ(jsonrec::ToJson(c).dump(),
            R"({"id":"","name":"","payerType":"","coverageMode":"","coverageValue":80.5,)"
            R"("isActive":false,"notes":"","createdAt":"","updatedAt":""})");

  // Omission depends on whether the optional holds a value, not on what that value is, so a zero
  // must survive; the unset texts from specialty to bio all vanish.
  PractitionerRow p;
  p.yearsOfExperience = 0;  // present: written although zero
  p.isActive = true;
  EXPECT_EQ(jsonrec::ToJson(p).dump(),
            R"({"id":"","fullName":"","yearsOfExperience":0,"isActive":true,"createdAt":"",)"
            R"("updatedAt":""})");
}

// Reading is lenient about presence: only id and updatedAt of the plain members are given here,
// and the record still decodes.
TEST(StaffRowsTest, AbsentAlwaysKeysReadAsZeroAndNullOrAbsentOptionalsAsNull) {
  // futureKey is no member of EmployeeRow. It has to be skipped, whatever it nests, so that a
  // record carrying a newer key can still be read.
  auto e = jsonrec::FromJson<EmployeeRow>(Json::parse(
      R"({"id":"e-1","email":null,"phoneNumber":"","futureKey":{"a":[1]},"updatedAt":"x"})"));
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->employeeNumber, 0);
  EXPECT_EQ(e->username, "");
  EXPECT_FALSE(e->isActive);
  EXPECT_EQ(e->email, std::nullopt);
  // The empty text must not collapse into null, otherwise a column holding "" would come back as
  // NULL.
  EXPECT_EQ(e->phoneNumber, std::string());
  EXPECT_EQ(e->photoId, std::nullopt);

  // The object's keys are deliberately out of alphabetical order: the text must come back as b
  // then a, with only the spacing lost.
  auto s = jsonrec::FromJson<ServiceRow>(
      Json::parse(R"({"id":"s-1","metadata":null,"specialtyIds":{"b":1, "a":[true]}})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->metadata, std::nullopt);
  EXPECT_EQ(TextOfJsonValue(s->specialtyIds), R"({"b":1,"a":[true]})");
  EXPECT_EQ(s->price, std::nullopt);
}

// Runs each column text through JsonValueOfText and back through TextOfJsonValue, so the expected
// text is the compact form and not the original spelling.
TEST(StaffRowsTest, AJsonColumnTravelsAsItsValueOnlyWhenItHoldsJson) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> sent;  // the value written compactly; absent: no key
  };
  // A bare JSON string counts as a value as much as an array or object does. The last text is
  // well-formed JSON, 80 arrays deep, so it is the nesting limit and not the parser that turns it
  // away.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"(["gp", "cardio"])", R"(["gp","cardio"])"},
      {R"({"duration": 30})", R"({"duration":30})"},
      {"\"text\"", "\"text\""},
      {std::string(80, '[') + std::string(80, ']'), std::nullopt},  // would fail the batch
  };
  for (const auto& c : cases) {
    auto value = JsonValueOfText(c.text);
    EXPECT_EQ(TextOfJsonValue(value), c.sent) << c.text.value_or("NULL");
  }
}

// Reasons are compared word for word, including the field name and the expected type, so rewording
// a decoder message breaks these cases.
TEST(StaffRowsTest, TheDecodersRefuseAValueOfTheWrongType) {
  struct Case {
    // A plain function pointer lets decoders of different row types share one table.
    std::optional<std::string> (*problem)(const Json&);
    std::string record;
    std::string reason;  // empty: decodes
  };
  const std::vector<Case> cases = {
      {&DecodeAs<EmployeeRow>, R"({"id":"e","isActive":true,"employeeNumber":7})", ""},
      {&DecodeAs<EmployeeRow>, R"({"id":"e","isActive":"yes"})",
       R"(json: cannot decode string into field "isActive" of type bool)"},
      {&DecodeAs<EmployeeRow>, R"({"id":"e","employeeNumber":1.5})",
       R"(json: cannot decode number into field "employeeNumber" of type integer)"},
      {&DecodeAs<ServiceRow>, R"({"id":"s","price":"12"})",
       R"(json: cannot decode string into field "price" of type number)"},
      {&DecodeAs<ServiceRow>, R"({"id":"s","metadata":"any JSON is a value"})", ""},
      {&DecodeAs<ConventionRow>, R"({"id":"c","notes":7})",
       R"(json: cannot decode number into field "notes" of type string)"},
      {&DecodeAs<PractitionerRow>, R"({"id":"p","yearsOfExperience":"ten"})",
       R"(json: cannot decode string into field "yearsOfExperience" of type integer)"},
  };
  for (const auto& c : cases) {
    // A decoder returns nothing on success, which value_or turns into the empty reason of the
    // accepted cases.
    EXPECT_EQ(c.problem(Json::parse(c.record)).value_or(""), c.reason) << c.record;
  }
  // Having a decoder is not enough: the push key must also lead to it through its kind, or records
  // of that kind would go without this check.
  for (const char* key : {"employees", "services", "conventions", "practitioners"}) {
    EXPECT_NE(DecoderOf(*KindOfPushKey(key)), nullptr) << key;
  }
}

}  // namespace
}  // namespace norvessa::sync::wire

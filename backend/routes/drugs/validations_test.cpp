// The drug rule table: the first error of each body, and the stored form of listed values.

#include "routes/drugs/validations.h"

#include <gtest/gtest.h>

#include "core/helpers/body_map.h"

namespace norvessa::routes::drugs {
namespace {

std::string FirstError(const UpsertDrugRequest& request) {
  Json body = helpers::BuildBodyMap(request);
  auto st = validator::Validate(body, UpsertDrugRules());
  return st ? std::string() : st.error().message;
}

TEST(UpsertDrugRulesTest, FirstErrorOfEachBody) {
  const std::string long200(201, 'x');
  const std::string accented300 = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "é";  // 300 characters, 600 bytes
    return s;
  }();
  const struct {
    UpsertDrugRequest request;
    const char* error;
  } cases[] = {
      {{.brand = "Doliprane"}, ""},
      {{.brand = ""}, "brand is required"},
      {{.brand = "   "}, "A drug name is required"},
      {{.uuid = "nope", .brand = ""}, "UUID must be a valid UUID"},
      {{.uuid = "", .brand = "X"}, ""},
      {{.brand = long200}, "The drug name must be at most 200 characters"},
      {{.brand = "X", .dci = accented300}, ""},
      {{.brand = "X", .dci = accented300 + "e"}, "The molecule must be at most 300 characters"},
      {{.brand = "X", .list = "ii"}, "The list must be I, II or narcotic"},
      {{.brand = "X", .list = " narcotic "}, ""},
      {{.brand = "X", .kind = "Generic "}, ""},
      {{.brand = "X", .kind = "brand"}, "The kind must be generic, reference or biologic"},
      {{.brand = "X", .origin = "abroad"}, "The origin must be local or imported"},
      {{.brand = "X", .status = "Active"}, ""},
      {{.brand = "X", .status = "gone"}, "The status must be active, not_renewed or withdrawn"},
      {{.brand = "X", .code = std::string(31, '1')}, "The code must be at most 30 characters"},
      {{.brand = "X", .hospital = false, .retail = false}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstError(c.request), c.error) << c.request.brand;
}

TEST(UpsertDrugRulesTest, ListedValuesAreStoredAsChecked) {
  UpsertDrugRequest r{.brand = " Brand ", .list = " narcotic", .kind = " Generic",
                      .origin = "IMPORTED ", .laboratory = " Lab ", .status = " Not_Renewed"};
  NormalizeListedValues(r);
  EXPECT_EQ(r.list, "narcotic");
  EXPECT_EQ(r.kind, "generic");
  EXPECT_EQ(r.origin, "imported");
  EXPECT_EQ(r.status, "not_renewed");
  EXPECT_EQ(r.laboratory, " Lab ");  // free text keeps what was sent
  EXPECT_EQ(r.brand, " Brand ");
}

}  // namespace
}  // namespace norvessa::routes::drugs

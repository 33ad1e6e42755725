#include "modules/sync/convert.h"

#include <gtest/gtest.h>

namespace norvessa::sync {
namespace {

// Values from an independent version-5 implementation under the same namespace.
TEST(PractitionerDrugLinkIDTest, IsTheVersion5UUIDOfThePairUnderTheLinkNamespace) {
  EXPECT_EQ(PractitionerDrugLinkID("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
                                   "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c"),
            "a982b28c-96c3-5866-8502-b3092b246b85");
}

TEST(PractitionerDrugLinkIDTest, TheOrderOfThePairMatters) {
  const std::string a = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  const std::string b = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";
  EXPECT_NE(PractitionerDrugLinkID(a, b), PractitionerDrugLinkID(b, a));
  EXPECT_EQ(PractitionerDrugLinkID(a, b), PractitionerDrugLinkID(a, b));
}

}  // namespace
}  // namespace norvessa::sync

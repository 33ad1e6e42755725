/*
 * Builds body maps from small records and compares their serialized text, so the order of the keys
 * is checked along with their content: the expected texts list the keys in the order the fields
 * are declared. SaveRequest brings the different field kinds together, and the first test fills it
 * in three ways. The later tests vary how the request is handed over and check the number type
 * that a map holds.
 */
#include "core/helpers/body_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvessa::helpers {
namespace {

// Both fields are declared without the omit-empty form, so a key missing from the expected text
// shows the body map's own rule at work.
struct Contact {
  std::string name;
  std::string phone;
  NV_JSON_FIELDS(Contact, NV_FIELD("name", name), NV_FIELD("phone", phone))
};

// Embedded in SaveRequest, so its key is expected at the top level of the map, not under a key of
// its own.
struct UuidPart {
  std::optional<std::string> uuid;
  NV_JSON_FIELDS(UuidPart, NV_FIELD("uuid", uuid))
};

// Shaped like a request record of a domain: an embedded identity part, texts, numbers,
// flags, lists, a nested record and a field that is not part of the JSON form.
struct SaveRequest {
  UuidPart id_part;
  std::string first_name;
  std::optional<std::string> notes;
  std::int64_t age = 0;
  // Optional, to tell a given zero from an absent value; the map is expected to leave out both.
  std::optional<std::int64_t> weight;
  double fee = 0;
  bool active = false;
  // An absent flag is left out, but a given false must stay, unlike a given zero number.
  std::optional<bool> pregnant;
  std::vector<std::string> tags;
  std::optional<std::vector<Contact>> contacts;
  std::optional<Contact> guardian;
  std::map<std::string, std::string> extra;
  std::string internal_note;  // not declared: never part of the map
  NV_JSON_FIELDS(SaveRequest, NV_FIELD_EMBED(id_part), NV_FIELD("firstName", first_name),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD("age", age),
                 NV_FIELD("weight", weight), NV_FIELD("fee", fee), NV_FIELD("active", active),
                 NV_FIELD("pregnant", pregnant), NV_FIELD("tags", tags),
                 NV_FIELD("contacts", contacts), NV_FIELD("guardian", guardian),
                 NV_FIELD("extra", extra))
};

// The three records cover untouched defaults, a mix of given and empty values, and lists whose
// content vanishes entirely.
TEST(BuildBodyMap, ZeroValuesLookAbsentAndFlagsStay) {
  struct Case {
    const char* name;
    SaveRequest request;
    const char* want;
  };
  SaveRequest zero;
  zero.internal_note = "kept out";

  SaveRequest filled;
  filled.id_part.uuid = "0190a5e4-0000-7000-8000-000000000001";
  filled.first_name = "Amine";
  filled.notes = "";  // given but empty
  filled.age = 34;
  filled.weight = 0;  // given zero
  filled.fee = 1500.5;
  filled.active = true;
  filled.pregnant = false;
  // Empty entries are dropped inside a list too, so this is expected to become ["vip"].
  filled.tags = {"", "vip"};
  // The first contact has nothing left and disappears; the second keeps its name but loses the
  // empty phone, giving [{"name":"Sara"}].
  filled.contacts = std::vector<Contact>{{"", ""}, {"Sara", ""}};
  // The guardian is present but holds empty texts, so its key is expected to be missing
  // altogether.
  filled.guardian = Contact{};
  filled.extra = {{"a", ""}, {"b", "x"}};

  // Neither list is empty in the same way: one has no entries, the other has one entry that is
  // itself dropped. Both keys must go.
  SaveRequest empty_lists;
  empty_lists.contacts = std::vector<Contact>{};
  empty_lists.tags = {""};

  const Case cases[] = {
      {"zero record keeps only the flag", zero, R"({"active":false})"},
      {"filled record", filled,
       R"({"uuid":"0190a5e4-0000-7000-8000-000000000001","firstName":"Amine","age":34,)"
       R"("fee":1500.5,"active":true,"pregnant":false,"tags":["vip"],)"
       R"("contacts":[{"name":"Sara"}],"extra":{"b":"x"}})"},
      {"lists with nothing left", empty_lists, R"({"active":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildBodyMap(c.request).dump(), c.want) << c.name;
}

// The absent forms must come back as {} without being dereferenced, and the present forms must
// give the same map as the record itself.
TEST(BuildBodyMap, AbsentRequestsAndNonRecordsGiveEmptyMaps) {
  SaveRequest request;
  request.first_name = "Amine";
  SaveRequest* none = nullptr;
  const SaveRequest* some = &request;
  std::unique_ptr<SaveRequest> owned;

  EXPECT_EQ(BuildBodyMap(none).dump(), "{}");
  // A bare nullptr is not a pointer type to std::is_pointer, so it takes the non-record branch and
  // not the null check.
  EXPECT_EQ(BuildBodyMap(nullptr).dump(), "{}");
  EXPECT_EQ(BuildBodyMap(owned).dump(), "{}");
  EXPECT_EQ(BuildBodyMap(std::optional<SaveRequest>{}).dump(), "{}");
  EXPECT_EQ(BuildBodyMap(std::string("text")).dump(), "{}");
  EXPECT_EQ(BuildBodyMap(42).dump(), "{}");

  const std::string want = R"({"firstName":"Amine","active":false})";
  EXPECT_EQ(BuildBodyMap(some).dump(), want);
  EXPECT_EQ(BuildBodyMap(std::make_shared<SaveRequest>(request)).dump(), want);
  EXPECT_EQ(BuildBodyMap(std::optional<SaveRequest>(request)).dump(), want);
}

TEST(BuildBodyMap, IntegersAreSigned) {
  struct Sizes {
    std::uint32_t size = 0;
    NV_JSON_FIELDS(Sizes, NV_FIELD("size", size))
  };
  Json map = BuildBodyMap(Sizes{7});
  // Stops the test if the key is missing, since indexing a missing key below would add it with a
  // null value.
  ASSERT_TRUE(map.contains("size"));
  EXPECT_TRUE(map["size"].is_number_integer());
  // The integer check above also accepts unsigned numbers, so this line is the one that proves the
  // uint32_t 7 was stored as signed.
  EXPECT_FALSE(map["size"].is_number_unsigned());
}

}  // namespace
}  // namespace norvessa::helpers

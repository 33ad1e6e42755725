/*
 * Checks encoding, strict decoding and the body map on one record, Sample, that combines many
 * field kinds. The zero record's encoding is compared as dumped text, which also fixes the field
 * order, since Json keeps keys in insertion order. Decoding goes through ParseJson or FromJson and
 * checks either the values or the error's kind and field name. The body map is built from the same
 * record, so its treatment of zero values can be set against that of encoding.
 */
#include "core/base/json_record.h"

#include <gtest/gtest.h>

namespace norvessa {
namespace {

struct Inner {
  std::string name;
  int64_t count = 0;
  NV_JSON_FIELDS(Inner, NV_FIELD("name", name), NV_FIELD("count", count))
};

struct Common {
  std::string uuid;
  NV_JSON_FIELDS(Common, NV_FIELD("uuid", uuid))
};

// Plain and omit-empty fields stand side by side: note and maybe are both optionals, but an absent
// note is written as null and an absent maybe is left out. common is embedded, so its uuid appears
// at the top level with no "common" key.
struct Sample {
  Common common;
  std::string text;
  int32_t number = 0;
  double amount = 0;
  bool flag = false;
  std::optional<std::string> note;
  std::optional<int64_t> maybe;
  std::vector<std::string> tags;
  std::optional<std::vector<Inner>> items;
  Inner inner;
  std::optional<Inner> extra;
  std::string hint;
  std::map<std::string, int64_t> counts;
  uint32_t size = 0;
  NV_JSON_FIELDS(Sample, NV_FIELD_EMBED(common), NV_FIELD("text", text),
                 NV_FIELD("number", number), NV_FIELD("amount", amount), NV_FIELD("flag", flag),
                 NV_FIELD("note", note), NV_FIELD_OMITEMPTY("maybe", maybe),
                 NV_FIELD("tags", tags), NV_FIELD("items", items), NV_FIELD("inner", inner),
                 NV_FIELD_OMITEMPTY("extra", extra), NV_FIELD_OMITEMPTY("hint", hint),
                 NV_FIELD_OMITEMPTY("counts", counts), NV_FIELD("size", size))
};

TEST(JsonRecordEncode, ZeroRecordWritesPlainFieldsAndOmitsMarkedOnes) {
  Json j = jsonrec::ToJson(Sample{});
  EXPECT_EQ(j.dump(),
            R"({"uuid":"","text":"","number":0,"amount":0.0,"flag":false,"note":null,)"
            R"("tags":[],"items":null,"inner":{"name":"","count":0},"size":0})");
}

TEST(JsonRecordEncode, OmitEmptyKeepsPresentZeroOptionalsAndRecords) {
  Sample s;
  s.maybe = 0;  // a present optional is written even when it holds zero
  // Only the optional's presence counts here; the emptiness of what it holds matters just for
  // lists and maps.
  s.extra = Inner{};
  s.hint = "h";
  s.counts = {{"a", 1}};
  Json j = jsonrec::ToJson(s);
  EXPECT_EQ(j["maybe"], 0);
  EXPECT_EQ(j["extra"].dump(), R"({"name":"","count":0})");
  EXPECT_EQ(j["hint"], "h");
  EXPECT_EQ(j["counts"]["a"], 1);
  Json via_nlohmann = s;  // the adl_serializer path gives the same document
  EXPECT_EQ(via_nlohmann, j);
}

TEST(JsonRecordDecode, NullAbsentAndPresentValues) {
  // amount, flag, extra, hint and counts are not in the text and keep their zero or absent state;
  // the key "unknown" matches no field, so decoding does not look it up.
  auto r = jsonrec::ParseJson<Sample>(
      R"({"uuid":"u-1","text":null,"number":7,"note":null,"maybe":5,"tags":["a"],)"
      R"("items":[{"name":"x","count":2}],"inner":null,"unknown":true,"size":3})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->common.uuid, "u-1");
  EXPECT_EQ(r->text, "");  // null plain field -> zero value
  EXPECT_EQ(r->number, 7);
  EXPECT_FALSE(r->note.has_value());  // null optional -> absent
  EXPECT_EQ(r->maybe, 5);
  EXPECT_FALSE(r->extra.has_value());  // absent optional -> absent
  ASSERT_TRUE(r->items.has_value());
  EXPECT_EQ((*r->items)[0].count, 2);
  EXPECT_EQ(r->inner.name, "");
  EXPECT_EQ(r->size, 3u);

  auto empty_note = jsonrec::ParseJson<Sample>(R"({"note":""})");
  ASSERT_TRUE(empty_note);
  ASSERT_TRUE(empty_note->note.has_value());  // an empty text is a value, not absence
  EXPECT_EQ(*empty_note->note, "");
}

TEST(JsonRecordDecode, WrongTypesAreRefusedWithTheFieldName) {
  struct Case {
    const char* body;
    const char* field;
  };
  // The path grows as decoding descends: "items", then "items[0]", then "items[0].count".
  // 3000000000 is a JSON integer but exceeds the int32_t maximum of 2147483647; -1 is refused
  // because size is unsigned; 1.5 is refused rather than cut to 1.
  const Case cases[] = {
      {R"({"text":5})", "\"text\""},
      {R"({"number":"7"})", "\"number\""},
      {R"({"number":1.5})", "\"number\""},
      {R"({"number":3000000000})", "\"number\""},
      {R"({"size":-1})", "\"size\""},
      {R"({"flag":1})", "\"flag\""},
      {R"({"amount":"1"})", "\"amount\""},
      {R"({"tags":"a"})", "\"tags\""},
      {R"({"tags":[1]})", "\"tags[0]\""},
      {R"({"items":[{"count":"x"}]})", "\"items[0].count\""},
      {R"({"inner":[]})", "\"inner\""},
      {R"({"note":false})", "\"note\""},
      {R"([1,2])", "\"(root)\""},
  };
  for (const auto& c : cases) {
    auto r = jsonrec::ParseJson<Sample>(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().kind, ErrorKind::kInvalidInput);
    EXPECT_NE(r.error().message.find(c.field), std::string::npos)
        << c.body << " -> " << r.error().message;
  }
  auto bad = jsonrec::ParseJson<Sample>("{nope");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::kInvalidInput);
}

TEST(JsonRecordDecode, RoundTrip) {
  Sample s;
  s.common.uuid = "abc";
  s.text = "Élodie";
  s.number = -3;
  s.amount = 12.5;
  s.flag = true;
  s.note = "n";
  s.tags = {"x", "y"};
  s.items = std::vector<Inner>{{"a", 1}};
  s.inner = {"in", 9};
  // Above the int32_t maximum but within uint32_t, so the range check must use the field's own
  // type.
  s.size = 4000000000u;
  auto back = jsonrec::FromJson<Sample>(jsonrec::ToJson(s));
  ASSERT_TRUE(back);
  // The records define no operator==, so their encoded forms are compared.
  EXPECT_EQ(jsonrec::ToJson(*back), jsonrec::ToJson(s));
}

TEST(BodyMap, ZeroValuesLookAbsentFlagsStay) {
  Sample s;
  Json m = jsonrec::BodyMap(s);
  EXPECT_EQ(m.dump(), R"({"flag":false})");

  s.common.uuid = "u";
  s.number = -2;
  s.note = "";             // a given empty text converts to nothing
  s.maybe = 0;             // a reference to zero is zero
  s.tags = {"", "t"};      // empty elements are dropped
  // The list then has no elements left, so the items key vanishes too: {"", 0} gives an empty map,
  // and an empty map counts as absent.
  s.items = std::vector<Inner>{{"", 0}};  // an element that converts to nothing is dropped
  s.inner = {"n", 0};
  // An unsigned field, cast to int64_t on its way into the map.
  s.size = 7;
  m = jsonrec::BodyMap(s);
  EXPECT_EQ(m.dump(),
            R"({"uuid":"u","number":-2,"flag":false,"tags":["t"],"inner":{"name":"n"},"size":7})");
  EXPECT_TRUE(m["size"].is_number_integer());
  EXPECT_FALSE(m["size"].is_number_unsigned());  // every integer is signed
}

TEST(BodyMap, AbsentRecordGivesEmptyMap) {
  // A typed pointer is needed: from a bare nullptr the template could not deduce the record type.
  const Sample* none = nullptr;
  EXPECT_TRUE(jsonrec::BodyMap(none).empty());
  EXPECT_TRUE(jsonrec::BodyMap(std::optional<Sample>{}).empty());
}

}  // namespace
}  // namespace norvessa

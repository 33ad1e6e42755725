/*
 * Pins the JSON form of the shared records in both directions. The first test writes records and
 * compares the whole text, so key names, key order and omitted keys all count. The second reads
 * envelopes and checks both what is tolerated and how a wrong type is reported.
 */
#include <gtest/gtest.h>

#include "core/types/image.h"
#include "core/types/pagination.h"
#include "core/types/response.h"
#include "core/types/watermark.h"

namespace norvessa::types {
namespace {

TEST(SharedRecordsJson, KeysAndOmittedFields) {
  Image bare;
  bare.id = 3;
  bare.uuid = "u";
  bare.filename = "a.png";
  bare.created_at = "2025-01-31T08:05:09.120Z";
  bare.updated_at = "2025-01-31T08:05:09.120Z";
  Image full = bare;
  // Set but empty, so the key must appear; the watermark's text is a plain string, and there the
  // empty value is what drops the key.
  full.url = "";
  full.mime_type = "image/png";
  full.size = 0;  // a known size of zero bytes is still a size

  struct Case {
    const char* name;
    Json json;
    const char* want;
  };
  const Case cases[] = {
      {"image without optional parts", jsonrec::ToJson(bare),
       R"({"id":3,"uuid":"u","filename":"a.png","createdAt":"2025-01-31T08:05:09.120Z",)"
       R"("updatedAt":"2025-01-31T08:05:09.120Z"})"},
      {"image with present optional parts", jsonrec::ToJson(full),
       R"({"id":3,"uuid":"u","filename":"a.png","url":"","mimeType":"image/png","size":0,)"
       R"("createdAt":"2025-01-31T08:05:09.120Z","updatedAt":"2025-01-31T08:05:09.120Z"})"},
      {"watermark without text", jsonrec::ToJson(WatermarkConfig{}), R"({"visible":false})"},
      {"watermark with text", jsonrec::ToJson(WatermarkConfig{true, "COPY"}),
       R"({"visible":true,"text":"COPY"})"},
      {"pagination", jsonrec::ToJson(Pagination{2, 20, 41, 3, true}),
       R"({"page":2,"perPage":20,"total":41,"totalPages":3,"hasMore":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json.dump(), c.want) << c.name;
}

TEST(SharedRecordsJson, EnvelopeDecodesStrictly) {
  // The payload leaves out total, totalPages and hasMore, and the error is null: neither stops the
  // parse, and the null reads as an empty text.
  auto ok = jsonrec::ParseJson<APIResponse<Pagination>>(
      R"({"success":true,"message":"m","data":{"page":1,"perPage":20},"error":null})");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_TRUE(ok->success);
  EXPECT_EQ(ok->data.per_page, 20);
  EXPECT_EQ(ok->error, "");

  // A number sent as text is refused, not converted, and the message must name the full path to
  // the field.
  auto bad = jsonrec::ParseJson<APIResponseOmitData<Pagination>>(R"({"data":{"page":"1"}})");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("\"data.page\""), std::string::npos) << bad.error().message;
}

}  // namespace
}  // namespace norvessa::types

/*
 * Checks the response envelope builders, mostly through the JSON they produce. The first two tests
 * compare the exact dump, field order included, for the plain envelope and for the variant that
 * drops empty data. The other two check how a read error becomes a message and that Respond
 * changes nothing in the output. Station serves as the sample payload.
 */
#include "core/helpers/response.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvessa::helpers {
namespace {

// A payload whose zero value is still visible in JSON, as {"id":0,"name":""}; a failed envelope
// carries exactly that for T{}.
struct Station {
  std::int64_t id = 0;
  std::string name;
  NV_JSON_FIELDS(Station, NV_FIELD("id", id), NV_FIELD("name", name))
};

using StationList = std::optional<std::vector<Station>>;

// Data is written even on failure or when it is null, an empty list or 0, whereas the error field
// goes when there is no error text.
TEST(EnvelopeJson, PlainEnvelopeAlwaysWritesData) {
  struct Case {
    const char* name;
    Json json;
    const char* want;
  };
  // An absent list and an empty one stay distinct here: null against [].
  const Case cases[] = {
      {"fail without error omits error", jsonrec::ToJson(Fail<Station>("Could not save")),
       R"({"success":false,"message":"Could not save","data":{"id":0,"name":""}})"},
      {"fail with error", jsonrec::ToJson(Fail<Station>("Could not save", MakeError("disk full"))),
       R"({"success":false,"message":"Could not save","data":{"id":0,"name":""},)"
       R"("error":"disk full"})"},
      {"absent list is null", jsonrec::ToJson(Success(StationList{}, "ok")),
       R"({"success":true,"message":"ok","data":null})"},
      {"empty list", jsonrec::ToJson(Success(StationList{std::vector<Station>{}}, "ok")),
       R"({"success":true,"message":"ok","data":[]})"},
      {"zero count", jsonrec::ToJson(Success(std::int64_t{0}, "ok")),
       R"({"success":true,"message":"ok","data":0})"},
      {"invalid", jsonrec::ToJson(Invalid<Station>(MakeError("Name is required"))),
       R"({"success":false,"message":"Validation failed","data":{"id":0,"name":""},)"
       R"("error":"Name is required"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json.dump(), c.want) << c.name;
}

TEST(EnvelopeJson, OmitDataVariantLeavesOutOnlyEmptyPayloads) {
  struct Case {
    const char* name;
    Json json;
    const char* want;
  };
  // Each envelope is built plain and then converted, so the conversion is tested along with the
  // writing. A count of 0 leaves no data field, so a reader of this variant has to take a missing
  // count as 0.
  const types::APIResponseOmitData<std::int64_t> zero = Success(std::int64_t{0}, "ok");
  const types::APIResponseOmitData<std::int64_t> count = Success(std::int64_t{3}, "ok");
  const types::APIResponseOmitData<StationList> absent = Success(StationList{}, "ok");
  const types::APIResponseOmitData<StationList> empty =
      Success(StationList{std::vector<Station>{}}, "ok");
  const types::APIResponseOmitData<std::vector<Station>> empty_plain_list =
      Success(std::vector<Station>{}, "ok");
  // A plain record has no empty state, so its zero value is written; wrapped in an optional, the
  // absent record can be left out.
  const types::APIResponseOmitData<Station> failed = Fail<Station>("Not saved", MakeError("x"));
  const types::APIResponseOmitData<std::optional<Station>> no_record =
      Fail<std::optional<Station>>("Not saved");
  const Case cases[] = {
      {"zero number", jsonrec::ToJson(zero), R"({"success":true,"message":"ok"})"},
      {"number", jsonrec::ToJson(count), R"({"success":true,"message":"ok","data":3})"},
      {"absent list", jsonrec::ToJson(absent), R"({"success":true,"message":"ok"})"},
      {"empty list", jsonrec::ToJson(empty), R"({"success":true,"message":"ok"})"},
      {"empty plain list", jsonrec::ToJson(empty_plain_list), R"({"success":true,"message":"ok"})"},
      {"zero record is still written", jsonrec::ToJson(failed),
       R"({"success":false,"message":"Not saved","data":{"id":0,"name":""},"error":"x"})"},
      {"absent record", jsonrec::ToJson(no_record), R"({"success":false,"message":"Not saved"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json.dump(), c.want) << c.name;
}

TEST(NotFoundOrError, DecidesByTheErrorAlone) {
  struct Case {
    const char* name;
    Error error;
    const char* message;
    const char* error_text;
  };
  // Two layers of wrapping still count as no rows, while a message that contains the no-rows text
  // does not, so searching the text would fail the last case.
  const Case cases[] = {
      {"no rows", NoRowsError(), "Not found", "not found"},
      {"wrapped no rows", Wrap("get patient", Wrap("query", NoRowsError())), "Not found",
       "not found"},
      {"other failure", MakeError("database is locked", ErrorKind::kBusy), "Failed to load patient",
       "database is locked"},
      {"text that merely mentions no rows",
       MakeError(std::string("upstream said: ") + std::string(kNoRowsText)),
       "Failed to load patient", "upstream said: sql: no rows in result set"},
  };
  // The no-rows answer replaces both texts; the caller's message shows only for other failures.
  for (const auto& c : cases) {
    auto env = NotFoundOrError<Station>(c.error, "Failed to load patient");
    EXPECT_FALSE(env.success) << c.name;
    EXPECT_EQ(env.message, c.message) << c.name;
    EXPECT_EQ(env.error, c.error_text) << c.name;
  }
}

TEST(Respond, HandsBackTheServicesEnvelope) {
  auto env = Respond(Fail<Station>("Not saved", MakeError("x")));
  // The expected side is built afresh and compared as JSON, which covers all the written fields at
  // once.
  EXPECT_EQ(jsonrec::ToJson(env), jsonrec::ToJson(Fail<Station>("Not saved", MakeError("x"))));
}

}  // namespace
}  // namespace norvessa::helpers

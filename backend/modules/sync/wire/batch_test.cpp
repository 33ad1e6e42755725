#include "modules/sync/wire/batch.h"

#include <gtest/gtest.h>

namespace norvessa::sync::wire {
namespace {

const Kind& KindOf(std::string_view key) { return *KindOfPushKey(key); }

std::string Records(int n) {
  std::string list = "[";
  for (int i = 0; i < n; ++i) {
    if (i) list += ",";
    list += "{\"id\":\"p-" + std::to_string(i) + "\",\"updatedAt\":\"2026-03-01T12:00:00.000Z\"}";
  }
  return list + "]";
}

TEST(BatchRequestTest, AMalformedEnvelopeIsRefusedWithItsPlace) {
  struct Case {
    std::string body, error;
  };
  const std::string pre = "invalid batch request: ";
  const std::vector<Case> cases = {
      {"", pre + "body: not a JSON object"},
      {"[1]", pre + "body: not a JSON object"},
      {"{\"push\":", pre + "body: not a JSON object"},
      {std::string(65, '[') + std::string(65, ']'), pre + "body: nested deeper than 64 levels"},
      {"{\"push\":[]}", pre + "push: not an object"},
      {"{\"push\":{\"patients\":{}}}", pre + "push.patients: not a list"},
      {"{\"push\":{\"patients\":[{\"id\":\"a\"},7]}}", pre + "push.patients[1]: not an object"},
      {"{\"push\":{\"invoices\":" + Records(201) + "}}", pre + "push.invoices: more than 200 records"},
      {"{\"push\":{\"patients\":[{\"id\":\"a\"},{\"id\":\"b\"},{\"id\":\"a\"}]}}",
       pre + "push.patients[2]: id \"a\" given twice"},
      {"{\"pull\":7}", pre + "pull: not an object"},
      {"{\"pull\":{\"patients\":[]}}", pre + "pull.patients: not an object"},
      {"{\"pull\":{\"patients\":{}}}", pre + "pull.patients.since: missing"},
      {"{\"pull\":{\"patients\":{\"since\":5}}}", pre + "pull.patients.since: not a text"},
      {"{\"pull\":{\"patients\":{\"since\":\"soon\"}}}",
       pre + "pull.patients.since: invalid timestamp \"soon\""},
      {"{\"pull\":{\"patients\":{\"since\":\"2026-03-01\",\"limit\":-1}}}",
       pre + "pull.patients.limit: not a whole number of 0 or more"},
      {"{\"pull\":{\"patients\":{\"since\":\"2026-03-01\",\"limit\":2.5}}}",
       pre + "pull.patients.limit: not a whole number of 0 or more"},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeBatchRequest(c.body);
    ASSERT_FALSE(decoded) << c.body;
    EXPECT_EQ(decoded.error().message, c.error) << c.body;
    EXPECT_EQ(decoded.error().kind, ErrorKind::kInvalidInput);
  }
}

TEST(BatchRequestTest, AWellFormedRequestReadsBackAsWritten) {
  // Kinds a newer station may send are dropped; a string inside the record may hold brackets.
  auto decoded = DecodeBatchRequest(
      "{\"pull\":{\"invoices\":{\"since\":\"2026-03-01T12:00:00Z\",\"limit\":0},"
      "\"patients\":{\"since\":\"1970-01-01T00:00:00.000Z\",\"limit\":200},"
      "\"futureKind\":{\"since\":\"no\"}},"
      "\"push\":{\"patients\":[{\"id\":\"p-1\",\"notes\":\"[[[[\",\"updatedAt\":\"x\"}],"
      "\"futureKind\":7,\"syncDeletions\":" +
      Records(200) + "}}");
  ASSERT_TRUE(decoded) << decoded.error().message;
  const auto& r = *decoded;
  ASSERT_TRUE(r.push[IndexOf(KindOf("patients"))]);
  EXPECT_EQ((*r.push[IndexOf(KindOf("patients"))])[0].value("notes", ""), "[[[[");
  EXPECT_EQ(r.push[IndexOf(KindOf("syncDeletions"))]->size(), 200u);
  EXPECT_EQ(r.pull[IndexOf(KindOf("invoices"))],
            (PullCursorRequest{"2026-03-01T12:00:00Z", 0}));
  EXPECT_EQ(r.pull[IndexOf(KindOf("patients"))]->limit, 200);
  EXPECT_FALSE(r.pull[IndexOf(KindOf("appointments"))]);

  // Written again: both halves, kinds in place order, a zero limit left out.
  std::string written = EncodeBatchRequest(r);
  EXPECT_TRUE(written.starts_with("{\"push\":{\"patients\":")) << written;
  EXPECT_NE(written.find("\"pull\":{\"patients\":{\"since\":\"1970-01-01T00:00:00.000Z\","
                         "\"limit\":200},\"invoices\":{\"since\":\"2026-03-01T12:00:00Z\"}}"),
            std::string::npos)
      << written;
  EXPECT_EQ(*DecodeBatchRequest(written), r);
  EXPECT_EQ(EncodeBatchRequest(BatchSyncRequest{}), "{\"push\":{},\"pull\":{}}");
  EXPECT_TRUE(DecodeBatchRequest("{}")) << "both halves may be absent";
}

TEST(BatchResponseTest, PullRowsGoUnderTheKindsAnswerKey) {
  BatchSyncResponse r;
  r.push[IndexOf(KindOf("invoices"))] =
      PushKindResponse{{"i-1"}, {Json{{"id", "i-2"}}}, {{"i-3", "why"}}};
  r.pull[IndexOf(KindOf("patientAllergies"))] =
      PullKindResponse{{Json{{"id", "a-1"}}}, "2026-03-01T12:00:00.000Z"};
  r.pull[IndexOf(KindOf("practitioners"))] = PullKindResponse{{}, "2026-03-01T12:00:00.000Z"};
  Json written = Json::parse(EncodeBatchResponse(r));
  EXPECT_EQ(written["push"]["invoices"],
            Json::parse("{\"accepted\":[\"i-1\"],\"rejected\":[{\"id\":\"i-2\"}],"
                        "\"failed\":[{\"id\":\"i-3\",\"reason\":\"why\"}]}"));
  EXPECT_EQ(written["pull"]["patientAllergies"],
            Json::parse("{\"allergies\":[{\"id\":\"a-1\"}],"
                        "\"serverTime\":\"2026-03-01T12:00:00.000Z\"}"));
  EXPECT_EQ(written["pull"]["practitioners"]["practitioners"], Json::array());
}

TEST(PushedRecordTest, APassingRecordIsKeptCompactWithItsCanonicalTime) {
  Json record = Json::parse(
      "{ \"id\" : \"cs-1\", \"serviceId\": \"s\", \"createdAt\": \"2026-03-01T13:00:00+01:00\" }");
  auto checked = CheckPushedRecord(KindOf("conventionServices"), record);
  ASSERT_TRUE(checked) << checked.error().reason;
  EXPECT_EQ(checked->id, "cs-1");
  EXPECT_EQ(checked->time, "2026-03-01T12:00:00.000Z");
  EXPECT_EQ(checked->document,
            "{\"id\":\"cs-1\",\"serviceId\":\"s\",\"createdAt\":\"2026-03-01T13:00:00+01:00\"}");
  // An append-only kind is timed by its creation, not by a change.
  auto wrong_key = CheckPushedRecord(KindOf("patients"), record);
  ASSERT_FALSE(wrong_key);
  EXPECT_EQ(wrong_key.error(), (SyncRowFailure{"cs-1", "updatedAt: missing or not a text"}));
  // Characters, not bytes.
  Json arabic{{"id", std::string(200 / 2, 'x') + [] {
                 std::string s;
                 for (int i = 0; i < 100; ++i) s += "\xD8\xB3";  // one letter, two bytes
                 return s;
               }()},
              {"updatedAt", "2026-03-01T12:00:00.000Z"}};
  EXPECT_TRUE(CheckPushedRecord(KindOf("patients"), arabic));
}

TEST(PushedRecordTest, NestingIsCountedOutsideStrings) {
  EXPECT_TRUE(NestsWithin("[[[]]]", 3));
  EXPECT_FALSE(NestsWithin("[[[[]]]]", 3));
  EXPECT_TRUE(NestsWithin("[[\"[[[[\\\"[[[\"]]", 2));
}

}  // namespace
}  // namespace norvessa::sync::wire

namespace norvessa::sync::wire {
namespace {

// An answer whose patients pull and push hold `patients_pull` and `patients_push`.
std::string Answer(const std::string& patients_push, const std::string& patients_pull) {
  return "{\"push\":{\"patients\":" + patients_push + "},\"pull\":{\"patients\":" +
         patients_pull + "},\"future\":{\"x\":1}}";
}

const std::string kRow = "{\"id\":\"p-1\",\"updatedAt\":\"2026-03-01T12:00:00.000Z\"}";
const std::string kTime = "\"serverTime\":\"2026-03-01T12:00:00.000Z\"";
const std::string kPush = "{\"accepted\":[\"p-9\"],\"rejected\":[" + kRow + "],\"failed\":[]}";

BatchSyncRequest AskedPatients(std::int64_t limit) {
  BatchSyncRequest r;
  r.pull[IndexOf(*KindOfPushKey("patients"))] = PullCursorRequest{"1970-01-01", limit};
  return r;
}

TEST(BatchAnswerTest, AnAnswerIsCheckedWholeAndTheFirstFaultNamesItsPlace) {
  struct Case {
    std::string name, body, error;  // error empty: accepted
  };
  const std::string pre = "batch answer refused: ";
  const std::string pull = "{\"patients\":[" + kRow + "]," + kTime + "}";
  const std::vector<Case> cases = {
      {"well formed, unknown keys beside", Answer(kPush, pull), ""},
      {"lists and halves absent", "{\"push\":{\"patients\":{}},\"pull\":{}}", ""},
      {"not an object", "[]", pre + "body: not an object"},
      {"push not an object", "{\"push\":[]}", pre + "answer.push: not an object"},
      {"accepted not a list", Answer("{\"accepted\":\"p-1\"}", pull),
       pre + "push.patients.accepted: not a list"},
      {"accepted id empty", Answer("{\"accepted\":[\"\"]}", pull),
       pre + "push.patients.accepted[0]: empty id"},
      {"accepted id a number", Answer("{\"accepted\":[3]}", pull),
       pre + "push.patients.accepted[0]: not a text"},
      {"rejected without id", Answer("{\"rejected\":[{\"updatedAt\":\"2026-03-01\"}]}", pull),
       pre + "push.patients.rejected[0]: missing id"},
      {"rejected without time", Answer("{\"rejected\":[{\"id\":\"p\"}]}", pull),
       pre + "push.patients.rejected[0]: missing updatedAt"},
      {"rejected time not a time",
       Answer("{\"rejected\":[{\"id\":\"p\",\"updatedAt\":\"then\"}]}", pull),
       pre + "push.patients.rejected[0]: updatedAt: invalid timestamp \"then\""},
      {"failed without reason type", Answer("{\"failed\":[{\"id\":\"p\",\"reason\":1}]}", pull),
       pre + "push.patients.failed[0].reason: not a text"},
      {"failed without id", Answer("{\"failed\":[{\"reason\":\"r\"}]}", pull),
       pre + "push.patients.failed[0]: missing id"},
      {"pull rows under the push key of a renamed kind",
       "{\"pull\":{\"patientAllergies\":{\"patientAllergies\":7," + kTime + "}}}", ""},
      {"row not an object", Answer(kPush, "{\"patients\":[5]," + kTime + "}"),
       pre + "pull.patients.rows[0]: not an object"},
      {"row without id",
       Answer(kPush, "{\"patients\":[" + kRow + ",{\"updatedAt\":\"2026-03-01\"}]," + kTime + "}"),
       pre + "pull.patients.rows[1]: missing id"},
      {"row id twice", Answer(kPush, "{\"patients\":[" + kRow + "," + kRow + "]," + kTime + "}"),
       pre + "pull.patients.rows[1]: id given twice"},
      {"serverTime empty", Answer(kPush, "{\"patients\":[" + kRow + "],\"serverTime\":\"\"}"),
       pre + "pull.patients.serverTime: invalid timestamp \"\""},
      {"serverTime absent", Answer(kPush, "{\"patients\":[]}"),
       pre + "pull.patients.serverTime: invalid timestamp \"\""},
      {"serverTime a number", Answer(kPush, "{\"patients\":[],\"serverTime\":5}"),
       pre + "pull.patients.serverTime: not a text"},
      {"more rows than asked",
       Answer(kPush, "{\"patients\":[" + kRow + ",{\"id\":\"p-2\",\"updatedAt\":\"2026-03-01\"}," +
                         "{\"id\":\"p-3\",\"updatedAt\":\"2026-03-01\"}]," + kTime + "}"),
       pre + "pull.patients.rows: 3 rows where at most 2 were asked"},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeBatchResponse(c.body);
    Status checked = decoded ? CheckBatchAnswer(AskedPatients(2), *decoded)
                             : Status(std::unexpected(decoded.error()));
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().message;
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().message, c.error) << c.name;
    }
  }
  // The renamed kind's rows are looked for under its answer key only.
  auto renamed = DecodeBatchResponse(
      "{\"pull\":{\"patientAllergies\":{\"allergies\":[{\"id\":\"a\",\"updatedAt\":\"2026-03-01\"}]," +
      kTime + "}}}");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->pull[IndexOf(*KindOfPushKey("patientAllergies"))]->rows.size(), 1u);
  // Cut short, or not JSON: refused with the reader's own words.
  auto cut = DecodeBatchResponse(Answer(kPush, "{\"patients\":[").substr(0, 40));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().message.starts_with(pre)) << cut.error().message;
}

TEST(BatchAnswerTest, AnAnswerTheServiceWritesReadsBackTheSame) {
  BatchSyncResponse r;
  r.push[IndexOf(*KindOfPushKey("invoices"))] =
      PushKindResponse{{"i-1"}, {Json::parse(kRow)}, {{"i-3", "why"}}};
  r.pull[IndexOf(*KindOfPushKey("patientConventionEnrollments"))] =
      PullKindResponse{{Json::parse(kRow)}, "2026-03-01T12:00:00.000Z"};
  auto back = DecodeBatchResponse(EncodeBatchResponse(r));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, r);
  EXPECT_TRUE(CheckBatchAnswer(BatchSyncRequest{}, *back));
}

}  // namespace
}  // namespace norvessa::sync::wire

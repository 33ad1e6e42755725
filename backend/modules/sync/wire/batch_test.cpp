/*
 * Tests the batch envelope and the checks on single records. Request bodies go through
 * DecodeBatchRequest, and one decoded request is encoded and decoded again to show nothing is
 * lost. Answers are encoded and then parsed as JSON, so their keys are checked apart from any
 * decoder. Envelope decoding and CheckPushedRecord are tested separately because a bad record must
 * fail alone, while a malformed envelope refuses the whole batch. The two helpers look kinds up by
 * batch key and build record lists of a chosen length.
 */
#include "modules/sync/wire/batch.h"

#include <gtest/gtest.h>

namespace norvessa::sync::wire {
namespace {

// Dereferences the lookup unchecked, so `key` must be one the kind table knows.
const Kind& KindOf(std::string_view key) { return *KindOfPushKey(key); }

// A JSON list of n records with ids p-0 to p-(n-1). The ids are distinct, so a long list can trip
// the row limit but never the check for repeated ids; n of 0 gives "[]".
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
  // Places count from 0, and a repeated id is reported where it comes back: a, b, a fails at [2].
  // The 65 brackets form an array, yet the error expected is about depth, so nesting has to be
  // checked before the body's type. Cut-off JSON gets the same message as a body of the wrong
  // type.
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
    // Stops the test here if a body is accepted, since the lines below read an error that would
    // not exist.
    ASSERT_FALSE(decoded) << c.body;
    EXPECT_EQ(decoded.error().message, c.error) << c.body;
    EXPECT_EQ(decoded.error().kind, ErrorKind::kInvalidInput);
  }
}

// The unknown kind carries contents that would be refused under a known key (a 7, a `since` of
// "no"), so its key must be dropped before its value is looked at. The patient's `updatedAt` of
// "x" passes because the envelope does not judge records. The 200 deletions sit exactly on the row
// limit.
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
  // The cursor keeps the text it came with, without added milliseconds, and a written limit of 0
  // reads the same as none.
  EXPECT_EQ(r.pull[IndexOf(KindOf("invoices"))],
            (PullCursorRequest{"2026-03-01T12:00:00Z", 0}));
  EXPECT_EQ(r.pull[IndexOf(KindOf("patients"))]->limit, 200);
  // A kind not asked for is absent, which differs from one present with default values.
  EXPECT_FALSE(r.pull[IndexOf(KindOf("appointments"))]);

  // Written again: both halves, kinds in place order, a zero limit left out.
  std::string written = EncodeBatchRequest(r);
  EXPECT_TRUE(written.starts_with("{\"push\":{\"patients\":")) << written;
  // Invoices came first in the body read above; patients come first here because order follows the
  // kind's place.
  EXPECT_NE(written.find("\"pull\":{\"patients\":{\"since\":\"1970-01-01T00:00:00.000Z\","
                         "\"limit\":200},\"invoices\":{\"since\":\"2026-03-01T12:00:00Z\"}}"),
            std::string::npos)
      << written;
  // Holds although the limit of 0 was left out, since a missing limit decodes to 0.
  EXPECT_EQ(*DecodeBatchRequest(written), r);
  EXPECT_EQ(EncodeBatchRequest(BatchSyncRequest{}), "{\"push\":{},\"pull\":{}}");
  EXPECT_TRUE(DecodeBatchRequest("{}")) << "both halves may be absent";
}

TEST(BatchResponseTest, PullRowsGoUnderTheKindsAnswerKey) {
  BatchSyncResponse r;
  r.push[IndexOf(KindOf("invoices"))] =
      PushKindResponse{{"i-1"}, {Json{{"id", "i-2"}}}, {{"i-3", "why"}}};
  // This kind's batch key and rows key differ: patientAllergies outside, allergies inside.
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
  // An empty page still writes its list; a missing key would read as null here and fail the
  // comparison.
  EXPECT_EQ(written["pull"]["practitioners"]["practitioners"], Json::array());
}

TEST(PushedRecordTest, APassingRecordIsKeptCompactWithItsCanonicalTime) {
  Json record = Json::parse(
      "{ \"id\" : \"cs-1\", \"serviceId\": \"s\", \"createdAt\": \"2026-03-01T13:00:00+01:00\" }");
  auto checked = CheckPushedRecord(KindOf("conventionServices"), record);
  ASSERT_TRUE(checked) << checked.error().reason;
  EXPECT_EQ(checked->id, "cs-1");
  // 13:00 at +01:00 is 12:00 UTC. Only `time` is converted; the document below keeps the instant
  // as sent.
  EXPECT_EQ(checked->time, "2026-03-01T12:00:00.000Z");
  EXPECT_EQ(checked->document,
            "{\"id\":\"cs-1\",\"serviceId\":\"s\",\"createdAt\":\"2026-03-01T13:00:00+01:00\"}");
  // An append-only kind is timed by its creation, not by a change.
  auto wrong_key = CheckPushedRecord(KindOf("patients"), record);
  // The refusal still carries the record's id, so the sender can tell which record failed.
  ASSERT_FALSE(wrong_key);
  EXPECT_EQ(wrong_key.error(), (SyncRowFailure{"cs-1", "updatedAt: missing or not a text"}));
  // Characters, not bytes.
  Json arabic{{"id", std::string(200 / 2, 'x') + [] {
                 std::string s;
                 for (int i = 0; i < 100; ++i) s += "\xD8\xB3";  // one letter, two bytes
                 return s;
               }()},
              {"updatedAt", "2026-03-01T12:00:00.000Z"}};
  // 100 one-byte and 100 two-byte characters make 200 characters in 300 bytes, so a limit counted
  // in bytes would refuse this id.
  EXPECT_TRUE(CheckPushedRecord(KindOf("patients"), arabic));
}

TEST(PushedRecordTest, NestingIsCountedOutsideStrings) {
  EXPECT_TRUE(NestsWithin("[[[]]]", 3));
  EXPECT_FALSE(NestsWithin("[[[[]]]]", 3));
  // The real depth is 2. The escaped quote does not end the string, so the brackets after it must
  // stay uncounted too.
  EXPECT_TRUE(NestsWithin("[[\"[[[[\\\"[[[\"]]", 2));
}

}  // namespace
}  // namespace norvessa::sync::wire

/*
 * Tests the DNS codec in both directions. Messages built as values must survive encoding and
 * decoding unchanged, while packets written out byte by byte cover pointers and damage that a
 * round trip would not show. Header, Record and Cat assemble those packets. The header takes 12
 * bytes, so the first name starts at offset 12, which the hand-written pointers rely on. Refused
 * input must come back as an invalid input error, and for decoding the reason is matched by a part
 * of its text.
 */
#include "modules/network/mdns/dns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvessa::network::mdns {
namespace {

using Bytes = std::vector<uint8_t>;

// Fields not set here keep their defaults, and the decoder has to produce the same ones for a
// round trip to compare equal.
ResourceRecord Ptr(std::string name, std::string target) {
  ResourceRecord rr;
  rr.name = std::move(name);
  rr.type = kTypePtr;
  rr.ttl = 4500;
  rr.ptr = std::move(target);
  return rr;
}

// Its names overlap heavily, which serves the compression test as well as the round trip: "local"
// ends seven names, counting the PTR and SRV targets.
Message Announcement() {
  Message m;
  m.flags = kFlagResponse | kFlagAuthoritative;
  m.answers.push_back(Ptr("_http._tcp.local", "Norvessa Server (0123abcd)._http._tcp.local"));
  ResourceRecord srv;
  srv.name = "Norvessa Server (0123abcd)._http._tcp.local";
  srv.type = kTypeSrv;
  srv.cache_flush = true;
  srv.ttl = 120;
  // Priority, weight, port and target, in the order SRV data has on the wire.
  srv.srv = {0, 0, 14678, "norvessa-0123abcd.local"};
  m.additionals.push_back(srv);
  ResourceRecord txt;
  txt.name = srv.name;
  txt.type = kTypeTxt;
  txt.ttl = 4500;
  txt.txt = {"server_id=0123abcd0123abcd0123abcd0123abcd", "version=1.0.17"};
  m.additionals.push_back(txt);
  ResourceRecord a;
  a.name = "norvessa-0123abcd.local";
  a.type = kTypeA;
  a.cache_flush = true;
  a.ttl = 120;
  a.a = {10, 231, 0, 1};
  m.additionals.push_back(a);
  ResourceRecord aaaa;  // a type the codec does not interpret travels as raw bytes
  aaaa.name = a.name;
  aaaa.type = kTypeAaaa;
  aaaa.ttl = 120;
  aaaa.raw = Bytes(16, 0xfe);
  m.additionals.push_back(aaaa);
  return m;
}

TEST(DnsCodec, RoundTripsEveryRecordKind) {
  Message q;
  q.id = 0x1234;
  // The last member is true here and false in the next question, so the round trip covers both
  // states of the flag.
  q.questions.push_back({"_http._tcp.local", kTypePtr, kClassIn, true});
  q.questions.push_back({"host.local", kTypeA, kClassIn, false});
  q.answers.push_back(Ptr("_http._tcp.local", "x._http._tcp.local"));

  for (const Message& m : {Announcement(), q}) {
    auto bytes = EncodeMessage(m);
    ASSERT_TRUE(bytes) << bytes.error().message;
    auto back = DecodeMessage(*bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, m);
  }
}

TEST(DnsCodec, EmptyTxtIsWrittenAsOneEmptyString) {
  Message m;
  ResourceRecord txt;
  txt.name = "a.local";
  txt.type = kTypeTxt;
  m.answers.push_back(txt);
  auto bytes = EncodeMessage(m);
  ASSERT_TRUE(bytes);
  // rdlength 1, then the single zero-length string
  ASSERT_GE(bytes->size(), 3u);
  // The record is the last thing in the packet, so its length and data are the final three bytes.
  EXPECT_EQ((Bytes{bytes->end() - 3, bytes->end()}), (Bytes{0, 1, 0}));
  auto back = DecodeMessage(*bytes);
  ASSERT_TRUE(back);
  // The empty string that was written must read back as no strings at all, or the record would not
  // survive a round trip.
  EXPECT_TRUE(back->answers[0].txt.empty());
}

TEST(DnsCodec, CompressesRepeatedSuffixes) {
  Message m = Announcement();
  auto bytes = EncodeMessage(m);
  ASSERT_TRUE(bytes);
  std::string text(bytes->begin(), bytes->end());
  // Each name's labels are written once; later names point at them.
  auto count = [&](std::string_view needle) {
    size_t n = 0;
    // Searching the whole packet also covers names inside record data, such as the SRV target.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("_http"), 1u);
  EXPECT_EQ(count("local"), 1u);
  EXPECT_EQ(count("Norvessa Server"), 1u);
  EXPECT_EQ(count("norvessa-0123abcd"), 1u);
}

TEST(DnsCodec, DecodesPointersIntoEarlierNames) {
  // header, one question "a.local" PTR, one answer named by a pointer to offset 12 whose
  // PTR data is "b" + pointer to "local" (offset 14).
  Bytes p = {0, 0,  0x84, 0, 0,    1,  0, 1,  0, 0, 0, 0, 1, 'a', 5, 'l', 'o', 'c', 'a',  'l', 0,
             0, 12, 0,    1, 0xC0, 12, 0, 12, 0, 1, 0, 0, 0, 10,  0, 4,   1,   'b', 0xC0, 14};
  auto m = DecodeMessage(p);
  ASSERT_TRUE(m) << m.error().message;
  ASSERT_EQ(m->answers.size(), 1u);
  EXPECT_EQ(m->answers[0].name, "a.local");
  // The data is the label "b", then a pointer. The two top bits of 0xC0 mark the pointer and the
  // remaining 14 bits give offset 14, where "local" and the root label follow.
  EXPECT_EQ(m->answers[0].ptr, "b.local");
  EXPECT_EQ(m->answers[0].ttl, 10u);
}

TEST(DnsCodec, LabelsKeepDotsAndBackslashes) {
  Message m;
  // In a name's text a backslash keeps the next character inside the label. After C++ unescaping,
  // the first label holds an escaped dot and an escaped backslash; taken as a separator, that dot
  // would make five labels instead of four.
  m.answers.push_back(Ptr("_http._tcp.local", "Dr\\. Smith\\\\2._http._tcp.local"));
  auto bytes = EncodeMessage(m);
  ASSERT_TRUE(bytes);
  auto back = DecodeMessage(*bytes);
  ASSERT_TRUE(back);
  std::vector<std::string> labels;
  ASSERT_TRUE(SplitName(back->answers[0].ptr, labels));
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[0], "Dr. Smith\\2");
}

TEST(DnsCodec, CompressionTellsApartLabelsThatHoldZeroBytes) {
  // "\0\0\0\0" and "\0" + "\0\0" are different names, though their bytes run alike.
  Message m;
  // Built with a count because a string literal would end at its first zero byte. Joined with zero
  // bytes as separators, both suffixes would be four zeros (1 + 1 + 2 in the second), and the
  // second name would wrongly point at the first.
  m.questions.push_back({std::string("x.") + std::string(4, '\0'), kTypeA, kClassIn, false});
  m.questions.push_back({std::string("y.") + std::string(1, '\0') + "." + std::string(2, '\0'),
                         kTypeA, kClassIn, false});
  auto bytes = EncodeMessage(m);
  ASSERT_TRUE(bytes);
  auto back = DecodeMessage(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
}

TEST(DnsCodec, EncoderRefusesUnwritableNames) {
  std::string long_name;
  // Each label is within the limit of 63, so only the total is at fault: five times 61 bytes, 6
  // for "local" and 1 for the root make 312.
  for (int i = 0; i < 5; ++i) long_name += std::string(60, 'x') + ".";
  long_name += "local";
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      {"empty label", "a..local"},
      {"label over 63 bytes", std::string(64, 'x') + ".local"},
      {"name over 255 bytes", long_name},
      {"dangling backslash", "a\\"},
  };
  for (const auto& c : cases) {
    Message m;
    m.questions.push_back({c.name, kTypeA, kClassIn, false});
    auto bytes = EncodeMessage(m);
    EXPECT_FALSE(bytes) << c.what;
    // The expectation above lets the test run on, so the error is read only if there is one.
    if (!bytes) {
      EXPECT_EQ(bytes.error().kind, ErrorKind::kInvalidInput) << c.what;
    }
  }
}

TEST(DnsCodec, NamesCompareWithoutCase) {
  EXPECT_TRUE(NameEquals("Norvessa-01.LOCAL", "norvessa-01.local"));
  EXPECT_FALSE(NameEquals("a.local", "b.local"));
  // A name that is merely the beginning of another is not equal to it.
  EXPECT_FALSE(NameEquals("a.local", "a.local.x"));
}

// Twelve bytes: ID 0, the response and authoritative flags, then the question and answer counts
// with the high byte first. The other two counts stay 0.
Bytes Header(uint16_t qd, uint16_t an) {
  return {0,
          0,
          0x84,
          0,
          static_cast<uint8_t>(qd >> 8),
          static_cast<uint8_t>(qd),
          static_cast<uint8_t>(an >> 8),
          static_cast<uint8_t>(an),
          0,
          0,
          0,
          0};
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A record named "a" (no compression) of `type` with the given rdata.
Bytes Record(uint16_t type, const Bytes& rdata) {
  // Class 1, a TTL of 10 and a length that always matches rdata. Cases that need a wrong length
  // write the record by hand.
  Bytes r = {1,
             'a',
             0,
             static_cast<uint8_t>(type >> 8),
             static_cast<uint8_t>(type),
             0,
             1,
             0,
             0,
             0,
             10,
             static_cast<uint8_t>(rdata.size() >> 8),
             static_cast<uint8_t>(rdata.size())};
  return Cat(r, rdata);
}

TEST(DnsCodec, RefusesMalformedPackets) {
  struct Case {
    const char* what;
    Bytes packet;
    const char* why;
  };
  // Five labels of 60 bytes take 305 bytes with their length bytes, so each label is legal and
  // only the whole name is too long.
  Bytes long_name = Header(1, 0);
  for (int i = 0; i < 5; ++i) {
    long_name.push_back(60);
    long_name.insert(long_name.end(), 60, 'x');
  }
  long_name.insert(long_name.end(), {0, 0, 1, 0, 1});
  // A chain of pointers each leading to the one before it: finite, but longer than any
  // honest name. The chain sits in the data of an unknown record; the next record's name
  // starts at its end.
  Bytes many_hops =
      Cat(Header(1, 2), {1, 'a', 0, 0, 1, 0, 1, 0xC0, 12, 0, 99, 0, 1, 0, 0, 0, 10, 0x01, 0x90});
  // This is 31: the header's 12 bytes, a question of 7 and a record head of 12. The record's
  // length, 0x0190, is 400, room for 200 pointers of two bytes.
  const size_t chain_start = many_hops.size();
  for (size_t i = 0; i < 200; ++i) {
    // The first pointer leads to the question's name at 12, the second to 31, the third to 33.
    // Each one points backwards, so only the limit on the number of pointers can stop the chain.
    const size_t target = i == 0 ? 12 : chain_start + 2 * (i - 1);
    many_hops.push_back(static_cast<uint8_t>(0xC0 | (target >> 8)));
    many_hops.push_back(static_cast<uint8_t>(target));
  }
  // The last pointer sits at 31 + 398 = 429, or 0x01AD, so the pointer to it is written as 0xC1
  // 0xAD.
  const size_t last = chain_start + 2 * 199;
  many_hops = Cat(many_hops, {static_cast<uint8_t>(0xC0 | (last >> 8)), static_cast<uint8_t>(last),
                              0, 1, 0, 1, 0, 0, 0, 10, 0, 4, 1, 2, 3, 4});
  // In the loop through a label, the pointer at 14 leads to 12, where its own name began; that is
  // earlier in the packet but is still refused. In the PTR name past its data, the closing zero
  // comes from the bytes after the record: the name takes 3 bytes where the record has 2. The
  // oversized packet is 12 bytes over the limit.
  const Case cases[] = {
      {"empty", {}, "shorter than a DNS header"},
      {"short header", {0, 0, 0, 0, 0}, "shorter than a DNS header"},
      {"question count without questions", Header(1, 0), "counts exceed the packet"},
      {"answer count beyond the packet", Header(0, 0xFFFF), "counts exceed the packet"},
      {"truncated label", Cat(Header(1, 0), {9, 'a', 'b', 'c', 'd', 'e'}), "label runs past"},
      {"missing root label", Cat(Header(1, 0), {3, 'a', 'b', 'c', 2, 'd', 'e'}), "name runs past"},
      {"truncated question class", Cat(Header(1, 0), {1, 'a', 0, 0, 1}), "question runs past"},
      {"pointer to itself", Cat(Header(1, 0), {0xC0, 12, 0, 1, 0, 1}), "does not point backwards"},
      {"pointer forwards", Cat(Header(1, 0), {0xC0, 14, 0, 1, 0, 1, 1, 'a', 0}),
       "does not point backwards"},
      {"pointer loop through a label", Cat(Header(1, 0), {1, 'a', 0xC0, 12, 0, 1, 0, 1}),
       "does not point backwards"},
      {"truncated pointer", Cat(Header(1, 0), {1, 'a', 1, 'b', 0xC0}), "pointer runs past"},
      {"reserved label type", Cat(Header(1, 0), {0x40, 0, 0, 1, 0, 1}), "unsupported label type"},
      {"name over 255 bytes", long_name, "longer than 255 bytes"},
      {"A data of 3 bytes", Cat(Header(0, 1), Record(kTypeA, {1, 2, 3})), "not 4 bytes"},
      {"rdlength past the end",
       Cat(Header(0, 1), Bytes{1, 'a', 0, 0, 1, 0, 1, 0, 0, 0, 10, 0, 9, 1}),
       "record data runs past"},
      {"truncated record header", Cat(Header(0, 1), Bytes{1, 'a', 0, 0, 1, 0, 1, 0, 0, 0, 10}),
       "record runs past"},
      {"SRV data of 6 bytes", Cat(Header(0, 1), Record(kTypeSrv, {0, 0, 0, 0, 0, 80})),
       "shorter than 7"},
      {"SRV target past the packet", Cat(Header(0, 1), Record(kTypeSrv, {0, 0, 0, 0, 0, 80, 1})),
       "label runs past"},
      {"PTR data longer than its name", Cat(Header(0, 1), Record(kTypePtr, {1, 'b', 0, 7})),
       "does not fill"},
      {"PTR name past its data", Cat(Cat(Header(0, 1), Record(kTypePtr, {1, 'b'})), {0, 0, 0}),
       "does not fill"},
      {"TXT string past its record", Cat(Header(0, 1), Record(kTypeTxt, {3, 'a', 'b'})),
       "TXT string runs past"},
      {"oversized packet", Cat(Header(0, 0), Bytes(kMaxMessageSize, 0)), "longer than 9000"},
      {"pointer chain", many_hops, "too many compression pointers"},
  };
  for (const auto& c : cases) {
    auto m = DecodeMessage(c.packet);
    // Fatal, because the checks below read the error and there is none if decoding succeeded.
    ASSERT_FALSE(m) << c.what;
    EXPECT_EQ(m.error().kind, ErrorKind::kInvalidInput) << c.what;
    EXPECT_TRUE(m.error().message.starts_with("malformed DNS message: ")) << c.what;
    EXPECT_NE(m.error().message.find(c.why), std::string::npos)
        << c.what << ": " << m.error().message;
  }
}

TEST(DnsCodec, AcceptsHonestEdgeForms) {
  // A TXT record with no bytes at all, unknown types, and trailing bytes after the records.
  auto m =
      DecodeMessage(Cat(Cat(Header(0, 2), Record(kTypeTxt, {})), Cat(Record(99, {1, 2}), {7, 7})));
  ASSERT_TRUE(m) << m.error().message;
  // The header's counts decide what is read, so the two bytes after the second record are ignored.
  // Bytes left over inside PTR data are refused instead.
  ASSERT_EQ(m->answers.size(), 2u);
  EXPECT_TRUE(m->answers[0].txt.empty());
  EXPECT_EQ(m->answers[1].raw, (Bytes{1, 2}));
}

}  // namespace
}  // namespace norvessa::network::mdns

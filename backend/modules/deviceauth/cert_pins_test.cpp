#include "modules/deviceauth/cert_pins.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/base/testing/file_mode.h"
#include "modules/httpclient/client.h"

namespace norvessa::deviceauth {
namespace {

class CertPinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = MakePrivateTempDir("certpins-test");
    ASSERT_TRUE(dir);
    dir_ = *dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::shared_ptr<CertPins> Open() {
    auto pins = CertPins::Open(CertPins::PathIn(dir_));
    EXPECT_TRUE(pins) << pins.error().message;
    return pins ? *pins : nullptr;
  }
  std::filesystem::path dir_;
};

TEST_F(CertPinsTest, RecordLookupAndReplaceByAddress) {
  auto pins = Open();
  EXPECT_FALSE(pins->Lookup("127.0.0.1:14678"));
  ASSERT_TRUE(pins->Record("Server.Local:14678", "der-one"));
  const std::string one = httpclient::CertificateDigest("der-one");
  // The same address however it is written; another port is another address.
  EXPECT_EQ(pins->Lookup("server.local:14678"), one);
  EXPECT_EQ(pins->Lookup("SERVER.LOCAL:14678"), one);
  EXPECT_FALSE(pins->Lookup("server.local:14679"));
  EXPECT_FALSE(pins->Lookup("server.local"));

  ASSERT_TRUE(pins->Record("server.local:14678", "der-two"));
  EXPECT_EQ(pins->Lookup("server.local:14678"), httpclient::CertificateDigest("der-two"));

  ASSERT_TRUE(pins->Record("::1", "der-v6"));
  EXPECT_EQ(pins->Lookup("[::1]:443"), httpclient::CertificateDigest("der-v6"));
}

TEST_F(CertPinsTest, SurvivesReopeningAndIsPrivate) {
  ASSERT_TRUE(Open()->Record("192.168.1.20:14678", "der"));
  EXPECT_EQ(testing::ModeOf(CertPins::PathIn(dir_)), 0600u);
  auto again = Open();
  EXPECT_EQ(again->Lookup("192.168.1.20:14678"), httpclient::CertificateDigest("der"));
}

TEST_F(CertPinsTest, RefusesWhatIsNotAnAddressOrACertificate) {
  auto pins = Open();
  for (const char* address : {"", "a@127.0.0.1:1", "127.0.0.1:1/x", "127.0.0.1:99999"}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(pins->Record(address, "der"));
    EXPECT_FALSE(pins->Lookup(address));
  }
  EXPECT_FALSE(pins->Record("127.0.0.1:1", ""));
}

TEST_F(CertPinsTest, MalformedFileIsAnErrorNotAnEmptyRecord) {
  const char* bodies[] = {
      "not json",
      R"({"servers": {"127.0.0.1:1": {"sha256": 5}}})",
      R"({"servers": {"127.0.0.1:1": {"sha256": "short"}}})",
      R"({"servers": {"a@b": {"sha256": "0000000000000000000000000000000000000000000000000000000000000000"}}})",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    ASSERT_TRUE(WriteFileAtomic(CertPins::PathIn(dir_), body, 0600));
    EXPECT_FALSE(CertPins::Open(CertPins::PathIn(dir_)));
  }
}

TEST_F(CertPinsTest, FailedWriteChangesNothing) {
  auto pins = CertPins::Open(dir_ / "sub" / std::string(kCertPinsFileName));
  ASSERT_TRUE(pins);
  // The record's folder turns out to be a plain file, so the write cannot happen.
  ASSERT_TRUE(WriteFileAtomic(dir_ / "sub", "x", 0600));
  EXPECT_FALSE((*pins)->Record("127.0.0.1:1", "der"));
  EXPECT_FALSE((*pins)->Lookup("127.0.0.1:1"));
}

TEST_F(CertPinsTest, ConcurrentRecordsAreAllKept) {
  auto pins = Open();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      EXPECT_TRUE(
          pins->Record("10.0.0." + std::to_string(i) + ":14678", "der" + std::to_string(i)));
    });
  }
  for (auto& t : threads) t.join();
  auto again = Open();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(again->Lookup("10.0.0." + std::to_string(i) + ":14678"),
              httpclient::CertificateDigest("der" + std::to_string(i)));
  }
}

}  // namespace
}  // namespace norvessa::deviceauth

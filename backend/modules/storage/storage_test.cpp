/*
 * Checks StorageService against real files in a private temporary folder: values go in through its
 * methods and the tests look at the resulting files directly, or they plant damaged and older
 * content behind the service's back and watch how it answers. Planting works on an open instance
 * because the service rereads its files on each call. Opening the same folder again stands for a
 * later run of the program, where the store key has to come back from its protected file. The
 * concurrent tests rely on that key file being created once and on the lock inside the service.
 */
#include "modules/storage/storage.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/testing/file_mode.h"
#include "core/security/base64.h"
#include "core/security/security.h"

namespace norvessa::storage {
namespace {
namespace fs = std::filesystem;

using norvessa::testing::ModeOf;

class StorageTest : public ::testing::Test {
 protected:
  // The variables are process-wide and are set before a store is opened, so that code which finds
  // the user's folders through them ends up inside the temporary tree.
  void SetUp() override {
    root_ = MakePrivateTempDir("nv-storage-test").value();
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // Only the path is set here. NewStorageService creates the folder, so a test that plants a
    // file before opening a store must call EnsureDir first.
    folder_ = root_ / "data" / "norvessa" / "storage";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Takes the default protector, so two calls in one test act as two runs by the same user. A
  // failure is recorded and gives null.
  std::unique_ptr<StorageService> Open() {
    auto s = NewStorageService(folder_);
    EXPECT_TRUE(s) << s.error().message;
    return s ? std::move(*s) : nullptr;
  }
  std::string Read(std::string_view name) { return ReadFile(folder_ / name).value(); }
  // Goes round the service and its lock. A fatal assertion needs a void function and leaves only
  // this helper, with the test marked as failed.
  void Write(std::string_view name, std::string_view text) {
    ASSERT_TRUE(WriteFileAtomic(folder_ / name, text, 0600));
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(StorageTest, FreshFolderReadsEmptyAndCreatesFilesLazily) {
  auto s = Open();
  EXPECT_EQ(ModeOf(folder_), 0700u);
  // With no data file on disk, a read works on an empty object, so a missing file gives empty
  // values rather than errors.
  EXPECT_EQ(s->GetSecret("serverAuthToken").value(), "");
  EXPECT_TRUE(s->GetAllSecrets().value().empty());
  EXPECT_EQ(s->StorageGetAll().value(), Json::object());
  EXPECT_FALSE(s->GetStorage("language").value().has_value());
  EXPECT_EQ(s->GetStorageString("language").value(), "");
  EXPECT_FALSE(s->GetStorageBool("hasAdmin").value());
  EXPECT_EQ(s->GetStorageInt("n").value(), 0);

  // The key file has been there since Open(), secrets.enc comes from this first write, and
  // storage.json stays absent because no setting has been written yet.
  ASSERT_TRUE(s->SetSecret("server_mode", "server"));
  EXPECT_TRUE(fs::exists(folder_ / kKeyFileName));
  EXPECT_TRUE(fs::exists(folder_ / kSecretsFileName));
  EXPECT_FALSE(fs::exists(folder_ / kSettingsFileName));
  EXPECT_EQ(ModeOf(folder_ / kKeyFileName), 0600u);
  EXPECT_EQ(ModeOf(folder_ / kSecretsFileName), 0600u);
  EXPECT_EQ(s->GetSecret("server_mode").value(), "server");
}

TEST_F(StorageTest, SettingsFileIsSortedTwoSpaceJsonWithoutTrailingNewline) {
  auto s = Open();
  // Keys arrive as zeta, alpha, Beta and members as b, a. The file sorts both by byte value, which
  // puts the capital B before the small letters.
  ASSERT_TRUE(s->SetStorage("zeta", Json::parse(R"({"b":1,"a":[true,null]})")));
  // The quotes belong to the value: it is stored as a four-character string and escaped in the
  // file, not parsed as JSON.
  ASSERT_TRUE(s->SetStorage("alpha", "\"fr\""));
  ASSERT_TRUE(s->SetStorage("Beta", 2.5));
  EXPECT_EQ(Read(kSettingsFileName),
            "{\n"
            "  \"Beta\": 2.5,\n"
            "  \"alpha\": \"\\\"fr\\\"\",\n"
            "  \"zeta\": {\n"
            "    \"a\": [\n"
            "      true,\n"
            "      null\n"
            "    ],\n"
            "    \"b\": 1\n"
            "  }\n"
            "}");
  EXPECT_EQ(ModeOf(folder_ / kSettingsFileName), 0600u);
  ASSERT_TRUE(s->DeleteStorage("zeta"));
  // Deleting an absent key succeeds, and the file is written again with the same content.
  ASSERT_TRUE(s->DeleteStorage("never-set"));
  ASSERT_TRUE(s->DeleteStorage("Beta"));
  EXPECT_EQ(Read(kSettingsFileName), "{\n  \"alpha\": \"\\\"fr\\\"\"\n}");
  ASSERT_TRUE(s->StorageClear());
  EXPECT_EQ(Read(kSettingsFileName), "{}");
}

TEST_F(StorageTest, TypedGettersConvertOrNameTheKey) {
  auto s = Open();
  ASSERT_TRUE(s->SetStorage("a", 5));
  // Fractions are cut toward zero, not floored: 2.9 reads as 2 and -2.9 as -2, where flooring
  // would give -3.
  ASSERT_TRUE(s->SetStorage("pos", 2.9));
  ASSERT_TRUE(s->SetStorage("neg", -2.9));
  // Far beyond 2^63, so the integer read saturates at the largest 64-bit value; converting such a
  // double directly would be undefined behaviour.
  ASSERT_TRUE(s->SetStorage("huge", 1e300));
  ASSERT_TRUE(s->SetStorage("text", "true"));
  ASSERT_TRUE(s->SetStorage("flag", true));
  ASSERT_TRUE(s->SetStorage("nothing", nullptr));

  EXPECT_EQ(s->GetStorage("a").value(), Json(5));
  EXPECT_EQ(s->GetStorageInt("a").value(), 5);
  EXPECT_EQ(s->GetStorageInt("pos").value(), 2);
  EXPECT_EQ(s->GetStorageInt("neg").value(), -2);
  EXPECT_EQ(s->GetStorageInt("huge").value(), std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(s->GetStorageBool("flag").value());
  EXPECT_EQ(s->GetStorageString("text").value(), "true");

  // Works for the result type of each getter. A success turns into "no error", so a getter that
  // accepts the wrong type fails the comparison with a readable text.
  auto error_of = [](const auto& r) { return r ? std::string("no error") : r.error().message; };
  EXPECT_EQ(error_of(s->GetStorageString("a")), "value for key a is not a string");
  // The getters test the JSON type and do not coerce: the text "true" is no boolean, and the
  // boolean true is not the number 1.
  EXPECT_EQ(error_of(s->GetStorageBool("text")), "value for key text is not a boolean");
  EXPECT_EQ(error_of(s->GetStorageInt("flag")), "value for key flag is not a number");
  EXPECT_EQ(error_of(s->GetStorageInt("text")), "value for key text is not a number");
  // A stored null is a value of its own: present, and of none of the typed getters' types.
  EXPECT_TRUE(s->StorageHas("nothing").value());
  // The optional is filled and holds a JSON null; an empty optional is kept for an absent key.
  EXPECT_EQ(s->GetStorage("nothing").value(), std::optional<Json>(Json(nullptr)));
  EXPECT_EQ(error_of(s->GetStorageString("nothing")), "value for key nothing is not a string");
  EXPECT_EQ(error_of(s->GetStorageBool("nothing")), "value for key nothing is not a boolean");
  EXPECT_EQ(error_of(s->GetStorageInt("nothing")), "value for key nothing is not a number");
  // Only an absent key gives the zero values.
  EXPECT_FALSE(s->StorageHas("absent").value());
  EXPECT_EQ(s->GetStorageString("absent").value(), "");
  EXPECT_FALSE(s->GetStorageBool("absent").value());
  EXPECT_EQ(s->GetStorageInt("absent").value(), 0);
}

TEST_F(StorageTest, SecretsAreSealedFreshlyAndNeverListedWithValues) {
  auto s = Open();
  ASSERT_TRUE(s->SetSecret("accessToken", "tok-1"));
  std::string first = Json::parse(Read(kSecretsFileName))["accessToken"];
  ASSERT_TRUE(s->SetSecret("accessToken", "tok-1"));
  std::string second = Json::parse(Read(kSecretsFileName))["accessToken"];
  // The same name and value sealed twice must differ, so that equal secrets cannot be recognised
  // by comparing their stored texts.
  EXPECT_NE(first, second);
  EXPECT_EQ(Read(kSecretsFileName).find("tok-1"), std::string::npos);

  ASSERT_TRUE(s->SetSecret("saved_credentials", ""));
  std::string empty_sealed = Json::parse(Read(kSecretsFileName))["saved_credentials"];
  // 28 bytes is what sealing adds to a text. An empty value has no content of its own, so only
  // this overhead remains, and the entry is still a full sealed value.
  EXPECT_EQ(security::Base64Decode(empty_sealed, security::Padding::kPadded)->size(), 28u);
  EXPECT_EQ(s->GetSecret("saved_credentials").value(), "");
  // GetSecret gives an empty string for an empty secret and for an absent one alike; HasSecret
  // tells the two apart.
  EXPECT_TRUE(s->HasSecret("saved_credentials").value());

  auto names = s->GetAllSecrets().value();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"accessToken", "saved_credentials"}));
  ASSERT_TRUE(s->DeleteSecret("accessToken"));
  // The second delete finds nothing to remove and still succeeds, so callers need not check first.
  ASSERT_TRUE(s->DeleteSecret("accessToken"));
  EXPECT_FALSE(s->HasSecret("accessToken").value());

  // A later run with the same user opens what this one sealed.
  ASSERT_TRUE(s->SetSecret("remember_me", "true"));
  // The first store is gone before the next one opens, so the key has to come from unprotecting
  // the key file, not from memory.
  s.reset();
  EXPECT_EQ(Open()->GetSecret("remember_me").value(), "true");
}

TEST_F(StorageTest, DamagedSecretFailsOnlyItsOwnName) {
  auto s = Open();
  ASSERT_TRUE(s->SetSecret("good", "value"));
  Json doc = Json::parse(Read(kSecretsFileName));
  std::string good = doc["good"];
  std::string sealed = *security::Base64Decode(good, security::Padding::kPadded);
  // One flipped bit in the last byte keeps the length and still encodes as valid base64, so the
  // entry gets past both format checks and only authentication can refuse it.
  sealed.back() = static_cast<char>(sealed.back() ^ 1);
  doc["tampered"] = security::Base64Encode(sealed, security::Padding::kPadded);
  // Valid base64 that decodes to 11 bytes, fewer than a nonce, so GetSecret stops before it tries
  // to decrypt.
  doc["short"] = security::Base64Encode("elevenbytes", security::Padding::kPadded);
  doc["notbase64"] = "%%%";
  Write(kSecretsFileName, doc.dump());

  EXPECT_EQ(s->GetSecret("good").value(), "value");
  EXPECT_EQ(s->GetSecret("short").error().message, "ciphertext too short");
  EXPECT_EQ(s->GetSecret("tampered").error().message, security::kAuthFailedText);
  EXPECT_FALSE(s->GetSecret("notbase64"));
  // Listing names neither decodes nor decrypts, so the three unreadable entries count along with
  // the good one. They are still JSON strings; a value of another type would make the whole file
  // damaged.
  EXPECT_EQ(s->GetAllSecrets().value().size(), 4u);
}

// The files in the folder whose name begins with `prefix`, each with its content.
std::map<std::string, std::string> FilesStartingWith(const fs::path& folder,
                                                     std::string_view prefix) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) out[name] = ReadFile(e.path()).value();
  }
  return out;
}

TEST_F(StorageTest, DamagedFilesAreNamedLoggedOnceAndNeverOverwritten) {
  std::vector<std::string> logged;
  // Only error entries are kept, so the counts below measure damage reports alone. The sink holds
  // `logged` by reference, which is why the previous one is put back before the test ends.
  auto previous = log::SetEntrySink(
      [&](log::Level level, std::string_view msg, std::vector<log::Field>) {
        if (level == log::Level::kError) logged.emplace_back(msg);
      });
  auto s = Open();
  struct Case {
    std::string_view content;
    std::string_view cause;  // how the message ends
  } cases[] = {
      {"{not json", "syntax error"},
      {"{\"language\": \"fr\", \"onboar", "syntax error"},  // cut short
      {"[1,2]", "a JSON object was expected, found array"},
      {"", "syntax error"},
      {"42", "a JSON object was expected, found number"},
  };
  int round = 0;
  // An empty file counts as damage, unlike a missing file or one that holds null, which both read
  // as an empty object.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    ++round;
    // The order matters to the log count: settings add the first line of a round and secrets the
    // second, so the log holds 2 * round - 1 lines and then 2 * round. In round 3 that is 5, then
    // 6.
    for (auto [file, kind] : {std::pair{kSettingsFileName, "settings"},
                              std::pair{kSecretsFileName, "secrets"}}) {
      SCOPED_TRACE(kind);
      // From the second round on this replaces the empty object left by the last clear. That clear
      // also reset the logged flag, so the new damage is reported again.
      Write(file, c.content);
      const bool settings = file == kSettingsFileName;
      // Drops the value and keeps the error, so that calls with different result types fit into
      // one vector.
      auto status = [](const auto& r) -> Status {
        if (!r) return Fail(r.error());
        return Ok();
      };
      std::vector<Status> calls;
      if (settings) {
        // Writes are listed beside reads because a write first reads the file to keep its other
        // entries; damage therefore stops it before anything is replaced.
        calls = {status(s->GetStorage("a")), status(s->StorageHas("a")),
                 status(s->StorageGetAll()), s->SetStorage("a", 1), s->DeleteStorage("a")};
      } else {
        calls = {status(s->GetSecret("a")), status(s->HasSecret("a")),
                 status(s->GetAllSecrets()), s->SetSecret("a", "v"), s->DeleteSecret("a")};
      }
      const std::string want =
          fmt::format("{} file {} is damaged: ", kind, (folder_ / file).string());
      for (const auto& call : calls) {
        ASSERT_FALSE(call);
        EXPECT_TRUE(call.error().message.starts_with(want)) << call.error().message;
        EXPECT_NE(call.error().message.find(c.cause), std::string::npos) << call.error().message;
        EXPECT_EQ(call.error().message.find("json.exception"), std::string::npos)
            << "the parser's own tag says nothing to a person";
      }
      EXPECT_EQ(Read(file), c.content) << "not overwritten";
      // Five failed calls, one line in the log.
      ASSERT_EQ(logged.size(), static_cast<std::size_t>(2 * round - (settings ? 1 : 0)));
      EXPECT_TRUE(logged.back().starts_with(want)) << logged.back();

      // Clearing is the person's reset: the damaged copy is moved aside, whole.
      ASSERT_TRUE(settings ? s->StorageClear() : s->ClearSecrets());
      EXPECT_EQ(Read(file), "{}");
      auto aside = FilesStartingWith(folder_, std::string(file) + ".damaged-");
      // One copy for each round so far. The name carries the time to the millisecond, and a number
      // is added when that name is already taken, so quick clears do not replace an earlier copy.
      ASSERT_EQ(aside.size(), static_cast<std::size_t>(round));
      // The contents in `cases` all differ, so exactly one copy can match, and it matches only if
      // the move left it unchanged.
      EXPECT_EQ(std::count_if(aside.begin(), aside.end(),
                              [&](const auto& kv) { return kv.second == c.content; }),
                1);
    }
  }
  // A sound file is cleared in place, nothing moved aside.
  ASSERT_TRUE(s->SetStorage("a", 1));
  ASSERT_TRUE(s->StorageClear());
  EXPECT_EQ(FilesStartingWith(folder_, "storage.json.damaged-").size(), std::size(cases));

  Write(kSecretsFileName, R"({"a": 5})");  // secret values are texts
  // Asks for "b", which the file does not hold. The reader checks the type of each value before
  // the lookup, so the number under "a" fails this call too.
  auto not_text = s->GetSecret("b");
  ASSERT_FALSE(not_text);
  EXPECT_NE(not_text.error().message.find("is damaged: the value of \"a\" is not a text"),
            std::string::npos)
      << not_text.error().message;
  // Damaged as secrets only, yet still the person's reset keeps it aside, whole.
  ASSERT_TRUE(s->ClearSecrets());
  EXPECT_EQ(Read(kSecretsFileName), "{}");
  auto aside = FilesStartingWith(folder_, std::string(kSecretsFileName) + ".damaged-");
  // The copies from the rounds above share this prefix, so the new one is picked out by its
  // content rather than by a total.
  EXPECT_EQ(std::count_if(aside.begin(), aside.end(),
                          [](const auto& kv) { return kv.second == R"({"a": 5})"; }),
            1);
  log::SetEntrySink(previous);
}

TEST_F(StorageTest, NullFilesReadAsEmpty) {
  auto s = Open();
  Write(kSecretsFileName, "null");
  Write(kSettingsFileName, "null");
  EXPECT_TRUE(s->GetAllSecrets().value().empty());
  EXPECT_EQ(s->StorageGetAll().value(), Json::object());
  // The write starts from an empty object in place of the null, so the file ends up with this one
  // entry.
  ASSERT_TRUE(s->SetSecret("server_mode", "client"));
  Json doc = Json::parse(Read(kSecretsFileName));
  EXPECT_EQ(doc.size(), 1u);
  EXPECT_TRUE(doc.contains("server_mode"));
}

TEST_F(StorageTest, RawKeyOfAnOlderReleaseIsConvertedOnce) {
  // The length is what marks a raw key: when unprotecting the file does not yield a key, content
  // of exactly 32 bytes is taken as the key itself.
  std::string raw(32, '\x07');
  ASSERT_TRUE(EnsureDir(folder_));
  Write(kKeyFileName, raw);
  // A secret sealed under the raw key by the older release.
  std::string sealed = security::EncryptBytes(raw, "legacy").value();
  Write(
      kSecretsFileName,
      Json{{"serverAuthToken", security::Base64Encode(sealed, security::Padding::kPadded)}}.dump());

  // Opening the store rewrites the key file as a side effect. The older secret still opens because
  // only the wrapping of the key changes.
  EXPECT_EQ(Open()->GetSecret("serverAuthToken").value(), "legacy");
  std::string blob = Read(kKeyFileName);
  EXPECT_NE(blob, raw);
  EXPECT_EQ(ModeOf(folder_ / kKeyFileName), 0600u);
  // The blob gives back the same 32 bytes, so secrets sealed before the conversion need no new
  // sealing.
  EXPECT_EQ(security::Unprotect(blob).value(), raw);
  EXPECT_EQ(Open()->GetSecret("serverAuthToken").value(), "legacy");
  EXPECT_EQ(Read(kKeyFileName), blob);  // the second run read the blob as it is
}

TEST_F(StorageTest, ConstructionFailuresKeepTheirTexts) {
  ASSERT_TRUE(EnsureDir(folder_));
  // This text has 27 bytes, so it cannot pass for a raw 32-byte key and the error from
  // unprotecting is the one reported.
  Write(kKeyFileName, "not a blob and not 32 bytes");
  auto damaged = NewStorageService(folder_);
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().message.starts_with(
      "failed to unprotect encryption key: failed to unprotect data for this user: "))
      << damaged.error().message;

  protect::FakeProtector fake;
  // A 16-byte key where the store expects 32. The prefix checked below is shared by the errors for
  // a blob that does not open and for a key of the wrong length.
  auto blob = fake.Protect("sixteen byte key").value();
  Write(kKeyFileName, blob);
  auto wrong_length = NewStorageService(folder_, fake);
  ASSERT_FALSE(wrong_length);
  EXPECT_TRUE(wrong_length.error().message.starts_with("failed to unprotect encryption key: "));

  // The key file has to be gone for this case: only a missing file leads to drawing a new key, and
  // so to the Protect call that is made to fail.
  fs::remove(folder_ / kKeyFileName);
  fake.set_fail_protect(true);
  auto unprotected = NewStorageService(folder_, fake);
  ASSERT_FALSE(unprotected);
  EXPECT_TRUE(unprotected.error().message.starts_with("failed to protect encryption key: "));
  // The key is protected before its file is created, so a failure leaves nothing behind and a
  // later start can draw a key again.
  EXPECT_FALSE(fs::exists(folder_ / kKeyFileName));

  // A regular file stands where a parent folder is needed, so creation fails because of the path
  // itself and does not depend on the permissions of whoever runs the test.
  ASSERT_TRUE(WriteFileAtomic(root_ / "file", "x", 0600));
  auto bad_folder = NewStorageService(root_ / "file" / "storage");
  ASSERT_FALSE(bad_folder);
  EXPECT_TRUE(bad_folder.error().message.starts_with("failed to create data directory: "));

  // Possible because the case above left no key file. Reading a folder fails with something other
  // than "not found", so the store reports the error and does not draw a new key.
  ASSERT_TRUE(EnsureDir(folder_ / kKeyFileName));  // a folder where the key file belongs
  auto unreadable = NewStorageService(folder_);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message.starts_with("failed to read encryption key: "));
}

TEST_F(StorageTest, ConcurrentConstructionAgreesOnOneKey) {
  std::vector<std::unique_ptr<StorageService>> services(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < services.size(); ++i) {
    // Several threads may find no key file and each draw a key. CreateFileOnce lets one of them
    // win; the others read the winner's file and drop their own key.
    threads.emplace_back([&, i] { services[i] = NewStorageService(folder_).value(); });
  }
  for (auto& t : threads) t.join();
  // One service seals and all six must open it. A service that had kept a key of its own would
  // fail authentication here.
  ASSERT_TRUE(services[0]->SetSecret("k", "v"));
  for (auto& s : services) EXPECT_EQ(s->GetSecret("k").value(), "v");
}

TEST_F(StorageTest, ConcurrentWritersLoseNothing) {
  auto s = Open();
  // 8 * 15 gives 120 distinct names in each file. A write reads the whole file, changes one entry
  // and replaces the file, so without one exclusive lock over those steps two writers could start
  // from the same content and one entry would vanish.
  constexpr int kThreads = 8, kEach = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string name = fmt::format("t{}-{}", t, i);
        ASSERT_TRUE(s->SetStorage(name, i));
        ASSERT_TRUE(s->SetSecret(name, name));
        // Mixes reads under the shared lock with other threads' writes; a read that met a
        // half-written file would fail as damaged.
        ASSERT_TRUE(s->GetStorage(name));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(s->StorageGetAll().value().size(), size_t{kThreads * kEach});
  EXPECT_EQ(s->GetAllSecrets().value().size(), size_t{kThreads * kEach});
  EXPECT_EQ(s->GetSecret("t3-7").value(), "t3-7");
}

TEST_F(StorageTest, KeyHashIsHexSha256) {
  auto s = Open();
  // An empty text is hashed like any other. Both digests also fix the form: 32 bytes as 64
  // lower-case hex digits.
  EXPECT_EQ(s->GenerateKeyHash(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(s->GenerateKeyHash("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace norvessa::storage

// Update packages: what a signature covers, and which packages the checks let through.

#include "modules/update/package.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/archive/writer.h"
#include "core/base/files.h"
#include "modules/update/digest.h"

namespace norvessa::update {
namespace {

namespace fs = std::filesystem;

// The digest and size are made up and belong to no file; signing and verifying work on the text of
// the fields alone.
ReleaseFields Fields(std::string version = "1.2.0") {
  return {std::move(version), "linux", "x86_64", std::string(64, 'a'), 1234};
}

TEST(ReleaseSignature, CoversEveryAnnouncedField) {
  auto keys = GenerateKeyPair();
  ASSERT_TRUE(keys) << keys.error().message;
  auto other = GenerateKeyPair();
  ASSERT_TRUE(other);
  auto sig = SignRelease(keys->private_pem, Fields());
  ASSERT_TRUE(sig) << sig.error().message;
  EXPECT_TRUE(VerifyRelease(keys->public_key, Fields(), *sig));
  EXPECT_EQ(*PublicKeyOf(keys->private_pem), keys->public_key);

  struct Case {
    std::string name;
    std::function<void(ReleaseFields&)> change;
  };
  // Each case changes one field and leaves the other four as signed, so a field dropped from
  // SignedText would let its own case verify and fail the test.
  const Case cases[] = {
      {"version", [](ReleaseFields& f) { f.version = "1.2.1"; }},
      {"platform", [](ReleaseFields& f) { f.platform = "windows"; }},
      {"arch", [](ReleaseFields& f) { f.arch = "aarch64"; }},
      {"digest", [](ReleaseFields& f) { f.sha256 = std::string(64, 'b'); }},
      {"size", [](ReleaseFields& f) { f.size = 1235; }},
  };
  for (const Case& c : cases) {
    ReleaseFields f = Fields();
    c.change(f);
    EXPECT_FALSE(VerifyRelease(keys->public_key, f, *sig)) << c.name;
  }
  EXPECT_FALSE(VerifyRelease(other->public_key, Fields(), *sig)) << "another key";
  EXPECT_FALSE(VerifyRelease("", Fields(), *sig)) << "no key";
  EXPECT_FALSE(VerifyRelease(keys->public_key, Fields(), "")) << "no signature";
  EXPECT_FALSE(VerifyRelease(keys->public_key, Fields(), "not base64!")) << "malformed";
}

TEST(ReleaseSignature, SignedTextIsTheTaggedLines) {
  // The text is spelled out instead of built from the constants, so a change of tag, order or
  // separator fails here before it breaks signatures already given out.
  EXPECT_EQ(SignedText(Fields()),
            "norvessa-update-v1\n1.2.0\nlinux\nx86_64\n" + std::string(64, 'a') + "\n1234");
}

TEST(Versions, CompareNumberByNumber) {
  EXPECT_GT(CompareVersions("1.0.18", "1.0.17"), 0);
  // As text "1.10" sorts before "1.9.9"; as numbers the second part decides, 10 against 9.
  EXPECT_GT(CompareVersions("1.10", "1.9.9"), 0);
  EXPECT_EQ(CompareVersions("1.0", "1.0.0"), 0);
  EXPECT_LT(CompareVersions("1.0.16", "1.0.17"), 0);
  EXPECT_LT(CompareVersions("junk", "1.0.0"), 0);
  // The part between the two dots is empty, which ParseVersion refuses instead of reading it as 0.
  EXPECT_FALSE(ParseVersion("1..2"));
  EXPECT_FALSE(ParseVersion("1.2-beta"));
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = *MakePrivateTempDir("nv-package-test");
    exe_ = dir_ / "norvessa-built";
    // These 200,007 bytes are mostly one repeated letter and shrink far more than 20 to 1, but
    // they stay below the 1 MiB small_entry_allowance of PackageLimits.
    ASSERT_TRUE(WriteFileAtomic(exe_, std::string(200'000, 'x') + "program", 0755));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Takes the digest and size from the package as it is on disk. No signature is made, since
  // CheckPackage takes the fields as given and does not verify one.
  ReleaseFields SignedFor(const fs::path& package, std::string version = "1.2.0") {
    auto d = DigestFile(package);
    EXPECT_TRUE(d);
    return {std::move(version), "linux", "x86_64", d->sha256, d->size};
  }

  // A package written by hand: `manifest` as package.json, then the named entries.
  fs::path Craft(const std::string& name, const std::string& manifest,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
    // Going straight to the archive writer allows contents that WritePackage never produces, such
    // as extra entries or a manifest that is not JSON.
    fs::path out = dir_ / name;
    auto w = archive::Writer::Create(out);
    EXPECT_TRUE(w);
    EXPECT_TRUE(w->AddBytes("package.json", manifest));
    for (const auto& [n, bytes] : entries) EXPECT_TRUE(w->AddBytes(n, bytes));
    EXPECT_TRUE(w->Close());
    return out;
  }

  // The digest and size are those of content, not of any archive entry, so a case can list one
  // program and pack another.
  std::string Manifest(const std::string& content, std::string version = "1.2.0",
                       std::string name = "norvessa") {
    Sha256Stream h;
    h.Update(content);
    PackageManifest m;
    m.version = std::move(version);
    m.platform = "linux";
    m.arch = "x86_64";
    m.files.push_back({std::move(name), h.Finish(), static_cast<std::int64_t>(content.size()),
                       0755});
    return jsonrec::ToJson(m).dump();
  }

  fs::path dir_, exe_;
};

TEST_F(PackageTest, AWrittenPackagePassesItsChecks) {
  fs::path pkg = dir_ / "release.zip";
  ASSERT_TRUE(WritePackage(exe_, "1.2.0", "linux", "x86_64", pkg));
  auto checked = CheckPackage(pkg, SignedFor(pkg));
  ASSERT_TRUE(checked) << checked.error().message;
  ASSERT_EQ(checked->files.size(), 1u);
  EXPECT_EQ(checked->files[0].name, "norvessa");
  EXPECT_EQ(checked->files[0].mode, 0755);
  // The listed digest is that of the executable before it was packed, not that of the zip, which
  // SignedFor supplies.
  EXPECT_EQ(checked->files[0].sha256, DigestFile(exe_)->sha256);
}

TEST_F(PackageTest, RefusesWhatTheReleaseDoesNotList) {
  const std::string program = "the program";
  struct Case {
    std::string name;
    std::string manifest;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string version;  // signed
    std::string refusal;  // part of the text
  };
  // Each package is built to get past the checks that come before the one it aims at. In the
  // digest case 11 bytes are listed and 15 are packed. In the setup.sh case the archive and the
  // manifest agree with each other, so only the rule of the one executable refuses it. The
  // escaping name is refused before the manifest is read.
  const Case cases[] = {
      {"extra file", Manifest(program), {{"norvessa", program}, {"helper.so", "x"}}, "1.2.0",
       "\"helper.so\" is not listed"},
      {"escaping name", Manifest(program), {{"norvessa", program}, {"../norvessa", "x"}},
       "1.2.0", "../norvessa"},
      {"digest differs", Manifest(program), {{"norvessa", "another program"}}, "1.2.0",
       "norvessa does not match its listed digest"},
      {"executable missing", Manifest(program), {}, "1.2.0", "norvessa is missing"},
      {"inner version differs", Manifest(program, "1.3.0"), {{"norvessa", program}}, "1.2.0",
       "version \"1.3.0\""},
      {"other file listed", Manifest(program, "1.2.0", "setup.sh"), {{"setup.sh", program}},
       "1.2.0", "must list the one file norvessa"},
      {"manifest not json", "{", {{"norvessa", program}}, "1.2.0", "package.json"},
  };
  for (const Case& c : cases) {
    fs::path pkg = Craft(c.name + ".zip", c.manifest, c.entries);
    auto checked = CheckPackage(pkg, SignedFor(pkg, c.version));
    ASSERT_FALSE(checked) << c.name;
    EXPECT_TRUE(checked.error().message.starts_with("update package is not valid: "))
        << c.name << ": " << checked.error().message;
    // The expected text ties the case to its own check; without it a refusal for some other reason
    // would pass as well.
    EXPECT_NE(checked.error().message.find(c.refusal), std::string::npos)
        << c.name << ": " << checked.error().message;
  }
}

TEST_F(PackageTest, RefusesAFileThatIsNotAZip) {
  fs::path pkg = dir_ / "junk.zip";
  ASSERT_TRUE(WriteFileAtomic(pkg, "not a zip at all", 0600));
  // SignedFor can digest any file, so the fields fit this one and the refusal comes from opening
  // it as an archive.
  auto checked = CheckPackage(pkg, SignedFor(pkg));
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().message.starts_with("update package is not valid: "));
}

}  // namespace
}  // namespace norvessa::update

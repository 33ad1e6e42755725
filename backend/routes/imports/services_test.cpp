/*
 * Drives the import service, mostly through its controller, with scripted dialogs and real files
 * in a private temporary folder. The tests compare the envelopes, what the dialogs were asked for
 * and what is left on disk. Together they cover cancelled, successful and failing calls, the size
 * limit on both ways in, a service without dialogs, and browser mode. The last two use a service
 * of their own in place of the fixture's.
 */
#include "routes/imports/services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/base/files.h"
#include "core/security/base64.h"
#include "platform/dialogs/fake_dialogs.h"
#include "routes/imports/controllers.h"

namespace norvessa::routes::imports {
namespace {

namespace fs = std::filesystem;

// Fixture whose service is already started with the fake dialogs; the test keeps the same pointer,
// so it can script answers and read the recorded requests.
class ImportServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = MakePrivateTempDir("nv-import-service");
    ASSERT_TRUE(dir);
    dir_ = *dir;
    service_.Startup(dialogs_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Template(std::string_view locale = "en") {
    auto bytes = GenerateTemplate(locale);
    EXPECT_TRUE(bytes);
    // The failure is already recorded above; the empty text merely avoids reading a value that is
    // not there.
    return bytes.value_or("");
  }
  static std::string Base64(std::string_view bytes) {
    return security::Base64Encode(bytes, security::Padding::kPadded);
  }

  fs::path dir_;
  std::shared_ptr<platform::FakeDialogs> dialogs_ = std::make_shared<platform::FakeDialogs>();
  ImportService service_;
  // Built from `service_`, so it has to be declared after it.
  ImportController controller_{service_};
};

// Nothing is scripted here: without a script the fake dialogs answer as if the user had cancelled.
TEST_F(ImportServiceTest, CancelledDialogsAnswerCancelled) {
  PreviewResponse picked = controller_.PickAndParseImportFile("en", std::nullopt);
  // Compares the whole JSON. The lists must be present as [] and there is no "error" key, so an
  // empty error is left out of the encoding.
  EXPECT_EQ(jsonrec::ToJson(picked),
            Json::parse(R"({"success":true,"message":"Cancelled","data":{"patients":[],)"
                        R"("consultations":[],"appointments":[],"issues":[],"knownPatients":[]}})"));
  APIResponse tmpl = controller_.DownloadImportTemplate("en");
  EXPECT_EQ(jsonrec::ToJson(tmpl), Json::parse(R"({"success":true,"message":"Cancelled","data":""})"));
  // A request without any failed row still builds a workbook and gets as far as the dialog.
  APIResponse failures = controller_.ExportFailedImports({{}, "en"});
  EXPECT_EQ(failures.message, "Cancelled");

  // One open and two saves in all: each of the three calls asked exactly once.
  ASSERT_EQ(dialogs_->Opens().size(), 1u);
  EXPECT_EQ(dialogs_->Opens()[0].title, "Select your completed Norvessa import file");
  EXPECT_EQ(dialogs_->Opens()[0].filter.display_name, "Excel (*.xlsx)");
  EXPECT_EQ(dialogs_->Opens()[0].filter.pattern, "*.xlsx");
  ASSERT_EQ(dialogs_->Saves().size(), 2u);
  EXPECT_EQ(dialogs_->Saves()[0].title, "");
  EXPECT_EQ(dialogs_->Saves()[0].default_filename, "norvessa-import-template.xlsx");
  EXPECT_EQ(dialogs_->Saves()[1].default_filename, "norvessa-import-failures.xlsx");
  EXPECT_EQ(dialogs_->Saves()[1].filter.pattern, "*.xlsx");
}

TEST_F(ImportServiceTest, SavedFilesAreWholeWithMode0644) {
  const fs::path target = dir_ / "template.xlsx";
  dialogs_->Script(target.string());
  APIResponse saved = controller_.DownloadImportTemplate("ar");
  EXPECT_EQ(jsonrec::ToJson(saved), (Json{{"success", true}, {"message", "Template saved"},
                                          {"data", target.string()}}));
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The saved template reads back as an import file in its own locale.
  dialogs_->Script(target.string());
  // Reads the file just written, with the same locale, because the template's texts depend on it.
  PreviewResponse parsed = controller_.PickAndParseImportFile("ar", std::nullopt);
  EXPECT_EQ(parsed.message, "File parsed");
  // An untouched template must give no issue; the list itself is present, since the parse
  // succeeded.
  EXPECT_TRUE(parsed.data.issues->empty());

  const fs::path failures = dir_ / "failures.xlsx";
  dialogs_->Script(failures.string());
  // One failed row, with its cell and its reason, is enough to produce a file.
  APIResponse exported = controller_.ExportFailedImports(
      {{{"Patients", 2, {{"Patient Import ID", "P1"}}, "First Name is required", {}, {}}}, "en"});
  EXPECT_EQ(exported.message, "Failed-imports file saved");
  EXPECT_EQ(exported.data, failures.string());
  ASSERT_EQ(::stat(failures.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ImportServiceTest, AFailingWriteLeavesWhatWasThere) {
  // The chosen path is a folder holding a file: nothing can be renamed over it.
  const fs::path target = dir_ / "kept.xlsx";
  // Creates a folder under the very name that the dialog will return.
  fs::create_directories(target);
  { std::ofstream(target / "inside") << "old"; }
  dialogs_->Script(target.string());
  APIResponse saved = controller_.DownloadImportTemplate("en");
  EXPECT_FALSE(saved.success);
  EXPECT_EQ(saved.message, "Failed to write the template file");
  EXPECT_FALSE(saved.error.empty());
  EXPECT_EQ(saved.data, "");
  dialogs_->Script(target.string());
  // Same target through the other save: only the message differs, and it must name the
  // failed-imports file.
  APIResponse exported = controller_.ExportFailedImports({{}, "en"});
  EXPECT_EQ(exported.message, "Failed to write the failed-imports file");
  auto content = ReadFile(target / "inside");
  ASSERT_TRUE(content);
  // The file inside the folder shows that the target was neither emptied nor replaced.
  EXPECT_EQ(*content, "old");
  // No temporary file is left beside it.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) entries += e.path() != target ? 1 : 0;
  EXPECT_EQ(entries, 0u);
}

TEST_F(ImportServiceTest, BytesGivenOpenNoDialog) {
  // An empty template passes as input, so this shows the path from base64 text to a parsed preview
  // without the picker.
  PreviewResponse parsed = controller_.PickAndParseImportFile("en", Base64(Template()));
  EXPECT_EQ(parsed.message, "File parsed");
  EXPECT_TRUE(parsed.success);
  EXPECT_TRUE(dialogs_->Opens().empty());

  struct Case {
    std::string base64;
    std::string message;
    std::string error;
  };
  // The second text is valid base64 but four characters past the longest one admitted, so its
  // length alone refuses it. The third holds 20971521 bytes, which encode to exactly 27962028
  // characters: it passes the length check and is refused after decoding. An empty `error` means
  // that the text is not compared.
  const Case cases[] = {
      {"%%%", "Failed to read the selected file", "illegal base64 data"},
      {std::string((kMaxImportFileBytes + 2) / 3 * 4 + 4, 'A'), "Failed to read the selected file",
       "the file is larger than 20 MiB"},
      {Base64(std::string(kMaxImportFileBytes + 1, 'x')), "Failed to read the selected file",
       "the file is larger than 20 MiB"},
      {Base64("not a workbook"), "Failed to parse the import file", ""},
  };
  for (const auto& c : cases) {
    PreviewResponse r = controller_.PickAndParseImportFile("en", c.base64);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, c.message);
    if (!c.error.empty()) {
      EXPECT_EQ(r.error, c.error);
    }
    // A failed parse carries null lists.
    Json j = jsonrec::ToJson(r);
    // Null, not []: the page can tell a failed parse from a cancelled one by the lists too.
    EXPECT_TRUE(j["data"]["patients"].is_null()) << j.dump();
    EXPECT_TRUE(j["data"]["issues"].is_null()) << j.dump();
  }
  PreviewResponse unparsable = controller_.PickAndParseImportFile("en", Base64("not a workbook"));
  // Only the prefix is fixed; the cause after it comes from the reader.
  EXPECT_TRUE(unparsable.error.starts_with("not a valid .xlsx file: ")) << unparsable.error;
  // Still no picker after all the failures: bad bytes do not fall back to asking for a file.
  EXPECT_TRUE(dialogs_->Opens().empty());
}

TEST_F(ImportServiceTest, PickedFilesThatCannotBeRead) {
  const fs::path big = dir_ / "big.xlsx";
  { std::ofstream(big) << ""; }
  // Sets the size to one byte past the limit without writing 20 MiB; the size is what gets checked
  // before any read.
  fs::resize_file(big, kMaxImportFileBytes + 1);
  // The answers are used up in the order they are scripted, one for each dialog: a missing file,
  // the oversized file, a folder, then a dialog that fails.
  dialogs_->Script((dir_ / "missing.xlsx").string());
  dialogs_->Script(big.string());
  dialogs_->Script(dir_.string());
  dialogs_->Script(Fail(MakeError("no display")));
  // The expected errors follow the order of the scripts. An empty text stands for an error whose
  // wording is not checked, as for the missing file and the folder.
  for (const char* error : {"", "the file is larger than 20 MiB", "", "no display"}) {
    PreviewResponse r = controller_.PickAndParseImportFile("en", std::nullopt);
    EXPECT_FALSE(r.success);
    // Only the last case fails in the picker itself; the other three had a path and failed while
    // reading it.
    EXPECT_EQ(r.message, std::string(error) == "no display" ? "Failed to open the file picker"
                                                            : "Failed to read the selected file");
    if (*error != 0) {
      EXPECT_EQ(r.error, error);
    }
  }
  // The same dialog failure on a save gets the save dialog's message, not the picker's.
  dialogs_->Script(Fail(MakeError("no display")));
  APIResponse saved = controller_.DownloadImportTemplate("en");
  EXPECT_EQ(saved.message, "Failed to open the save dialog");
  EXPECT_EQ(saved.error, "no display");
}

TEST_F(ImportServiceTest, BeforeTheWindowStartsNoDialogCanOpen) {
  // Startup is never called on this service, so its dialogs stay null.
  ImportService early;
  EXPECT_EQ(early.PickAndParseImportFile("en", std::nullopt).message,
            "Failed to open the file picker");
  EXPECT_EQ(early.DownloadImportTemplate("en").message, "Failed to open the save dialog");
  // The page's own bytes need no dialog.
  EXPECT_EQ(early.PickAndParseImportFile("en", Base64(Template())).message, "File parsed");
}

TEST_F(ImportServiceTest, InBrowserModeTheFilesLandInTheDownloadFolder) {
  const fs::path downloads = dir_ / "Downloads";
  ImportService browser;
  // The folder comes from this function, so the files land in the temporary folder and not in the
  // user's own downloads.
  browser.Startup(platform::DownloadFolderDialogs([downloads]() -> Result<fs::path> { return downloads; }));
  APIResponse tmpl = browser.DownloadImportTemplate("fr");
  EXPECT_EQ(tmpl.message, "Template saved");
  EXPECT_EQ(tmpl.data, (downloads / "norvessa-import-template.xlsx").string());
  // Gets its own default name, so it does not collide with the template.
  APIResponse failures = browser.ExportFailedImports({{}, "fr"});
  EXPECT_EQ(failures.data, (downloads / "norvessa-import-failures.xlsx").string());
  APIResponse again = browser.DownloadImportTemplate("fr");
  // The name is already taken, so the second template gets " (1)" before its extension and the
  // first one stays.
  EXPECT_EQ(again.data, (downloads / "norvessa-import-template (1).xlsx").string());
  auto bytes = ReadFile(downloads / "norvessa-import-template.xlsx");
  ASSERT_TRUE(bytes);
  // These dialogs can save but not open, so picking fails with a fixed text.
  PreviewResponse picked = browser.PickAndParseImportFile("fr", std::nullopt);
  EXPECT_EQ(picked.message, "Failed to open the file picker");
  EXPECT_EQ(picked.error, platform::kNoOpenDialogText);
  // The way that works in browser mode: the saved template goes back in as base64 and is parsed.
  EXPECT_EQ(browser.PickAndParseImportFile("fr", Base64(*bytes)).message, "File parsed");
}

}  // namespace
}  // namespace norvessa::routes::imports

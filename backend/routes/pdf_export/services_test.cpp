// Saving and printing generated PDFs over scripted dialogs, a fake opener and a manual
// scheduler; browser mode's saves into a real download folder under a temporary HOME.

#include "routes/pdf_export/services.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/base/files.h"
#include "core/security/base64.h"
#include "platform/dialogs/fake_dialogs.h"
#include "platform/opener/fake_opener.h"

namespace norvessa::routes::pdf_export {
namespace {
namespace fs = std::filesystem;

const std::string kPdf = "%PDF-1.7\n1 0 obj <<>> endobj\n%%EOF\n";

std::string B64(std::string_view bytes) {
  return security::Base64Encode(bytes, security::Padding::kPadded);
}

std::string Read(const fs::path& path) {
  auto text = ReadFile(path);
  return text ? *text : "<missing>";
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class PdfExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = MakePrivateTempDir("nv-pdf-export-test");
    ASSERT_TRUE(dir);
    dir_ = *dir;
    service_.Startup(dialogs_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    for (const auto& folder : print_folders_) fs::remove_all(folder);
  }
  APIResponse Print(std::string_view bytes, std::string_view name) {
    auto answer = service_.OpenGeneratedPDFForPrinting(B64(bytes), name);
    if (answer.success) print_folders_.push_back(fs::path(answer.data).parent_path());
    return answer;
  }

  fs::path dir_;
  std::vector<fs::path> print_folders_;
  std::shared_ptr<platform::FakeDialogs> dialogs_ = std::make_shared<platform::FakeDialogs>();
  std::shared_ptr<platform::FakeOpener> opener_ = std::make_shared<platform::FakeOpener>();
  std::shared_ptr<helpers::ManualScheduler> scheduler_ =
      std::make_shared<helpers::ManualScheduler>();
  PDFExportService service_{std::make_shared<PdfPrinter>(opener_, scheduler_)};
};

TEST_F(PdfExportTest, TextThatIsNotBase64WritesNothingAndOpensNoDialog) {
  for (const std::string text : {"not base64!", "QUJD=", "%PDF-1.7"}) {
    auto saved = service_.SaveGeneratedPDF(text, "a.pdf");
    EXPECT_FALSE(saved.success);
    EXPECT_EQ(saved.message, "Invalid PDF data") << text;
    EXPECT_FALSE(saved.error.empty());
    auto printed = service_.OpenGeneratedPDFForPrinting(text, "a.pdf");
    EXPECT_EQ(printed.message, "Invalid PDF data") << text;
  }
  EXPECT_TRUE(dialogs_->Saves().empty());
  EXPECT_TRUE(opener_->Opened().empty());
}

TEST_F(PdfExportTest, SavingAsksWhereAndWritesThere) {
  const fs::path target = dir_ / "chosen.pdf";
  dialogs_->Script(target.string());
  auto saved = service_.SaveGeneratedPDF(B64(kPdf), "Ordonnance-12.pdf");
  ASSERT_TRUE(saved.success) << saved.error;
  EXPECT_EQ(saved.message, "Document saved");
  EXPECT_EQ(saved.data, target.string());
  EXPECT_EQ(Read(target), kPdf);
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  auto asked = dialogs_->Saves();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "");
  EXPECT_EQ(asked[0].default_filename, "Ordonnance-12.pdf");
  EXPECT_EQ(asked[0].filter.display_name, "PDF Documents (*.pdf)");
  EXPECT_EQ(asked[0].filter.pattern, "*.pdf");
}

TEST_F(PdfExportTest, CancelAndDialogFailures) {
  dialogs_->Script(std::string());
  auto cancelled = service_.SaveGeneratedPDF(B64(kPdf), "a.pdf");
  EXPECT_TRUE(cancelled.success);
  EXPECT_EQ(cancelled.message, "Download cancelled");
  EXPECT_EQ(cancelled.data, "");

  dialogs_->Script(Fail(MakeError("no display")));
  auto failed = service_.SaveGeneratedPDF(B64(kPdf), "a.pdf");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.message, "Failed to open the save dialog");
  EXPECT_EQ(failed.error, "no display");

  PDFExportService unstarted;
  EXPECT_EQ(unstarted.SaveGeneratedPDF(B64(kPdf), "a.pdf").message,
            "Failed to open the save dialog");
  EXPECT_TRUE(Names(dir_).empty());
}

TEST_F(PdfExportTest, AWriteThatFailsHalfwayKeepsTheFileItWouldHaveReplaced) {
  const fs::path target = dir_ / "report.pdf";
  ASSERT_TRUE(WriteFileAtomic(target, "the old report", 0644));
  const std::string big = "%PDF-" + std::string(64 * 1024, 'x');

  // Files may grow to 4 KiB only: the write stops partway, as on a full disk.
  struct rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  dialogs_->Script(target.string());
  auto saved = service_.SaveGeneratedPDF(B64(big), "report.pdf");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(saved.success);
  EXPECT_EQ(saved.message, "Failed to write the PDF file");
  EXPECT_FALSE(saved.error.empty());
  EXPECT_EQ(Read(target), "the old report");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"report.pdf"});  // no temporary file left
}

TEST_F(PdfExportTest, APrintCopyIsNamedAfterTheBaseNameAndEndsInPdf) {
  struct Case {
    std::string asked;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"../../report.pdf", "report.pdf"},
      {"/home/someone/report.pdf", "report.pdf"},
      {"C:\\docs\\bill.PDF", "bill.PDF"},
      {"x.desktop", "x.desktop.pdf"},
      {"certificate", "certificate.pdf"},
  };
  for (const auto& c : cases) {
    auto printed = Print(kPdf, c.asked);
    ASSERT_TRUE(printed.success) << c.asked << ": " << printed.error;
    EXPECT_EQ(printed.message, "Opened for printing");
    EXPECT_EQ(fs::path(printed.data).filename(), c.written) << c.asked;
    EXPECT_EQ(Read(printed.data), kPdf);
  }
  EXPECT_EQ(opener_->Opened().size(), cases.size());

  for (const std::string bad : {"", ".", "..", "dir/", "a\\.."}) {
    auto refused = Print(kPdf, bad);
    EXPECT_FALSE(refused.success) << bad;
    EXPECT_EQ(refused.message, "Failed to open the PDF for printing") << bad;
  }
  auto not_pdf = Print("[Desktop Entry]\nExec=sh\n", "x.pdf");
  EXPECT_EQ(not_pdf.message, "Invalid PDF data");
  EXPECT_EQ(opener_->Opened().size(), cases.size());
}

TEST_F(PdfExportTest, APrintCopyGoesAtOnceWhenOpeningFailsElseAfterItsLifetime) {
  opener_->SetResult(Fail(MakeError("no application for PDF files")));
  auto failed = service_.OpenGeneratedPDFForPrinting(B64(kPdf), "a.pdf");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.message, "Failed to open the PDF for printing");
  EXPECT_EQ(failed.error, "no application for PDF files");
  ASSERT_EQ(opener_->Opened().size(), 1u);
  EXPECT_FALSE(fs::exists(opener_->Opened()[0]));
  print_folders_.push_back(opener_->Opened()[0].parent_path());

  opener_->SetResult(Ok());
  auto printed = Print(kPdf, "a.pdf");
  ASSERT_TRUE(printed.success) << printed.error;
  scheduler_->Advance(kPdfPreviewLifetime - std::chrono::milliseconds(1));
  EXPECT_TRUE(fs::exists(printed.data));
  scheduler_->Advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(fs::exists(printed.data));
}

// Browser mode, in a child process so that GLib reads this HOME and XDG_CONFIG_HOME afresh:
// two saves of one name, each answer naming its own file in the download folder.
std::vector<std::string> SaveTwiceInBrowserMode(const fs::path& home) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    PDFExportService service;
    service.Startup(platform::DownloadFolderDialogs());
    std::string out;
    for (int i = 0; i < 2; ++i) {
      auto saved = service.SaveGeneratedPDF(B64(kPdf + std::to_string(i)), "a.pdf");
      out += (saved.success ? saved.data : "FAILED " + saved.error) + "\n";
    }
    if (::write(pipe_fds[1], out.data(), out.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST_F(PdfExportTest, BrowserModeSavesIntoTheDownloadFolderUnderFreeNames) {
  struct Case {
    std::string name;
    std::string user_dirs;  // empty: no user-dirs.dirs
    std::string folder;     // relative to HOME
  };
  const std::vector<Case> cases = {
      {"no user-dirs.dirs", "", "Downloads"},
      {"an XDG download folder", "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n", "Telechargements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = dir_ / ("home-" + c.folder);
    fs::create_directories(home / ".config");
    if (!c.user_dirs.empty()) std::ofstream(home / ".config" / "user-dirs.dirs") << c.user_dirs;
    auto paths = SaveTwiceInBrowserMode(home);
    const fs::path folder = home / c.folder;
    EXPECT_EQ(paths, (std::vector<std::string>{(folder / "a.pdf").string(),
                                               (folder / "a (1).pdf").string()}));
    EXPECT_EQ(Read(folder / "a.pdf"), kPdf + "0");
    EXPECT_EQ(Read(folder / "a (1).pdf"), kPdf + "1");
  }
}

}  // namespace
}  // namespace norvessa::routes::pdf_export

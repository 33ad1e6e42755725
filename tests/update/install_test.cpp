// Putting an update in place, with stand-in programs in a temporary install folder: the
// "applying" steps, the restart helper supervising the new program's first start and
// putting the previous one back, the early start-up step, and kills at any moment.

#include "modules/update/install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "core/base/files.h"
#include "modules/update/digest.h"
#include "modules/update/package.h"
#include "modules/update/updater.h"
#include "platform/process/process.h"

namespace norvessa::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kOld = "1.0.17";
constexpr std::string_view kNew = "1.0.18";

struct Staged {
  fs::path folder;
  fs::path package;
  std::string sha256;
};

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = *MakePrivateTempDir("nv-install-test");
    // The stand-ins find their data folder as the program does; they inherit this.
    ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    data_ = root_ / "xdg" / "norvessa";
    install_ = root_ / "install";
    fs::create_directories(data_);
    fs::create_directories(install_);
    fs::create_directories(root_ / "standins");
    inst_.executable = install_ / "norvessa";
    inst_.state_file = data_ / kStateFileName;
    inst_.supervise_limit = 3s;
    Place(Standin(kOld, "confirm"));
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A copy of the stand-in that is `version` and behaves as `behaviour`.
  fs::path Standin(std::string_view version, std::string_view behaviour) {
    fs::path out = root_ / "standins" / fmt::format("{}-{}", version, behaviour);
    if (fs::exists(out)) return out;
    auto bytes = ReadFile(NV_STANDIN);
    EXPECT_TRUE(bytes);
    std::string file =
        *bytes + fmt::format("\nNV-STANDIN version={} behaviour={}\n", version, behaviour);
    EXPECT_TRUE(WriteFileAtomic(out, file, 0755));
    return out;
  }
  // The program at the install path: a link to the stand-in's file, which no step writes.
  void Place(const fs::path& program) {
    fs::remove(inst_.executable);
    fs::create_hard_link(program, inst_.executable);
  }
  static Status CopyTo(const fs::path& from, const fs::path& to) {
    NV_ASSIGN_OR_RETURN(std::string bytes, ReadFile(from));
    return WriteFileAtomic(to, bytes, 0755);
  }

  // The verified download as the updater leaves it: the package of `program` in a private
  // folder inside the install folder.
  Staged Stage(const fs::path& program, std::string_view version = kNew) {
    Staged s;
    std::string pattern = (install_ / ".norvessa-update-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    s.folder = pattern;
    s.package = s.folder / kPackageFileName;
    EXPECT_TRUE(WritePackage(program, version, ThisPlatform(), ThisArch(), s.package));
    s.sha256 = DigestFile(program)->sha256;
    return s;
  }
  Status ApplyStaged(const Staged& s, std::string_view to = kNew) {
    return Apply(inst_, s.folder, s.package, s.sha256, kOld, to);
  }

  // What the program at `path` answers to --version ("" when it does not start).
  static std::string VersionAt(const fs::path& path) {
    auto ran = platform::RunWithLimit(path, {"--version"}, 10s);
    if (!ran || ran->exit_status != 0) return "";
    std::string out = ran->out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // One line per start of a stand-in: "<version> <status text>".
  std::vector<std::string> Starts() const {
    std::vector<std::string> lines;
    std::ifstream in(data_ / "starts");
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  std::string Phase() const {
    auto s = ReadState(inst_.state_file);
    return s ? s->phase : "";
  }
  // Waits until `done` holds, at most `limit` (the machine may be loaded).
  static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  bool NoLeftovers() const {
    for (const auto& e : fs::directory_iterator(install_)) {
      std::string name = e.path().filename().string();
      if (name.starts_with(".norvessa-")) return false;
    }
    return true;
  }

  fs::path root_, data_, install_;
  Installation inst_;
};

std::string DidNotStartText() { return fmt::format(fmt::runtime(kDidNotStart), kNew, kOld); }

// Each new program is put in place and started by the restart helper, as an update does,
// and ends as its case says.
TEST_F(InstallTest, NewProgramCases) {
  struct Case {
    std::string name;
    std::function<fs::path()> program;
    std::string refusal;  // the self-check's refusal; empty: the program is swapped in
    std::string phase;    // the state the helper leaves
    std::string running;  // the version at the install path in the end
    std::string reason;   // the start of the reason recorded with "rolled_back"
    std::vector<std::string> starts;
  };
  const std::string put_back = std::string(kOld) + " " + DidNotStartText();
  const std::vector<Case> cases = {
      {"starts and confirms",
       [&] { return Standin(kNew, "confirm"); },
       "",
       "confirmed",
       std::string(kNew),
       "",
       {std::string(kNew)}},
      {"exits before confirming",
       [&] { return Standin(kNew, "exit_early"); },
       "",
       "rolled_back",
       std::string(kOld),
       "the new version exited before it confirmed (exit status 3)",
       {std::string(kNew), put_back}},
      {"hangs",
       [&] { return Standin(kNew, "hang"); },
       "",
       "rolled_back",
       std::string(kOld),
       "the new version did not confirm within 3 seconds",
       {std::string(kNew), put_back}},
      {"needs a library the machine lacks",
       [] { return fs::path(NV_STANDIN_NEEDS_LIB); },
       "the new version failed its self-check: it exited with status 127: ",
       "",
       std::string(kOld),
       "",
       {}},
      {"answers another version",
       [&] { return Standin(kNew, "wrong_version"); },
       "the new version failed its self-check: it answered \"9.9.9\" where 1.0.18 was "
       "expected",
       "",
       std::string(kOld),
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(data_ / "starts");
    fs::remove(inst_.state_file);
    fs::remove(inst_.previous());
    Place(Standin(kOld, "confirm"));
    const std::string old_digest = DigestFile(inst_.executable)->sha256;

    Staged staged = Stage(c.program());
    Status applied = ApplyStaged(staged);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(applied);
      EXPECT_TRUE(applied.error().message.starts_with(c.refusal)) << applied.error().message;
      // Nothing swapped, nothing recorded.
      EXPECT_EQ(DigestFile(inst_.executable)->sha256, old_digest);
      EXPECT_FALSE(fs::exists(inst_.previous()));
      EXPECT_FALSE(fs::exists(inst_.state_file));
      fs::remove_all(staged.folder);
      continue;
    }
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(Phase(), "installed");
    EXPECT_EQ(VersionAt(inst_.executable), kNew);
    EXPECT_EQ(VersionAt(inst_.previous()), kOld);
    EXPECT_TRUE(NoLeftovers()) << "the private folder goes once the program is in place";

    ASSERT_TRUE(StartSupervisor(inst_, 0));
    // Settled: confirmed, or put back and the previous program started again.
    ASSERT_TRUE(WaitFor([&] { return Phase() == c.phase && Starts().size() == c.starts.size(); }))
        << Phase();
    EXPECT_EQ(VersionAt(inst_.executable), c.running);
    EXPECT_EQ(Starts(), c.starts);
    auto state = ReadState(inst_.state_file);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->reason.starts_with(c.reason)) << state->reason;
    EXPECT_EQ(state->from, kOld);
    EXPECT_EQ(state->to, kNew);
    // The previous program stays until the next update.
    EXPECT_EQ(VersionAt(inst_.previous()), kOld);
  }
}

TEST_F(InstallTest, NoLinkInTheInstallFolderIsFollowed) {
  // A link planted at the previous program's name is replaced, never written through.
  fs::path outside = root_ / "outside";
  ASSERT_TRUE(WriteFileAtomic(outside, "not a program", 0644));
  fs::create_symlink(outside, inst_.previous());
  ASSERT_TRUE(ApplyStaged(Stage(Standin(kNew, "confirm"))));
  EXPECT_EQ(*ReadFile(outside), "not a program");
  EXPECT_FALSE(fs::is_symlink(inst_.previous()));
  EXPECT_EQ(VersionAt(inst_.previous()), kOld);

  // An executable that is a link is not replaced: the update is refused before it starts.
  fs::path real = root_ / "real-norvessa";
  ASSERT_TRUE(CopyTo(Standin(kOld, "confirm"), real));
  fs::remove(inst_.executable);
  fs::create_symlink(real, inst_.executable);
  Status refused = CheckInstallable(inst_, install_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            fmt::format(fmt::runtime(kNotRegularFile), inst_.executable.string()));
}

// The refusal of a read-only install folder holds even for root: the test bind-mounts the
// folder read-only in a mount namespace of its own (in a child process), and the update is
// refused there before anything is downloaded.
TEST_F(InstallTest, AReadOnlyInstallFolderIsRefusedBeforeAnyDownload) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    auto say = [&](const std::string& text, int code) {
      [[maybe_unused]] auto w = ::write(report[1], text.data(), text.size());
      ::_exit(code);
    };
    if (::unshare(CLONE_NEWNS) != 0) say(fmt::format("unshare: {}", std::strerror(errno)), 77);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(install_.c_str(), install_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, install_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
            0) {
      say(fmt::format("mount: {}", std::strerror(errno)), 77);
    }
    UpdaterOptions o;
    o.installation = inst_;
    auto app = NewUpdaterApp(
        std::string(kOld), "https://localhost:1", [] {}, [] { return Ok(); }, o);
    UpdateInfo info;
    info.version = std::string(kNew);
    info.downloadUrl = "https://localhost:1/v1/updates/packages/x";
    app->setPending(info);
    Status done = app->DownloadAndInstall();
    std::string out = done ? "accepted" : done.error().message;
    out += "|" + app->GetUpdateStatus().state;
    say(out, 0);
  }
  ::close(report[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << got;
  // Refused by name, and the status never left "idle": no download was started.
  EXPECT_EQ(got, fmt::format(fmt::runtime(kNotWritable), install_.string()) + "|idle");
}

TEST_F(InstallTest, ThreeStartsWithoutConfirmingPutThePreviousProgramBack) {
  ASSERT_TRUE(ApplyStaged(Stage(Standin(kNew, "crash"))));
  // Started by hand, as after a power cut during the supervised start.
  for (int i = 0; i < 2; ++i) {
    auto ran = platform::RunWithLimit(inst_.executable, {}, 30s);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->signal, SIGABRT) << "start " << i + 1;
  }
  const fs::path db = data_ / "app.db";
  const std::string digest = DigestFile(db)->sha256;
  struct stat before;
  ASSERT_EQ(::stat(db.c_str(), &before), 0);
  EXPECT_EQ(ReadState(inst_.state_file)->attempts, 2);

  // The third start puts the previous program back before the database is touched and
  // becomes it.
  auto third = platform::RunWithLimit(inst_.executable, {}, 30s);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->exit_status, 0) << third->err;
  struct stat after;
  ASSERT_EQ(::stat(db.c_str(), &after), 0);
  EXPECT_EQ(DigestFile(db)->sha256, digest);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(VersionAt(inst_.executable), kOld);
  EXPECT_EQ(Phase(), "rolled_back");
  EXPECT_EQ(ReadState(inst_.state_file)->reason,
            "the new version started 2 times without confirming");
  const std::vector<std::string> starts = {std::string(kNew), std::string(kNew),
                                           std::string(kOld) + " " + DidNotStartText()};
  EXPECT_EQ(Starts(), starts);

  // Said once: the next start has nothing to report.
  auto again = platform::RunWithLimit(inst_.executable, {}, 30s);
  ASSERT_TRUE(again);
  EXPECT_EQ(Starts().back(), kOld);
}

// A child runs "applying" and is killed at a random moment, again and again for a few
// seconds. After every kill the install path holds a whole program, old or new, and the
// next start settles the update: it cleans up after the old program or confirms the new.
TEST_F(InstallTest, AKillAtAnyMomentLeavesAWholeProgram) {
  const fs::path program = Standin(kNew, "confirm");
  Staged first = Stage(program);
  const fs::path package = root_ / "package.zip";
  fs::rename(first.package, package);
  fs::remove_all(first.folder);
  const std::string old_digest = DigestFile(Standin(kOld, "confirm"))->sha256;

  // One run whole, to know how long the steps take.
  auto run_child = [&](const Staged& s) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(Apply(inst_, s.folder, s.package, s.sha256, kOld, kNew) ? 0 : 1);
    return pid;
  };
  auto stage = [&] {
    Staged s;
    std::string pattern = (install_ / ".norvessa-update-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    s.folder = pattern;
    s.package = s.folder / kPackageFileName;
    fs::create_hard_link(package, s.package);
    s.sha256 = first.sha256;
    return s;
  };
  auto reset = [&] {
    fs::remove(inst_.state_file);
    fs::remove(inst_.previous());
    Place(Standin(kOld, "confirm"));
  };
  auto started = std::chrono::steady_clock::now();
  int status = 0;
  ::waitpid(run_child(stage()), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> moment(0, whole.count());
  int old_kept = 0, new_in_place = 0, while_installing = 0;
  const auto until = std::chrono::steady_clock::now() + 4s;
  while (std::chrono::steady_clock::now() < until) {
    reset();
    pid_t pid = run_child(stage());
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);

    const std::string version = VersionAt(inst_.executable);
    ASSERT_TRUE(version == kOld || version == kNew) << "\"" << version << "\"";
    const std::string phase = Phase();
    if (phase == "installing") ++while_installing;
    auto next = platform::RunWithLimit(inst_.executable, {}, 30s);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->exit_status, 0) << next->err;
    if (version == kNew) {
      ++new_in_place;
      EXPECT_EQ(Phase(), "confirmed") << "found " << phase;
      EXPECT_EQ(DigestFile(inst_.previous())->sha256, old_digest);
    } else {
      ++old_kept;
      // Killed before anything was recorded, or while installing: then recorded as failed.
      EXPECT_TRUE(Phase().empty() || Phase() == "failed") << Phase() << " found " << phase;
      EXPECT_EQ(Phase().empty(), phase.empty());
    }
    EXPECT_TRUE(NoLeftovers());
  }
  std::printf(
      "kills: %d kept the old program, %d found the new one in place, %d came while "
      "installing\n",
      old_kept, new_in_place, while_installing);
}

TEST_F(InstallTest, AStateFileThatIsNotJsonIsSetAside) {
  ASSERT_TRUE(WriteFileAtomic(inst_.state_file, "{\"phase\": \"inst", 0600));
  auto ran = platform::RunWithLimit(inst_.executable, {}, 30s);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->exit_status, 0);
  EXPECT_EQ(Starts(),
            std::vector<std::string>{std::string(kOld) + " " + std::string(kStateUnreadable)});
  EXPECT_FALSE(fs::exists(inst_.state_file));
  EXPECT_EQ(*ReadFile(inst_.state_file.string() + ".unreadable"), "{\"phase\": \"inst");

  // What a start found is the updater's status until a check stores a descriptor.
  UpdaterOptions o;
  o.start_error = std::string(kStateUnreadable);
  auto app = NewUpdaterApp(
      std::string(kOld), "", [] {}, [] { return Ok(); }, o);
  EXPECT_EQ(app->GetUpdateStatus().state, "error");
  EXPECT_EQ(app->GetUpdateStatus().error, kStateUnreadable);
}

}  // namespace
}  // namespace norvessa::update

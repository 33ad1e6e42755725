#include "routes/pdf_export/pdf_print.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "core/base/files.h"
#include "core/helpers/quote.h"

namespace norvessa::routes::pdf_export {
namespace fs = std::filesystem;
using helpers::Quote;

namespace {

constexpr std::string_view kFolderPrefix = "norvessa-print";

// The last element of the name, whichever separator it uses.
Result<std::string> BaseName(std::string_view file_name) {
  const size_t cut = file_name.find_last_of("/\\");
  std::string_view base = cut == std::string_view::npos ? file_name : file_name.substr(cut + 1);
  if (base.empty() || base == "." || base == ".." || base.find('\0') != std::string_view::npos) {
    return Fail(
        MakeError(fmt::format("invalid file name {}", Quote(file_name)), ErrorKind::kInvalidInput));
  }
  return std::string(base);
}

Status WriteNewFile(const fs::path& path, std::string_view data) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Fail(ErrnoError(fmt::format("remove {}", path.string()), errno));
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(ErrnoError(fmt::format("create {}", path.string()), errno));
  Status status;
  if (::fchmod(fd, 0600) != 0)
    status = Fail(ErrnoError(fmt::format("chmod {}", path.string()), errno));
  const char* p = data.data();
  size_t left = data.size();
  while (status && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      status = Fail(ErrnoError(fmt::format("write {}", path.string()), errno));
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && status) {
    status = Fail(ErrnoError(fmt::format("write {}", path.string()), errno));
  }
  if (!status) ::unlink(path.c_str());
  return status;
}

}  // namespace

struct PdfPrinter::State {
  struct Pending {
    std::uint64_t generation;
    helpers::Scheduler::TimerId timer;
  };

  std::shared_ptr<platform::Opener> opener;
  std::shared_ptr<helpers::Scheduler> scheduler;
  std::chrono::milliseconds lifetime;

  std::mutex mu;
  std::optional<fs::path> folder;
  std::uint64_t next_generation = 1;
  std::map<std::string, Pending> pending;  // by file name

  Result<fs::path> Folder() {
    if (!folder) {
      NV_ASSIGN_OR_RETURN(fs::path made, MakePrivateTempDir(kFolderPrefix));
      folder = std::move(made);
    }
    return *folder;
  }
};

PdfPrinter::PdfPrinter(std::shared_ptr<platform::Opener> opener,
                       std::shared_ptr<helpers::Scheduler> scheduler, std::chrono::milliseconds lifetime)
    : state_(std::make_shared<State>()) {
  state_->opener = std::move(opener);
  state_->scheduler = std::move(scheduler);
  state_->lifetime = lifetime;
}

PdfPrinter::~PdfPrinter() {
  // Pending deletions hold only a weak reference and do nothing once the state is gone.
  std::lock_guard lock(state_->mu);
  for (const auto& [name, p] : state_->pending) state_->scheduler->Cancel(p.timer);
  state_->pending.clear();
}

Result<std::string> PdfPrinter::Open(std::string_view pdf, std::string_view file_name) {
  NV_ASSIGN_OR_RETURN(std::string base, BaseName(file_name));
  State& s = *state_;
  std::lock_guard lock(s.mu);
  NV_ASSIGN_OR_RETURN(fs::path folder, s.Folder());
  const fs::path path = folder / base;

  // The earlier file of this name is about to be replaced; its deletion must not take the
  // new one.
  if (auto it = s.pending.find(base); it != s.pending.end()) {
    s.scheduler->Cancel(it->second.timer);
    s.pending.erase(it);
  }
  NV_RETURN_IF_ERROR(WriteNewFile(path, pdf));

  if (auto opened = s.opener->Open(path); !opened) {
    ::unlink(path.c_str());
    return Fail(opened.error());
  }

  const std::uint64_t generation = s.next_generation++;
  std::weak_ptr<State> weak = state_;
  helpers::Scheduler::TimerId timer = s.scheduler->After(s.lifetime, [weak, base, generation, path] {
    auto state = weak.lock();
    if (!state) return;
    std::lock_guard task_lock(state->mu);
    auto it = state->pending.find(base);
    if (it == state->pending.end() || it->second.generation != generation) return;
    state->pending.erase(it);
    ::unlink(path.c_str());  // a file already gone is fine
  });
  s.pending[base] = State::Pending{generation, timer};
  return path.string();
}

Result<std::string> OpenPDFForPrinting(std::string_view pdf, std::string_view file_name) {
  static PdfPrinter printer(platform::SystemOpener(), std::make_shared<helpers::TimerThread>());
  return printer.Open(pdf, file_name);
}

}  // namespace norvessa::routes::pdf_export

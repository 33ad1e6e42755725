/*
 * Lists the log files of one folder, turns a chosen file into entries for display, and submits
 * recent entries from all of them to a server. Display and submission both read through
 * ReadEntriesFromFile, which returns entries together with a count of skipped lines, and
 * submission takes its files from ListLogFiles. The methods are const and keep nothing between
 * calls, so they can be called in any order and see the folder as it is at that moment.
 */
#include "modules/logviewer/logviewer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>

#include "modules/httpclient/url.h"
#include "modules/logger/logger.h"
#include "modules/system/machine_id.h"

namespace norvessa::logviewer {
namespace fs = std::filesystem;

// Leaves target_ at its defaults; its empty server_url makes SendLogsToServer fail with
// kNoServerText.
LogsApp::LogsApp(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

LogsApp::LogsApp(fs::path log_dir, std::shared_ptr<const Clock> clock)
    : log_dir_(std::move(log_dir)), clock_(std::move(clock)) {}

LogsApp::LogsApp(SubmissionTarget target, std::optional<fs::path> log_dir,
                 std::shared_ptr<const Clock> clock)
    : target_(std::move(target)), log_dir_(std::move(log_dir)), clock_(std::move(clock)) {}

Result<fs::path> LogsApp::LogDir() const {
  if (log_dir_) return *log_dir_;
  return logger::DataDir();
}

Result<std::vector<LogFileInfo>> LogsApp::ListLogFiles() const {
  NV_ASSIGN_OR_RETURN(fs::path dir, LogDir());
  std::vector<LogFileInfo> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return out;
    return Fail(ErrnoError(fmt::format("open {}", dir.string()), ec.value()));
  }
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return Fail(ErrnoError(fmt::format("readdir {}", dir.string()), ec.value()));
    std::string name = it->path().filename().string();
    if (!IsLogFileName(name)) continue;
    struct stat st {};
    // A file that has gone since the folder was read, as rotation can cause, is left out instead
    // of failing the whole list.
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    LogFileInfo info;
    info.name = std::move(name);
    info.size_bytes = static_cast<int64_t>(st.st_size);
    info.modified_at = FormatUtcSeconds(std::chrono::system_clock::from_time_t(st.st_mtime));
    out.push_back(std::move(info));
  }
  // The timestamps are fixed-width UTC text, so comparing strings compares times. They hold whole
  // seconds only, and files of the same second keep their directory order.
  std::stable_sort(out.begin(), out.end(), [](const LogFileInfo& a, const LogFileInfo& b) {
    return a.modified_at > b.modified_at;
  });
  return out;
}

Result<std::vector<LogEntry>> LogsApp::ReadLogEntries(std::string_view name, int64_t limit) const {
  // The separator checks matter because the name rule alone would let "app/../x.log" through,
  // which leads out of the folder.
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || !IsLogFileName(name)) {
    return Fail(MakeError("invalid log file name", ErrorKind::kInvalidInput));
  }
  NV_ASSIGN_OR_RETURN(fs::path dir, LogDir());
  FileEntries read = ReadEntriesFromFile(dir / std::string(name), std::nullopt, clock_->Now());
  // An error partway through discards the entries already read.
  if (read.error) return Fail(*read.error);
  std::vector<LogEntry> entries = std::move(read.entries);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LogEntry& a, const LogEntry& b) { return a.time > b.time; });
  // A limit of 0 or less keeps everything. The cut comes before the notice is inserted, so a limit
  // of 100 can return 101 entries.
  if (limit > 0 && static_cast<uint64_t>(limit) < entries.size()) {
    entries.resize(static_cast<size_t>(limit));
  }
  // The lines left out are said in the answer itself, in an entry of their own at the top.
  if (read.skipped > 0) {
    entries.insert(entries.begin(), SkippedLinesEntry(name, read.skipped, clock_->Now()));
  }
  return entries;
}

bool IsNeverSubmitted(std::string_view message) {
  // Matches anywhere in the text, since ParseLine may join two texts into one message.
  return message.find("sync conflict patient rows compared") != std::string_view::npos ||
         message.find("Upload upserted successfully") != std::string_view::npos;
}

std::string EntryHash(std::string_view device_id, std::string_view time, std::string_view level,
                      std::string_view message) {
  std::string text = fmt::format("{}|{}|{}|{}", device_id, time, level, message);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char b : digest) {
    // High half first: 0xAF gives 'a' (10), then 'f' (15).
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

Result<SendLogsResult> LogsApp::SendLogsToServer() const {
  if (target_.server_url.empty()) return Fail(MakeError(std::string(kNoServerText)));
  auto creds = target_.credentials ? target_.credentials()
                                   : Result<storage::AccountCredentials>(std::unexpected(
                                         MakeError(std::string(storage::kCredentialsMissingText),
                                                   ErrorKind::kNotFound)));
  if (!creds) return Fail(creds.error());
  if (creds->AccountID.empty() || creds->APIKey.empty()) {
    return Fail(MakeError(std::string(storage::kCredentialsMissingText), ErrorKind::kNotFound));
  }
  auto device_id = target_.machine_id ? target_.machine_id() : system::GetMachineID();
  if (!device_id) return Fail(Wrap("failed to resolve this device's ID", device_id.error()));

  NV_ASSIGN_OR_RETURN(std::vector<LogFileInfo> files, ListLogFiles());
  NV_ASSIGN_OR_RETURN(fs::path dir, LogDir());
  // One clock reading serves all files, so a line without its own time is stamped with the same
  // instant that ends the window. An entry exactly 24 hours old is still taken.
  const TimePoint now = clock_->Now();
  const TimePoint earliest = now - kSubmitWindow;

  std::vector<LogSubmissionEntry> taken;
  std::set<std::string> seen;
  int64_t skipped = 0;
  for (const LogFileInfo& file : files) {
    FileEntries read = ReadEntriesFromFile(dir / file.name, earliest, now);
    // Entries and skipped lines found before the error are dropped too.
    if (read.error) continue;  // a file that cannot be read at all is left out
    skipped += read.skipped;
    for (LogEntry& e : read.entries) {
      if (IsNeverSubmitted(e.message)) continue;
      std::string hash = EntryHash(*device_id, e.time, e.level, e.message);
      // The hash covers neither component nor raw, so entries differing only there count as one
      // and the first met is kept.
      if (!seen.insert(hash).second) continue;
      // The set holds its own copy of the hash, which leaves this one free to move. The entry's
      // texts may be moved only now, after hashing.
      taken.push_back({std::move(hash), std::move(e.time), std::move(e.level),
                       std::move(e.component), std::move(e.message), std::move(e.raw)});
    }
  }
  if (taken.empty()) {
    SendLogsResult nothing;
    // Lines may have been skipped even though no entry was left to send.
    nothing.skipped = skipped;
    return nothing;
  }

  Json body = Json::object();
  body["deviceId"] = *device_id;
  Json entries = Json::array();
  for (const auto& e : taken) entries.push_back(jsonrec::ToJson(e));
  body["entries"] = std::move(entries);

  // kLogsSubmitPath starts with "/", hence the rule that server_url ends without one. Escaping
  // keeps a character such as "&" inside the account value.
  auto url = httpclient::Url::Parse(fmt::format("{}{}?accountId={}", target_.server_url,
                                                kLogsSubmitPath,
                                                httpclient::QueryEscape(creds->AccountID)));
  if (!url) return Fail(Wrap("failed to reach the server", url.error()));
  httpclient::Request req;
  req.method = "POST";
  req.url = std::move(*url);
  req.headers = {{"Content-Type", "application/json"}, {"X-Api-Key", creds->APIKey}};
  req.body = body.dump();
  req.timeout = kSubmitTimeout;
  req.connect_timeout = kSubmitTimeout;
  req.trust = target_.trust;

  std::shared_ptr<httpclient::Client> http =
      target_.http ? target_.http : std::make_shared<httpclient::Client>();
  auto response = http->Send(req);
  if (!response) return Fail(Wrap("failed to reach the server", response.error()));
  if (response->status > 299) {
    return Failf("the server rejected the logs (status {})", response->status);
  }
  auto result = jsonrec::ParseJson<SendLogsResult>(response->body);
  if (!result) return Fail(Wrap("failed to read the server's response", result.error()));
  // Accepted and duplicate come from the reply, while sent and skipped are overwritten with local
  // counts. Sent is the number after repeats were removed.
  result->sent = static_cast<int64_t>(taken.size());
  result->skipped = skipped;
  return *result;
}

}  // namespace norvessa::logviewer

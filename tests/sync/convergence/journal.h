#pragma once

// The station driver's journal: one line per committed write, per expected conflict and per
// finished round, each made durable (fdatasync) before the driver goes on, so that a
// SIGKILL loses none of what the station had committed. The runner reads the journals of
// both stations after the run to check that nothing was lost and that every conflict row is
// one the rules call for.
//
//   W <round> <entity type> <id> <time>      a write committed at that version (time key)
//   D <round> <entity type> <key> <time>     a hard removal of the record with that key
//   X <round> <entity type> <id> <kept> <discarded JSON>
//                                            a clash the round's answer brings, seen before
//                                            the engine settles it
//   R <round>                                the round's call returned (a negative round:
//                                            a reconciliation after B's restore, committed)
//   T <round>                                that reconciliation begun
//   C <round>                                B's older copy taken before that round
//   S <round>                                B stopped before that round, its copy put back
//   L <round> <entity type> <id> <time>      written by the runner: that write of B's, made
//                                            after the copy, was not at the service when B
//                                            stopped, so the restore lost it

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace norvessa::convergence {

class JournalWriter {
 public:
  JournalWriter() = default;
  explicit JournalWriter(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
  ~JournalWriter() {
    if (fd_ >= 0) ::close(fd_);
  }
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;
  bool ok() const { return fd_ >= 0; }

  void Line(std::string text) {
    text.push_back('\n');
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::fdatasync(fd_);
  }

 private:
  int fd_ = -1;
};

struct JournalEntry {
  char tag = 0;
  std::int64_t round = 0;
  std::string entity_type, id, time;  // time: the version for W and D
  std::string kept, discarded;        // X only
};

// Whole lines only: a line cut by a kill (no line feed yet) is not a committed entry.
inline std::vector<JournalEntry> ReadJournal(const std::string& path) {
  std::vector<JournalEntry> out;
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find('\n', at);
    if (end == std::string::npos) break;
    std::string line = all.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    std::istringstream fields(line);
    JournalEntry e;
    fields >> e.tag >> e.round;
    if (e.tag == 'W' || e.tag == 'D' || e.tag == 'L') {
      fields >> e.entity_type >> e.id >> e.time;
    } else if (e.tag == 'X') {
      fields >> e.entity_type >> e.id >> e.kept;
      std::getline(fields, e.discarded);
      if (!e.discarded.empty() && e.discarded.front() == ' ') e.discarded.erase(0, 1);
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace norvessa::convergence

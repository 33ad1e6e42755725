#pragma once

// Image blobs: the bytes behind the uploads kind's rows travel outside the batch, sealed
// under a key every station of the account derives from its credentials. Each round sends
// the blobs of the ten oldest uploads that have no cloud copy yet, are not waiting and have
// a file that reads (one whose file is gone takes no turn); the image route asks for a
// missing image, and the blob is fetched, opened and written into the station's image store.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace norvessa::sync {

inline constexpr std::size_t kBlobsPerRound = 10;
// How deep the pending list is read for uploads that are not waiting.
inline constexpr std::int64_t kPendingBlobsRead = 200;
// The longest an upload whose blob push keeps failing is passed over, in rounds.
inline constexpr std::int64_t kLongestBlobWait = 64;

// The rounds an upload whose blob push failed is passed over: 1 after its first failure,
// then 2, 4 ... up to kLongestBlobWait, so a file that is gone neither holds back the
// uploads after it nor is tried every round. Kept in memory only: a restart tries every
// upload again. Used by the round alone, which never overlaps itself.
class BlobBackoff {
 public:
  // A round begins; uploads not in `pending` (sent, removed or out of reach) are forgotten.
  void BeginRound(const std::set<std::string, std::less<>>& pending);
  bool Waiting(std::string_view uuid) const;
  void Failed(std::string_view uuid);
  void Sent(std::string_view uuid);

 private:
  struct Wait {
    int failures = 0;
    std::int64_t next_round = 0;  // the first round it is tried again
  };
  std::int64_t round_ = 0;
  std::map<std::string, Wait, std::less<>> waits_;
};

// Concurrent fetches of one file name share one download: the first caller runs it, the
// others wait for its answer.
class SharedFetches {
 public:
  bool Run(const std::string& name, const std::function<bool()>& fetch);
  // How many callers wait for the fetch of `name` in flight (0 when none runs).
  int Waiting(std::string_view name) const;

 private:
  struct Running {
    std::shared_future<bool> answer;
    int waiting = 0;
  };
  mutable std::mutex mu_;
  std::map<std::string, Running, std::less<>> running_;
};

}  // namespace norvessa::sync

#pragma once

// An opener for tests: records what it was asked to open and answers with a set status.

#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/opener/opener.h"

namespace norvessa::platform {

class FakeOpener final : public Opener {
 public:
  Status Open(const std::filesystem::path& path) override {
    std::lock_guard lock(mu_);
    opened_.push_back(path);
    return result_;
  }
  void SetResult(Status result) {
    std::lock_guard lock(mu_);
    result_ = std::move(result);
  }
  std::vector<std::filesystem::path> Opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }

 private:
  mutable std::mutex mu_;
  Status result_;
  std::vector<std::filesystem::path> opened_;
};

}  // namespace norvessa::platform

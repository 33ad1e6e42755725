#pragma once

// Dialogs for tests: each call takes the next scripted answer (a cancel when none is left)
// and is recorded with its options.

#include <deque>
#include <mutex>
#include <vector>

#include "platform/dialogs/dialogs.h"

namespace norvessa::platform {

class FakeDialogs final : public Dialogs {
 public:
  Result<std::string> SaveFile(const SaveDialogOptions& options) override {
    std::lock_guard lock(mu_);
    saves_.push_back(options);
    return Next();
  }
  Result<std::string> OpenFile(const OpenDialogOptions& options) override {
    std::lock_guard lock(mu_);
    opens_.push_back(options);
    return Next();
  }
  Result<std::string> PickFolder(const FolderDialogOptions& options) override {
    std::lock_guard lock(mu_);
    folders_.push_back(options);
    return Next();
  }

  // The answer of a later call: a path, "" (cancelled) or a failure.
  void Script(Result<std::string> answer) {
    std::lock_guard lock(mu_);
    script_.push_back(std::move(answer));
  }
  std::vector<SaveDialogOptions> Saves() const {
    std::lock_guard lock(mu_);
    return saves_;
  }
  std::vector<OpenDialogOptions> Opens() const {
    std::lock_guard lock(mu_);
    return opens_;
  }
  std::vector<FolderDialogOptions> Folders() const {
    std::lock_guard lock(mu_);
    return folders_;
  }

 private:
  Result<std::string> Next() {
    if (script_.empty()) return std::string();
    auto answer = std::move(script_.front());
    script_.pop_front();
    return answer;
  }

  mutable std::mutex mu_;
  std::deque<Result<std::string>> script_;
  std::vector<SaveDialogOptions> saves_;
  std::vector<OpenDialogOptions> opens_;
  std::vector<FolderDialogOptions> folders_;
};

}  // namespace norvessa::platform

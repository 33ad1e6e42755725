#pragma once

// Dialogs for tests: each call takes the next scripted answer (a cancel when none is left)
// and is recorded with its options. A save dialog can be left unanswered, as by nobody at
// the screen: it then waits until its caller closes it.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/dialogs/dialogs.h"

namespace norvessa::platform {

class FakeDialogs final : public Dialogs {
 public:
  Result<std::string> SaveFile(const SaveDialogOptions& options) override {
    std::unique_lock lock(mu_);
    saves_.push_back(options);
    if (unanswered_) {
      ++waiting_;
      changed_.notify_all();
      // Without a way to close it, this waits as long as a real unanswered dialog would.
      changed_.wait(lock, options.close, [] { return false; });
      --waiting_;
      changed_.notify_all();
      return std::string();
    }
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
  // From now on every save dialog stays open until its caller closes it.
  void LeaveSavesUnanswered() {
    std::lock_guard lock(mu_);
    unanswered_ = true;
  }
  // Save dialogs open right now; waits until `n` are, as a test of a waiting caller must.
  void WaitForOpenSaves(int n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return waiting_ == n; });
  }
  int OpenSaves() const {
    std::lock_guard lock(mu_);
    return waiting_;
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
  std::condition_variable_any changed_;
  bool unanswered_ = false;
  int waiting_ = 0;
  std::deque<Result<std::string>> script_;
  std::vector<SaveDialogOptions> saves_;
  std::vector<OpenDialogOptions> opens_;
  std::vector<FolderDialogOptions> folders_;
};

}  // namespace norvessa::platform

#pragma once

// A spooler for tests: answers the listing it was given and records every raw job.

#include <mutex>
#include <string>
#include <vector>

#include "platform/printing/printing.h"

namespace norvessa::platform {

class FakeSpooler final : public PrintSpooler {
 public:
  struct Job {
    std::string printer;
    std::string bytes;
  };

  Result<PrintDestinations> ListDestinations() override {
    std::lock_guard lock(mu_);
    return listing_;
  }
  Status SendRawJob(const std::string& printer, std::string_view bytes) override {
    std::lock_guard lock(mu_);
    jobs_.push_back(Job{printer, std::string(bytes)});
    return job_result_;
  }

  void SetListing(Result<PrintDestinations> listing) {
    std::lock_guard lock(mu_);
    listing_ = std::move(listing);
  }
  void SetJobResult(Status result) {
    std::lock_guard lock(mu_);
    job_result_ = std::move(result);
  }
  std::vector<Job> Jobs() const {
    std::lock_guard lock(mu_);
    return jobs_;
  }

 private:
  mutable std::mutex mu_;
  Result<PrintDestinations> listing_ = PrintDestinations{};
  Status job_result_;
  std::vector<Job> jobs_;
};

}  // namespace norvessa::platform

#pragma once

// The store tests, one suite run against every backend: a test written as
// TEST_P(StoreSuite, Name) meets each backend through the Store interface only, so a
// backend that passes it gives the service (and the stations) the same answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cloud/store.h"

namespace norvessa::cloud::testing {

// "sqlite" and "postgres".
std::vector<std::string> StoreBackends();

class StoreSuite : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh, empty store of the backend.
  Store& store() { return *store_; }
  // The same backing store opened again, as a restarted service opens it.
  Result<std::unique_ptr<Store>> Reopen();
  // Its --store URL.
  const std::string& url() const { return url_; }

 private:
  std::filesystem::path dir_;
  std::string url_;
  std::unique_ptr<Store> store_;
};

}  // namespace norvessa::cloud::testing

#pragma once

// What every store behind the service must do, written once: a backend's test file names
// how its store is opened and instantiates the suite with it,
//
//   INSTANTIATE_TEST_SUITE_P(Sqlite, StoreSuite,
//                            ::testing::Values(StoreBackend{"Sqlite", OpenMyStore}),
//                            StoreBackendName);
//
// and compiles store_suite.cpp beside it. The suite drives the batch itself (decisions,
// stamps, pages, concurrent writers, a failure inside the transaction) through the store,
// so a backend passes only when its account lock and transactions hold.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "cloud/store.h"

namespace norvessa::cloud {

struct StoreBackend {
  std::string name;
  // The backend's store kept for `folder` (an empty private folder the suite removes at
  // the end); a second call with the same folder opens the same store again.
  std::function<Result<std::unique_ptr<Store>>(const std::filesystem::path& folder)> open;
};

inline void PrintTo(const StoreBackend& backend, std::ostream* os) { *os << backend.name; }

std::string StoreBackendName(const ::testing::TestParamInfo<StoreBackend>& info);

class StoreSuite : public ::testing::TestWithParam<StoreBackend> {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh store with the accounts "acc-a" and "acc-b".
  Store& store() { return *store_; }
  // Closes the store and opens it again on the same folder.
  void Reopen();

  std::filesystem::path folder_;
  std::unique_ptr<Store> store_;
};

}  // namespace norvessa::cloud

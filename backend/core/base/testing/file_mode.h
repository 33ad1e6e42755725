#pragma once

// Test support: the permission bits of a file, with a test failure when it cannot be read.

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace norvessa::testing {

inline mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

}  // namespace norvessa::testing

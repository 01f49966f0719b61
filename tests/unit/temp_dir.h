// SPDX-License-Identifier: MIT
#pragma once
// A fresh folder that a test runs in: made, entered, and removed with
// everything in it afterwards; the current directory and the MELO_ settings
// the test touched come back as they were.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <random>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "dos_error.h"

// The DOS error number an operation fails with; 0 when it succeeds.
inline int ErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const DosError& error) {
    return error.Code();
  }
  return 0;
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    // A name of its own: made new, never one that was there.
    std::random_device random;
    for (int tries = 0; dir_.empty() && tries < 100; ++tries) {
      std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("melo-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) dir_ = candidate;
    }
    ASSERT_FALSE(dir_.empty());
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
    for (const auto& [name, value] : saved_env_) {
      Put(name, value ? value->c_str() : nullptr);
    }
  }

  void SetEnv(const std::string& name, const std::string& value) {
    Remember(name);
    Put(name, value.c_str());
  }
  void UnsetEnv(const std::string& name) {
    Remember(name);
    Put(name, nullptr);
  }

  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::filesystem::path dir_;

 private:
  static void Put(const std::string& name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name.c_str(), value != nullptr ? value : "");
#else
    if (value != nullptr) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
#endif
  }
  void Remember(const std::string& name) {
    if (saved_env_.count(name)) return;
    const char* value = ::getenv(name.c_str());
    saved_env_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::filesystem::path old_cwd_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

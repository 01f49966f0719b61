// SPDX-License-Identifier: MIT
#pragma once
// Each fuzz target works in a folder of its own, made once and entered,
// with drive C: mapped to it and the printer sent nowhere.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

inline const std::string& Sandbox() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "melo-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ::abort();
    std::filesystem::current_path(pattern);
    ::setenv("MELO_DRIVE_C", pattern.c_str(), 1);
    ::setenv("MELO_LPT1", "/dev/null", 1);
    return pattern;
  }();
  return dir;
}

inline void WriteBytes(const char* name, const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(name, "wb");
  if (out == nullptr) ::abort();
  if (size > 0) std::fwrite(data, 1, size, out);
  std::fclose(out);
}

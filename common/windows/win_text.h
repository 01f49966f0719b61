// SPDX-License-Identifier: MIT
#pragma once
// Names and texts between the programs (UTF-8) and Windows (UTF-16), and
// the folder of a Windows path.

#include <windows.h>

#include <string>
#include <string_view>

inline std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

inline std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

// A handle travels through the host seam as an integer, as a descriptor does.
// The folder part of a path: "C:\\BBS" of "C:\\BBS\\MELO", "C:\\" of "C:\\X",
// "." of a bare name.
inline std::string FolderOf(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) return ".";
  return std::string(path.substr(0, cut == 2 && path[1] == ':' ? 3 : cut));
}

inline HANDLE AsHandle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }  // NOLINT(performance-no-int-to-ptr)
inline std::intptr_t AsFile(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// SPDX-License-Identifier: MIT
// Any text as a DOS path on drive C: (the sandbox): resolving it, searching
// it and changing into it must never crash, a path on drive C: must never
// resolve outside the drive, and the current directory always comes back.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dos_paths.h"
#include "sandbox.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool laid = [] {
    std::filesystem::create_directories(std::filesystem::path(Sandbox()) / "BBS" / "Melo");
    std::filesystem::create_directories(std::filesystem::path(Sandbox()) / "bbs" / "node1");
    return true;
  }();
  (void)laid;
  std::string path(reinterpret_cast<const char*>(data), size);
  if (path.find('\0') != std::string::npos) return 0;  // no DOS or host name holds one

  HostPath resolved = ResolvePath(path);
  const bool on_drive_c = path.size() >= 2 && UpCase(path[0]) == 'C' && path[1] == ':';
  if (on_drive_c && resolved.error == 0 && resolved.path.rfind(Sandbox(), 0) != 0) std::abort();

  std::string found = "none";
  FindFirst(path, 63, found);

  const auto before = std::filesystem::current_path();
  {
    SavedDirectory saved;
    if (on_drive_c && ChangeDir(path) == 0) {
      auto now = std::filesystem::current_path().string();
      if (now.rfind(Sandbox(), 0) != 0) std::abort();
    }
    GetCurrentDir();
    if (saved.Restore() != 0) std::abort();
  }
  if (std::filesystem::current_path() != before) std::abort();
  return 0;
}

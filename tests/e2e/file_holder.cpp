// SPDX-License-Identifier: MIT
// Holds a file open for reading as another Windows program would (a caller
// viewing a bulletin, a door reading its songs), with the sharing it is
// told, until its standard input ends:
//   file_holder PATH SHARING    SHARING: some of r, w, d (read, write, delete), or -
// It says "held" on its standard output once the file is open.

#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: file_holder PATH SHARING\n");
    return 2;
  }
  const std::string sharing = argv[2];
  DWORD share = 0;
  if (sharing.find('r') != std::string::npos) share |= FILE_SHARE_READ;
  if (sharing.find('w') != std::string::npos) share |= FILE_SHARE_WRITE;
  if (sharing.find('d') != std::string::npos) share |= FILE_SHARE_DELETE;
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, nullptr, 0);
  std::wstring path(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, path.data(), size);
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "file_holder: cannot open %s: error %lu\n", argv[1], ::GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
  }
  ::CloseHandle(file);
  return 0;
}

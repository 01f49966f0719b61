// SPDX-License-Identifier: MIT
// The least work of each bulk job, for the bench to measure the programs
// against: only the reads, writes and syncs the job cannot do without,
// each a plain system call on a large buffer, nothing decoded.
//
//   floors read FILE...                  read each file to its end
//   floors write OUT BYTES FILE...       read the files, then write BYTES
//                                        bytes to OUT, sync it and its folder
//   floors tty BYTES_FILE MARK           write a screen's bytes to the
//                                        standard output, reading a key from
//                                        the standard input after each MARK
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kBlock = 1 << 20;

[[noreturn]] void Fail(const char* what, const char* name) {
  std::perror((std::string("floors: ") + what + " " + name).c_str());
  std::exit(1);
}

std::string ReadWhole(const char* name, bool keep) {
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) Fail("open", name);
  std::string kept;
  std::vector<char> block(kBlock);
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) Fail("read", name);
    if (got == 0) break;
    if (keep) kept.append(block.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return kept;
}

void WriteAll(int fd, const char* data, std::size_t size, const char* name) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) Fail("write", name);
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

void SyncFolderOf(const char* name) {
  std::string folder(name);
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::fsync(fd) != 0) Fail("sync", folder.c_str());
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "read" && argc > 2) {
    for (int i = 2; i < argc; ++i) ReadWhole(argv[i], false);
    return 0;
  }
  if (mode == "write" && argc > 3) {
    for (int i = 4; i < argc; ++i) ReadWhole(argv[i], false);
    const std::size_t bytes = std::strtoull(argv[3], nullptr, 10);
    const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fail("create", argv[2]);
    std::vector<char> block(kBlock, 'x');
    for (std::size_t left = bytes; left > 0;) {
      const std::size_t now = left < block.size() ? left : block.size();
      WriteAll(fd, block.data(), now, argv[2]);
      left -= now;
    }
    if (::fsync(fd) != 0) Fail("sync", argv[2]);
    ::close(fd);
    SyncFolderOf(argv[2]);
    return 0;
  }
  if (mode == "tty" && argc == 4) {
    const std::string screen = ReadWhole(argv[2], true);
    const std::string_view mark = argv[3];
    // Keys one at a time, as the programs read them: the terminal raw.
    termios mode{};
    if (::tcgetattr(0, &mode) == 0) {
      ::cfmakeraw(&mode);
      ::tcsetattr(0, TCSANOW, &mode);
    }
    std::size_t at = 0;
    for (;;) {
      const std::size_t found = screen.find(mark, at);
      const std::size_t end = found == std::string::npos ? screen.size() : found + mark.size();
      WriteAll(1, screen.data() + at, end - at, "the standard output");
      if (found == std::string::npos) break;
      char key = 0;
      if (::read(0, &key, 1) != 1) Fail("read", "a key");
      at = end;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: floors read FILE... | write OUT BYTES FILE... | tty BYTES_FILE MARK\n");
  return 2;
}

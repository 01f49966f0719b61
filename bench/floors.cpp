// SPDX-License-Identifier: MIT
// The least work of each bulk job, for the bench to measure the programs
// against: only the reads, writes and syncs the job cannot do without,
// each a plain system call on a large buffer, nothing decoded.
//
//   floors read FILE...                  read each file to its end
//   floors write OUT BYTES [OUT BYTES]... [-- FILE...]
//                                        read the files, then write BYTES
//                                        bytes to each OUT, sync it and its
//                                        folder
//   floors list SONGS ORDER OUT BYTES    read the song file SONGS (ORDER
//                                        alpha: and sort its titles by their
//                                        bytes; number: only read it), then
//                                        write BYTES bytes to OUT and sync it
//                                        and its folder; OUT "-" is the
//                                        standard output, raw if a terminal,
//                                        not synced
//   floors tty BYTES_FILE MARK [SONGS ORDER]
//                                        the song file read and sorted as
//                                        list does, then a screen's bytes
//                                        written to the standard output, a key
//                                        read from the standard input after
//                                        each MARK
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

// The titles of a song file (a header record, then records of 401 bytes:
// the level, the clue, the title at 162 as a length byte and 75 bytes, the
// lyrics, the number), sorted by their bytes, as the alphabetical list has
// them; the numeric one takes them as they stand.
std::size_t SortedTitles(const char* name, std::string_view order) {
  constexpr std::size_t kRecord = 401;
  constexpr std::size_t kTitle = 162;
  constexpr std::size_t kLongest = 75;
  if (order != "alpha" && order != "number") Fail("know the order", order.data());
  if (order == "number") {  // the records as they stand: a read of the file
    ReadWhole(name, false);
    return 0;
  }
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) Fail("open", name);
  struct stat about {};
  if (::fstat(fd, &about) != 0) Fail("stat", name);
  const std::size_t records = static_cast<std::size_t>(about.st_size) / kRecord;
  // The titles one after another, each where it starts and its length.
  std::string titles;
  titles.reserve(records * kLongest);
  std::vector<std::pair<std::uint32_t, std::uint8_t>> places;
  places.reserve(records);
  std::vector<char> block(kRecord * 2048);
  std::size_t record = 0;
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) Fail("read", name);
    if (got == 0) break;
    // Whole records at a time, but for the file's last (a read of a file
    // on a disk ends at its length, so a block is short only there).
    for (std::size_t at = 0; at + kRecord <= static_cast<std::size_t>(got); at += kRecord, ++record) {
      if (record == 0) continue;  // the header
      const char* text = block.data() + at + kTitle;
      const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(text[0]), kLongest);
      places.emplace_back(static_cast<std::uint32_t>(titles.size()), static_cast<std::uint8_t>(length));
      titles.append(text + 1, length);
    }
  }
  ::close(fd);
  std::vector<std::string_view> sorted;
  sorted.reserve(places.size());
  for (const auto& [at, length] : places) sorted.emplace_back(titles.data() + at, length);
  if (order == "alpha") std::stable_sort(sorted.begin(), sorted.end());
  return sorted.size();
}

void WriteBytes(int fd, std::size_t bytes, const char* name) {
  std::vector<char> block(kBlock, 'x');
  for (std::size_t left = bytes; left > 0;) {
    const std::size_t now = left < block.size() ? left : block.size();
    WriteAll(fd, block.data(), now, name);
    left -= now;
  }
}

// So many bytes in a new file, synced, and its folder synced.
void WriteSynced(const char* name, std::size_t bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("create", name);
  WriteBytes(fd, bytes, name);
  if (::fsync(fd) != 0) Fail("sync", name);
  ::close(fd);
  SyncFolderOf(name);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "read" && argc > 2) {
    for (int i = 2; i < argc; ++i) ReadWhole(argv[i], false);
    return 0;
  }
  // The files to write, in pairs up to "--"; the files to read after it.
  int reads = 2;
  while (reads < argc && std::string_view(argv[reads]) != "--") ++reads;
  if (mode == "write" && reads > 2 && (reads - 2) % 2 == 0) {
    for (int i = reads + 1; i < argc; ++i) ReadWhole(argv[i], false);
    for (int i = 2; i < reads; i += 2) WriteSynced(argv[i], std::strtoull(argv[i + 1], nullptr, 10));
    return 0;
  }
  if (mode == "list" && argc == 6) {
    SortedTitles(argv[2], argv[3]);
    const std::size_t bytes = std::strtoull(argv[5], nullptr, 10);
    if (std::string_view(argv[4]) == "-") {
      // A terminal raw, as the programs have it: no output processing.
      termios mode{};
      if (::isatty(1) && ::tcgetattr(1, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(1, TCSANOW, &mode);
      }
      WriteBytes(1, bytes, "the standard output");
    } else {
      WriteSynced(argv[4], bytes);
    }
    return 0;
  }
  if (mode == "tty" && (argc == 4 || argc == 6)) {
    if (argc == 6) SortedTitles(argv[4], argv[5]);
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
  std::fprintf(stderr, "usage: floors read FILE... | write OUT BYTES [OUT BYTES]... [-- FILE...] | list SONGS alpha|number OUT BYTES | "
               "tty BYTES_FILE MARK [SONGS alpha|number]\n");
  return 2;
}

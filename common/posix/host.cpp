// The host seam on POSIX: descriptors and errno.

#include "host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix_io.h"

namespace host {

const char* Reason(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "read-only file system";
    case EISDIR:
    case ELOOP:
    case ENXIO: return "not a regular file (a folder, FIFO, socket or device)";
    case EDQUOT: return "disk quota exceeded";
    case EFBIG: return "file too large";
    default: return "";
  }
}

int FromErrno(int errno_value) { return errno_value; }

int ReadAt(File file, void* buffer, std::size_t size, long long offset, std::size_t& done) {
  done = 0;
  for (;;) {
    ssize_t n = ::pread(static_cast<int>(file), buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done = static_cast<std::size_t>(n);
    return 0;
  }
}

int WriteAt(File file, const void* buffer, std::size_t size, long long offset, std::size_t& done) {
  done = 0;
  for (;;) {
    ssize_t n = ::pwrite(static_cast<int>(file), buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0 && size > 0) return ENOSPC;
    done = static_cast<std::size_t>(n);
    return 0;
  }
}

int ReadSome(File file, void* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  for (;;) {
    ssize_t n = ::read(static_cast<int>(file), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done = static_cast<std::size_t>(n);
    return 0;
  }
}

int WriteAll(File file, std::string_view bytes) { return WriteFully(static_cast<int>(file), bytes); }

int Truncate(File file, long long length) {
  return ::ftruncate(static_cast<int>(file), static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int Sync(File file) { return ::fsync(static_cast<int>(file)) == 0 ? 0 : errno; }

int Length(File file, long long& length) {
  struct stat info {};
  if (::fstat(static_cast<int>(file), &info) != 0) return errno;
  length = static_cast<long long>(info.st_size);
  return 0;
}

// A close interrupted by a signal has closed the descriptor all the same.
int Close(File file) { return ::close(static_cast<int>(file)) == 0 || errno == EINTR ? 0 : errno; }

File StandardInput() { return STDIN_FILENO; }
File StandardOutput() { return STDOUT_FILENO; }
File StandardError() { return STDERR_FILENO; }

Entry Look(const std::string& host_path) {
  struct stat info {};
  Entry entry;
  if (::lstat(host_path.c_str(), &info) != 0) return entry;
  entry.exists = true;
  entry.folder = S_ISDIR(info.st_mode);
  entry.volume = static_cast<std::uint64_t>(info.st_dev);
  entry.id = static_cast<std::uint64_t>(info.st_ino);
  return entry;
}

int Remove(const std::string& host_path) { return ::unlink(host_path.c_str()) == 0 ? 0 : errno; }

int Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void SleepMilliseconds(int milliseconds) { ::SleepMilliseconds(milliseconds); }

}  // namespace host

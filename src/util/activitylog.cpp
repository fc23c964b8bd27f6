#include "util/activitylog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "util/errors.h"

namespace brevandt {

std::string LogTimestamp(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

namespace {

[[noreturn]] void Fail(const std::string& path, int err) {
  throw EInOutError("Cannot write the activity log \"" + path + "\": " + std::strerror(err));
}

// Writes all of `data`; 0, or the error number of the write that failed.
int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

bool IsLogWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

void AppendLogLine(const std::string& path, std::string_view text) {
  const std::string stamp = LogTimestamp(std::chrono::system_clock::now()) + '\t';

  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) Fail(path, errno);
  ::flock(fd, LOCK_EX);
  // The line goes out as one write of its three pieces (no copy of a long text).
  iovec parts[3] = {{const_cast<char*>(stamp.data()), stamp.size()},
                    {const_cast<char*>(text.data()), text.size()},
                    {const_cast<char*>("\r\n"), 2}};
  iovec* next = parts;
  int count = 3;
  int err = 0;
  while (count > 0) {
    ssize_t n = ::writev(fd, next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    auto done = static_cast<std::size_t>(n);
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  ::flock(fd, LOCK_UN);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) Fail(path, err);
}

void AppendPackedLogLine(const std::string& path, std::string_view text) {
  const std::string stamp = LogTimestamp(std::chrono::system_clock::now()) + '\t';

  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) Fail(path, errno);
  ::flock(fd, LOCK_EX);
  constexpr std::size_t kBuffer = 64 * 1024;
  std::string buffer;
  buffer.reserve(kBuffer + stamp.size() + 2);
  buffer = stamp;
  int err = 0;
  auto put = [&](const char* data, std::size_t size) {
    while (size > 0 && err == 0) {
      const std::size_t n = std::min(size, kBuffer - buffer.size());
      buffer.append(data, n);
      data += n;
      size -= n;
      if (buffer.size() == kBuffer) {
        err = WriteAll(fd, buffer.data(), buffer.size());
        buffer.clear();
      }
    }
  };
  // Runs of other characters as they are, each run of white space as one blank.
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && err == 0) {
    const char* q = p;
    while (q < end && !IsLogWhite(*q)) ++q;
    put(p, static_cast<std::size_t>(q - p));
    if (q == end) break;
    put(" ", 1);
    while (q < end && IsLogWhite(*q)) ++q;
    p = q;
  }
  if (err == 0) {
    buffer += "\r\n";
    err = WriteAll(fd, buffer.data(), buffer.size());
  }
  ::flock(fd, LOCK_UN);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) Fail(path, err);
}

}  // namespace brevandt

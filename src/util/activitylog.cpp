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

}  // namespace brevandt

#include "util/activitylog.h"

#include <fcntl.h>
#include <sys/file.h>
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
  std::string line = LogTimestamp(std::chrono::system_clock::now());
  line.reserve(line.size() + text.size() + 3);
  line += '\t';
  line += text;
  line += "\r\n";

  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) Fail(path, errno);
  ::flock(fd, LOCK_EX);
  const char* p = line.data();
  std::size_t left = line.size();
  int err = 0;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::flock(fd, LOCK_UN);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) Fail(path, err);
}

}  // namespace brevandt

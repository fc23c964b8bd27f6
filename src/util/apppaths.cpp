#include "util/apppaths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace brevandt {

namespace fs = std::filesystem;

std::string ExePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string AppDir() {
  std::string exe = ExePath();
  std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

namespace {

std::string UserDir(const char* env, const char* fallback) {
  std::string base;
  if (const char* v = std::getenv(env); v && *v == '/') {
    base = v;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/" + fallback;
  } else {
    base = fs::temp_directory_path().string();
  }
  std::string dir = base + "/brevandt-xmlrpc/";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

}  // namespace

std::string UserConfigDir() {
  return UserDir("XDG_CONFIG_HOME", ".config");
}
std::string UserStateDir() {
  return UserDir("XDG_STATE_HOME", ".local/state");
}

std::string InstalledDataDir(const std::string& exe) {
  std::size_t slash = exe.rfind('/');
  const std::string app_dir =
      slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
  // "<prefix>/bin/../share/..." reads as "<prefix>/share/...", for the user as for the code.
  return fs::path(app_dir + "../share/brevandt-xmlrpc/").lexically_normal().string();
}

TProgramFiles TProgramFiles::ForExecutable(const std::string& exe) {
  TProgramFiles f;
  f.exe = exe;
  std::size_t slash = exe.rfind('/');
  f.app_dir = slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  auto exists = [](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; };

  // Installed: none of the shipped files beside the executable, but the share folder is there.
  f.data_dir = f.app_dir;
  const bool portable = exists(f.app_dir + "manual/index.html") ||
                        exists(f.app_dir + "service.opml") || exists(f.app_dir + "samples");
  if (!portable) {
    const std::string share = InstalledDataDir(exe);
    std::error_code ec;
    if (fs::is_directory(share, ec)) f.data_dir = share;
  }
  const bool installed = f.data_dir != f.app_dir;

  // Beside the executable when the file can be written there, else in the user's folder.
  // The settings file is replaced through a new file in its folder, so that folder must
  // take new files; so does the history's (its -wal and -shm files); the log is only
  // appended to.
  auto place = [&](const std::string& file, std::string (*user_dir)(), bool needs_folder) {
    if (installed) return user_dir() + file;
    const std::string beside = f.app_dir + file;
    const bool folder = ::access(f.app_dir.c_str(), W_OK) == 0;
    // A file replaced through its folder goes where that folder takes new files; a read-only
    // file there stays the one to use, and writing it fails with an error that names it.
    bool writable = needs_folder || !exists(beside) ? folder : ::access(beside.c_str(), W_OK) == 0;
    return writable ? beside : user_dir() + file;
  };
  f.settings = place(stem + ".ini", UserConfigDir, true);
  // A settings file beside the executable that cannot be written is still the one to read
  // until the user has a copy of their own.
  if (!installed && f.settings != f.app_dir + stem + ".ini" &&
      ::access((f.app_dir + stem + ".ini").c_str(), R_OK) == 0 && !exists(f.settings)) {
    f.settings_copy = f.settings;
    f.settings = f.app_dir + stem + ".ini";
  }
  f.log = place(stem + ".log", UserStateDir, false);
  f.history = place(kHistoryFileName, UserStateDir, true);
  // The service list: beside the executable, else the user's own, else the shipped one.
  f.service_list = f.app_dir + "service.opml";
  if (!exists(f.service_list)) {
    std::string user = UserConfigDir() + "service.opml";
    f.service_list = exists(user) ? user : f.data_dir + "service.opml";
  }
  f.manual = f.data_dir + "manual/index.html";
  f.samples = f.data_dir + "samples";
  return f;
}

}  // namespace brevandt

#pragma once
// Where the program's files live. Portable use keeps them beside the executable, named
// after it: "<exe>.ini", "<exe>.log", "service.opml", "manual/index.html". When the
// executable's folder cannot be written (a system-wide install), the settings file goes to
// the user's configuration folder and the log to the user's state folder (the XDG base
// directories), so that the program can always save its settings and log its exchanges.
// The history of exchanges, "brevandt-xmlrpc-history.sqlite", lives where the log lives,
// by the same rules; every program of one folder shares it.
#include <string>

namespace brevandt {

// Full path of the running executable.
std::string ExePath();
// Its folder, with the trailing separator.
std::string AppDir();

struct TProgramFiles {
  std::string exe;           // the executable, for its version data and date
  std::string app_dir;       // with the trailing separator
  std::string settings;      // the settings file
  std::string log;           // the activity log
  std::string history;       // the history of exchanges
  std::string service_list;  // "service.opml" loaded at start-up
  std::string manual;        // the manual's start page

  // The files of the executable at `exe`, by the rules above.
  static TProgramFiles ForExecutable(const std::string& exe);
};

// Name of the history file, the same for every program.
inline constexpr const char* kHistoryFileName = "brevandt-xmlrpc-history.sqlite";

// "$XDG_CONFIG_HOME/brevandt-xmlrpc/" (or "~/.config/brevandt-xmlrpc/") and the state
// counterpart; created when missing.
std::string UserConfigDir();
std::string UserStateDir();

}  // namespace brevandt

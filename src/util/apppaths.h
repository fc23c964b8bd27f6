#pragma once
// Where the program's files live.
//
// Portable use keeps everything beside the executable: "<exe>.ini", "<exe>.log" (named
// after it), "service.opml", "manual/index.html" and "samples/". When the executable's
// folder cannot be written, the settings file goes to the user's configuration folder and
// the log to the user's state folder (the XDG base directories), so that the program can
// always save its settings and log its exchanges. The history of exchanges,
// "brevandt-xmlrpc-history.sqlite", lives where the log lives, by the same rules; every
// program of one folder shares it.
//
// An installed program ("<prefix>/bin/<exe>", with none of the shipped files beside it but
// a folder "<prefix>/share/brevandt-xmlrpc/") reads the shipped files (manual, samples,
// service list) from that folder and keeps its settings and log in the user's folders,
// whoever runs it: nothing is ever written beside an installed executable.
#include <string>

namespace brevandt {

// Full path of the running executable.
std::string ExePath();
// Its folder, with the trailing separator.
std::string AppDir();

struct TProgramFiles {
  std::string exe;       // the executable, for its version data and date
  std::string app_dir;   // with the trailing separator
  std::string data_dir;  // the shipped files' folder, with the trailing separator:
                         // app_dir, or an installed program's share folder
  std::string settings;  // the settings file
  // Where the settings go when `settings` cannot be written at exit: the user's copy, for a
  // settings file beside the executable that can be read and not written (while there is
  // no such copy yet). Empty when `settings` is where they are written.
  std::string settings_copy;
  std::string log;           // the activity log
  std::string history;       // the history of exchanges
  std::string service_list;  // "service.opml" loaded at start-up
  std::string manual;        // the manual's start page
  std::string samples;       // the sample requests' folder, without trailing separator

  // The files of the executable at `exe`, by the rules above.
  static TProgramFiles ForExecutable(const std::string& exe);
};

// Name of the history file, the same for every program.
inline constexpr const char* kHistoryFileName = "brevandt-xmlrpc-history.sqlite";

// The share folder an installed executable at `exe` reads its shipped files from:
// "<prefix>/share/brevandt-xmlrpc/" for "<prefix>/bin/<exe>", whether or not it exists.
std::string InstalledDataDir(const std::string& exe);

// "$XDG_CONFIG_HOME/brevandt-xmlrpc/" (or "~/.config/brevandt-xmlrpc/") and the state
// counterpart; created when missing.
std::string UserConfigDir();
std::string UserStateDir();

}  // namespace brevandt

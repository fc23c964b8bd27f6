// Writes a settings file the way the program does at exit, and can die or run out of room
// in the middle of it: ini_writer FILE kill|full|ok
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "util/inifile.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[2];
  brevandt::TIniFile ini(argv[1]);
  ini.WriteString("Connection", "host", "new-host");
  ini.WriteString("Big", "value", std::string(1 << 16, 'v'));
  if (mode == "kill") {
    brevandt::TIniFile::BeforeReplaceHook = [](const std::string&) { raise(SIGKILL); };
  } else if (mode == "full") {
    // The file system refuses more than a few bytes, as a full disk does.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  try {
    ini.UpdateFile();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  }
  return 0;
}

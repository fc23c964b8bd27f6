// Records entries into a history store from a process of its own, so that tests can run
// two at once, kill one in the middle, or let the disk fill up under it:
//   history_writer STORE TAG COUNT BYTES MAX_ENTRIES [full]
// records COUNT entries (0: until killed) whose request and reply are BYTES long and made
// of "TAG#N " repeated, printing N after each. With "full", the file system refuses to let
// a file grow past 256 kB after the first entry, as a full disk does; the entry that no
// longer fits fails and the program exits with 3.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "history/history.h"

namespace {

std::string Text(const std::string& tag, long n, std::size_t bytes) {
  const std::string unit = tag + "#" + std::to_string(n) + " ";
  std::string s;
  s.reserve(bytes + unit.size());
  while (s.size() < bytes) s += unit;
  s.resize(bytes);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  const std::string tag = argv[2];
  const long count = std::atol(argv[3]);
  const auto bytes = static_cast<std::size_t>(std::atol(argv[4]));
  const bool full = argc > 6 && std::string(argv[6]) == "full";
  brevandt::THistoryLimits limits;
  limits.max_entries = std::atol(argv[5]);
  limits.max_text_bytes = 0;
  brevandt::THistoryStore store(argv[1], limits);
  try {
    for (long n = 1; count == 0 || n <= count; ++n) {
      brevandt::THistoryEntry e;
      e.when = std::chrono::system_clock::now();
      e.host = "127.0.0.1";
      e.port = 8765;
      e.uri = "/RPC2";
      e.method = tag;
      e.command = "history_writer";
      e.request = Text(tag, n, bytes);
      e.reply = Text(tag, n, full && n > 1 ? 1 << 20 : bytes);
      store.Record(e);
      std::printf("%ld\n", n);
      std::fflush(stdout);
      if (full && n == 1) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
    }
  } catch (const brevandt::EHistoryUnavailable& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unexpected: %s\n", e.what());
    return 4;
  }
  return 0;
}

// The ways in beside their usual peers, against the same demo server: HTTP over a unix socket
// beside curl --unix-socket; SCGI beside Python's xmlrpc.client with an SCGI transport; and
// the peak memory of --raw beside curl for one large reply over HTTP. Prints the best of a few
// runs (time) and the largest resident size seen (memory).
// Run: transports_bench [MB ...]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "support/fixtures.h"
#include "support/peers.h"
#include "support/process.h"

extern char** environ;

using namespace brevandt;
using Clock = std::chrono::steady_clock;

namespace {

struct Measured {
  double seconds = 0;
  long max_rss_kb = 0;
};

// Runs `command` through the shell; its time and its (and its children's) peak memory.
Measured Run(const std::string& command) {
  std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                             const_cast<char*>(command.c_str()), nullptr};
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measured m;
  m.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  m.max_rss_kb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "failed: %s\n", command.c_str());
  return m;
}

Measured Best(const std::string& command, int runs) {
  Measured best{1e9, 0};
  for (int i = 0; i < runs; ++i) {
    const Measured m = Run(command);
    best.seconds = std::min(best.seconds, m.seconds);
    best.max_rss_kb = std::max(best.max_rss_kb, m.max_rss_kb);
  }
  return best;
}

constexpr char kPythonScgi[] = R"(
import socket, sys, time, xmlrpc.client
class Scgi(xmlrpc.client.Transport):
    def request(self, host, handler, body, verbose=False):
        h, p = host.split(":")
        s = socket.create_connection((h, int(p)))
        head = b"CONTENT_LENGTH\0%d\0SCGI\x001\0REQUEST_METHOD\0POST\0REQUEST_URI\0%s\0" % (
            len(body), handler.encode())
        s.sendall(b"%d:%s," % (len(head), head) + body)
        f = s.makefile("rb")
        while f.readline().strip():
            pass
        p, u = self.getparser()
        while True:
            chunk = f.read(1 << 16)
            if not chunk:
                break
            p.feed(chunk)
        p.close()
        s.close()
        return u.close()
proxy = xmlrpc.client.ServerProxy("http://" + sys.argv[1] + "/RPC2", transport=Scgi())
proxy.demo.records(int(sys.argv[2]))
)";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<double> sizes = bench::Sizes(argc, argv);
  const int runs = 5;
  test::TempDir dir;
  const std::string cli = test::BinPath("brevandt-xmlrpc-cli");
  const std::string out = (dir / "out").string();
  test::WriteFile(dir / "scgi.py", kPythonScgi);

  test::DemoServer http({"--unix-socket", (dir / "http.sock").string()});
  test::DemoServer scgi({"--scgi"});
  test::DemoServer tcp;

  std::printf("%-28s %6s %10s %10s %8s\n", "way in", "MB", "ours s", "theirs s", "ratio");
  for (double mb : sizes) {
    // demo.records writes about 325 bytes a record.
    const int records = static_cast<int>(mb * 1e6 / 325);
    const std::string request =
        "<?xml version=\"1.0\"?><methodCall><methodName>demo.records</methodName><params><param>"
        "<value><int>" +
        std::to_string(records) + "</int></value></param></params></methodCall>";
    test::WriteFile(dir / "request.xml", request);
    const std::string req = (dir / "request.xml").string();

    const Measured ours_unix = Best(
        cli + " --unix-socket " + http.where() + " --uri /RPC2 --raw call " + req + " > " + out,
        runs);
    const Measured curl_unix =
        Best("curl -s -0 --unix-socket " + http.where() + " -o " + out +
                 " -H 'Content-Type: text/xml' --data-binary @" + req + " http://localhost/RPC2",
             runs);
    // The size from the file system: reading the file would grow this process, whose peak
    // a child started from it inherits until it has run exec.
    const double got = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
    std::printf("%-28s %6.1f %10.3f %10.3f %8.2f\n", "http, unix socket / curl", got,
                ours_unix.seconds, curl_unix.seconds, ours_unix.seconds / curl_unix.seconds);

    const std::string scgi_url = "scgi://" + scgi.where() + "/RPC2";
    const Measured ours_scgi =
        Best(cli + " --uri " + scgi_url + " --raw call " + req + " > " + out, runs);
    const Measured ours_scgi_json =
        Best(cli + " --uri " + scgi_url + " --json call-method demo.records i/" +
                 std::to_string(records) + " > " + out,
             runs);
    const Measured python = Best("python3 " + (dir / "scgi.py").string() + " " + scgi.where() +
                                     " " + std::to_string(records),
                                 runs);
    std::printf("%-28s %6.1f %10.3f %10.3f %8.2f\n", "scgi --raw / python", got, ours_scgi.seconds,
                python.seconds, ours_scgi.seconds / python.seconds);
    std::printf("%-28s %6.1f %10.3f %10.3f %8.2f\n", "scgi --json / python", got,
                ours_scgi_json.seconds, python.seconds, ours_scgi_json.seconds / python.seconds);

    const std::string tcp_url = "http://" + tcp.where() + "/RPC2";
    const Measured ours_mem =
        Best(cli + " --uri " + tcp_url + " --raw call " + req + " > " + out, 1);
    const Measured curl_mem =
        Best("curl -s -0 -o " + out + " -H 'Content-Type: text/xml' --data-binary @" + req + " " +
                 tcp_url,
             1);
    std::printf(
        "%-28s %6.1f %9.1fM %9.1fM %8.2f\n", "peak memory, --raw / curl", got,
        static_cast<double>(ours_mem.max_rss_kb) / 1024,
        static_cast<double>(curl_mem.max_rss_kb) / 1024,
        static_cast<double>(ours_mem.max_rss_kb) / static_cast<double>(curl_mem.max_rss_kb));
  }
  std::printf("time: best of %d runs; ratio is ours over theirs.\n", runs);
  return 0;
}

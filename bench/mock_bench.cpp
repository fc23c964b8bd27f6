// The mock server beside Python's SimpleXMLRPCServer serving the same answer, both driven by
// ab with 8 connections at once (a new connection for each call, as ab does without -k);
// then the mock server's resident memory across many calls on kept-alive connections.
// Prints figures; fails on nothing but a peer that does not start.
// Run: mock_bench [CALLS]        (default 1000000 for the memory run)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"

using namespace brevandt;
using namespace brevandt::test;

namespace {

// Port 0 lets the system choose, and the script prints the port it got. The flush matters: output
// to a pipe is buffered, and the reader would wait for a line that never came. Request logging is
// silenced so that it costs the server no time. The raw literal ends at the first closing
// parenthesis followed by a double quote, so the script must not contain that pair.
constexpr const char* kPython = R"(import sys
from xmlrpc.server import SimpleXMLRPCServer, SimpleXMLRPCRequestHandler
class Quiet(SimpleXMLRPCRequestHandler):
    rpc_paths = ("/RPC2",)
    def log_message(self, *args): pass
server = SimpleXMLRPCServer(("127.0.0.1", 0), requestHandler=Quiet, logRequests=False)
server.register_function(lambda a, b: a + b, "demo.add")
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// The arguments 2 and 3 have to agree with the rule main writes for the mock server.
constexpr const char* kCall =
    "<?xml version=\"1.0\"?>\n<methodCall><methodName>demo.add</methodName><params>"
    "<param><value><int>2</int></value></param><param><value><int>3</int></value></param>"
    "</params></methodCall>\n";

// ab's "Requests per second", and how many calls failed.
struct AbFigures {
  double per_second = 0;
  // Stays -1 when ab printed no such line, which sets an unknown count apart from no failures.
  long failed = -1;
};

// Runs ab to its end and picks two figures from its report. The time limit of an hour leaves room
// for the million calls of the memory run.
AbFigures Ab(const std::string& url, const std::string& body_file, long calls, bool keep_alive) {
  std::vector<std::string> argv{"/usr/bin/ab",         "-q", "-c",      "8",  "-n",
                                std::to_string(calls), "-p", body_file, "-T", "text/xml"};
  if (keep_alive) argv.push_back("-k");
  argv.push_back(url);
  const ProcessResult r = RunProcess(argv, "", std::chrono::seconds(3600));
  AbFigures f;
  std::smatch m;
  // The group stops at the first character that is neither digit nor point: "Requests per second:
  // 25123.45 [#/sec] (mean)" gives 25123.45.
  if (std::regex_search(r.out, m, std::regex(R"(Requests per second:\s+([0-9.]+))")))
    f.per_second = std::atof(m[1].str().c_str());
  if (std::regex_search(r.out, m, std::regex(R"(Failed requests:\s+([0-9]+))")))
    f.failed = std::atol(m[1].str().c_str());
  // A rate of 0 means the line was missing. The run is reported and the benchmark goes on with the
  // zero.
  if (f.per_second == 0) std::fprintf(stderr, "ab failed:\n%s%s", r.out.c_str(), r.err.c_str());
  return f;
}

// User and system time the process has used, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses and may itself hold spaces or
  // parentheses, so the split starts after the last one. The first field read is then number 3,
  // the state.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string f;
  double ticks = 0;
  // Fields 14 and 15 are user and system time in clock ticks. At 100 ticks a second, 250 ticks
  // make 2.5 s.
  for (int i = 3; i <= 15 && fields >> f; ++i)
    if (i == 14 || i == 15) ticks += std::atof(f.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One ab run: calls per second, and the server's processor time per call.
void Measure(const char* name, pid_t server, const std::string& url, const std::string& body,
             long calls, bool keep_alive, double* per_second) {
  // The counter covers the server's whole life, so the run's share is the difference: 0.5 s more
  // over 20,000 calls is 25 us a call. With ticks of 10 ms, that many calls bring the step down to
  // 0.5 us.
  const double cpu0 = CpuSeconds(server);
  const AbFigures f = Ab(url, body, calls, keep_alive);
  const double cpu = CpuSeconds(server) - cpu0;
  std::printf("  %-28s %9.0f calls/s  %6.1f us of processor a call  (%ld failed)\n", name,
              f.per_second, cpu * 1e6 / static_cast<double>(calls), f.failed);
  *per_second = f.per_second;
}

// Finds the line that begins with VmRSS: and reads the number after those six characters; atol
// skips the blanks and stops before the unit. Returns -1 when there is no such line.
long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long memory_calls = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long speed_calls = 20000;
  TempDir dir;
  WriteFile(dir / "call.xml", kCall);
  // The mock server answers from this fixed result, while the Python server really adds the two
  // numbers.
  WriteFile(dir / "rules.yaml", "calls:\n  - {method: demo.add, params: [2, 3], result: 5}\n");
  WriteFile(dir / "peer.py", kPython);

  ChildProcess mock({BinPath("brevandt-xmlrpc-mock"), "--stop-on-eof", "serve", "--port", "0",
                     (dir / "rules.yaml").string()});
  const std::string line = mock.ReadLine();
  if (line.rfind("listening on http://", 0) != 0) {
    std::fprintf(stderr, "the mock server did not start: %s\n", line.c_str());
    return 1;
  }
  const std::string mock_url = line.substr(13) + "RPC2";
  ChildProcess python({"/usr/bin/python3", (dir / "peer.py").string()});
  // The script prints its port after the server object has bound and begun to listen, so ab can
  // connect as soon as this line is read.
  const std::string port = python.ReadLine();
  if (port.empty()) {
    std::fprintf(stderr, "the Python server did not start\n");
    return 1;
  }
  const std::string python_url = "http://127.0.0.1:" + port + "/RPC2";
  const std::string body = (dir / "call.xml").string();

  std::printf("demo.add(2, 3) answered by a rule, ab -c 8 -n %ld:\n", speed_calls);
  // The runs follow one another, so the server not being measured sits idle.
  double mock_new = 0, mock_kept = 0, py_new = 0, py_kept = 0;
  Measure("mock, a connection a call", mock.pid(), mock_url, body, speed_calls, false, &mock_new);
  Measure("mock, kept alive (-k)", mock.pid(), mock_url, body, speed_calls, true, &mock_kept);
  Measure("Python, a connection a call", python.pid(), python_url, body, speed_calls, false,
          &py_new);
  // Python's server speaks HTTP/1.0 and closes after each call, -k or not.
  Measure("Python, -k (closes anyway)", python.pid(), python_url, body, speed_calls, true,
          &py_kept);
  // Guards the division when ab gave no figure. Both Python runs measure the same behaviour, so
  // the kept-alive ratio uses the better: 62,000 beside 3,000 and 3,100 prints 20.0 x.
  if (py_new > 0)
    std::printf("  calls/s beside Python: %.1f x a connection a call, %.1f x kept alive\n",
                mock_new / py_new, mock_kept / std::max(py_new, py_kept));

  std::printf("\nresident memory of brevandt-xmlrpc-mock, ab -c 8 -k (kept-alive connections):\n");
  // The mock server has answered the two speed runs by now, so this baseline already includes what
  // its first calls allocated.
  std::printf("  at start                      %9ld kB\n", RssKb(mock.pid()));
  // Only the memory left afterwards is of interest here, so the figures are dropped. Growth
  // between this reading and the last one is what the many calls added.
  Ab(mock_url, body, 10000, true);
  std::printf("  after 10000 calls             %9ld kB\n", RssKb(mock.pid()));
  const AbFigures k = Ab(mock_url, body, memory_calls, true);
  std::printf("  after %ld more calls: %ld kB  (%.0f calls/s, %ld failed)\n", memory_calls,
              RssKb(mock.pid()), k.per_second, k.failed);
  return 0;
}

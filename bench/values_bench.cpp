// Reading replies as values. Prints, for a reply of about 100,000 structs (10 MB by default):
//  - expat alone parsing the text (no handlers) and the value reader building values from it,
//    the least processor time of several runs each, in this run;
//    the ratio is expat's time over the reader's (the goal is 0.8 or more);
//  - `brevandt-xmlrpc-cli --json call` beside Python's xmlrpc.client making the same call and
//    printing the result as JSON, both against the same loopback server (the goal is 0.5 or
//    less of Python's time).
// "Expat alone" is the library with no handlers at all; the figure with empty handlers is shown
// beside it for comparison.
// Run: values_bench [MB]
#include <expat.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "exchange/json_values.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "xmlrpc/value_reader.h"

using namespace brevandt;
using Clock = std::chrono::steady_clock;

namespace {

std::string MakeReply(std::size_t bytes, std::size_t& structs) {
  std::string s = "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value><array><data>\n";
  s.reserve(bytes + 512);
  structs = 0;
  for (int i = 0; s.size() < bytes; ++i, ++structs) {
    s += "<value><struct><member><name>id</name><value><int>" + std::to_string(i) +
         "</int></value></member></struct></value>\n";
  }
  s += "</data></array></value></param></params></methodResponse>\n";
  return s;
}

// Processor time of this thread: other work on a shared machine does not count.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <typename F>
double Best(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const double t0 = CpuSeconds();
    f();
    best = std::min(best, CpuSeconds() - t0);
  }
  return best;
}

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

void ExpatAlone(const std::string& text, bool handlers) {
  XML_Parser p = XML_ParserCreate(nullptr);
  if (handlers) {
    XML_SetElementHandler(p, NoStart, NoEnd);
    XML_SetCharacterDataHandler(p, NoText);
  }
  if (XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK) {
    std::fprintf(stderr, "expat: %s\n", XML_ErrorString(XML_GetErrorCode(p)));
    std::exit(1);
  }
  XML_ParserFree(p);
}

double RunProcess(const std::vector<std::string>& argv, std::size_t& out_size) {
  auto t0 = Clock::now();
  test::ProcessResult r = test::RunProcess(argv);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (r.exit_code != 0) {
    std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r.err.c_str());
    std::exit(1);
  }
  out_size = r.out.size();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // --profile N: only read the reply N times; --profile-expat N: only parse it with expat
  // (for a profiler).
  const bool profile = argc > 2 && std::string(argv[1]).rfind("--profile", 0) == 0;
  const double mb = argc > 1 && !profile ? std::atof(argv[1]) : 10;
  std::size_t structs = 0;
  const std::string body = MakeReply(static_cast<std::size_t>(mb * 1e6), structs);
  if (profile) {
    const bool expat_only = std::string(argv[1]) == "--profile-expat";
    for (int i = std::atoi(argv[2]); i > 0; --i) {
      if (expat_only) {
        ExpatAlone(body, true);
      } else {
        xmlrpc::ReadMessage(body);
      }
    }
    return 0;
  }
  const int runs = 15;

  // Taken in turns, so that a busy moment of the machine falls on all three alike.
  double expat = 1e9, expat_handlers = 1e9, reader = 1e9;
  std::size_t items = 0;
  for (int i = 0; i < runs; ++i) {
    expat = std::min(expat, Best(1, [&] { ExpatAlone(body, false); }));
    expat_handlers = std::min(expat_handlers, Best(1, [&] { ExpatAlone(body, true); }));
    // The values of the previous run are destroyed outside the time taken.
    std::optional<xmlrpc::Message> kept;
    reader = std::min(reader, Best(1, [&] { kept.emplace(xmlrpc::ReadMessage(body)); }));
    items = kept->params.at(0).Items().size();
  }
  const double json = Best(3, [&] {
    xmlrpc::Message m = xmlrpc::ReadMessage(body);
    std::string text = JsonText(ValueToJson(m.params.at(0)));
    items = text.size() ? items : 0;
  });
  std::printf("reply: %.1f MB, %zu structs (%zu read)\n", body.size() / 1e6, structs, items);
  std::printf("%-34s %9.3f s %9.1f MB/s\n", "expat alone (no handlers)", expat,
              body.size() / 1e6 / expat);
  std::printf("%-34s %9.3f s %9.1f MB/s\n", "expat with empty handlers", expat_handlers,
              body.size() / 1e6 / expat_handlers);
  std::printf("%-34s %9.3f s %9.1f MB/s\n", "value reader", reader, body.size() / 1e6 / reader);
  std::printf("%-34s %9.3f s\n", "value reader + JSON text", json);
  std::printf("reader speed / expat speed: %.2f (goal >= 0.8)\n\n", expat / reader);

  test::TempDir dir;
  const std::string request =
      "<?xml version=\"1.0\"?><methodCall><methodName>records</methodName></methodCall>";
  test::WriteFile(dir / "request.xml", request);
  const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
  const int calls = 5;
  std::vector<test::Script> scripts(2 * calls, test::Script::Reply(reply));
  test::LoopbackServer server(scripts);
  const std::string port = std::to_string(server.Port());
  const std::string python =
      "import json, sys, xmlrpc.client\n"
      "r = xmlrpc.client.ServerProxy('http://127.0.0.1:" +
      port +
      "/RPC2').records()\n"
      "sys.stdout.write(json.dumps(r, indent=2) + '\\n')\n";
  double cli = 1e9, py = 1e9;
  std::size_t cli_out = 0, py_out = 0;
  for (int i = 0; i < calls; ++i) {
    cli = std::min(
        cli, RunProcess({test::BinPath("brevandt-xmlrpc-cli"), "--host", "127.0.0.1", "--port",
                         port, "--uri", "/RPC2", "--json", "call", (dir / "request.xml").string()},
                        cli_out));
    py = std::min(py, RunProcess({"/usr/bin/python3", "-c", python}, py_out));
  }
  std::printf("%-34s %9.3f s (%zu bytes of JSON)\n", "brevandt-xmlrpc-cli --json call", cli,
              cli_out);
  std::printf("%-34s %9.3f s (%zu bytes of JSON)\n", "python3 xmlrpc.client + json", py, py_out);
  std::printf("command line / Python: %.2f (goal <= 0.5)\n", cli / py);
  return 0;
}

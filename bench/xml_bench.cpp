// Prints how fast replies are scanned and presented, beside a plain memchr walk over the
// same bytes. Replies are generated as a server returns a list of records: an array of
// structs. Run: build/release/bin/xml_bench [sizes in MB...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "xml/utf8xmlpars.h"
#include "xmlrpc/xmlrpc_cli.h"

using namespace brevandt;
using Clock = std::chrono::steady_clock;

namespace {

std::string MakeReply(std::size_t bytes) {
  std::string s =
      "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><array><data>\n";
  s.reserve(bytes + 512);
  for (int i = 0; s.size() < bytes; ++i) {
    s += "<value><struct>\n<member>\n<name>id</name>\n<value><int>";
    s += std::to_string(i);
    s += "</int></value>\n</member>\n<member>\n<name>name</name>\n<value><string>Record number ";
    s += std::to_string(i);
    s += " &amp; friends</string></value>\n</member>\n<member>\n<name>active</name>\n"
         "<value><boolean>1</boolean></value>\n</member>\n<member>\n<name>score</name>\n"
         "<value><double>0.25</double></value>\n</member>\n</struct></value>\n";
  }
  s += "</data></array></value>\n</param>\n</params>\n</methodResponse>\n";
  return s;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

template <typename F>
double Best(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, Seconds(t0, Clock::now()));
  }
  return best;
}

volatile std::size_t g_sink;

}  // namespace

int main(int argc, char** argv) {
  const std::vector<double> sizes = bench::Sizes(argc, argv);

  std::printf("%-6s %12s %12s %9s %12s %12s %12s %10s\n", "MB", "memchr MB/s", "scan MB/s",
              "scan/walk", "copy+scan", "present s", "peak MiB", "peak/size");
  for (double mb : sizes) {
    const std::string reply = MakeReply(static_cast<std::size_t>(mb * 1e6));
    const double size_mb = static_cast<double>(reply.size()) / 1e6;
    const int runs = mb > 20 ? 3 : 7;

    double walk = Best(runs, [&] {
      std::size_t n = 0;
      const char* p = reply.data();
      const char* end = p + reply.size();
      while (
          (p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))))) {
        ++n;
        ++p;
      }
      g_sink = n;
    });

    auto scan_with = [&](bool copy) {
      TUtf8ToWideXMLParser p;
      if (copy) {
        p.LoadFromText(reply);
      } else {
        p.LoadFromView(reply);
      }
      p.StartScanning();
      std::size_t n = 0;
      while (p.ScanNext()) n += p.Content().size() + p.ElementName().size();
      g_sink = n;
    };
    double scan = Best(runs, [&] { scan_with(false); });
    double copy_scan = Best(runs, [&] { scan_with(true); });

    // Presenting a reply as the window does: the body is handed to the document, which is
    // asked the fault questions and for the display text.
    auto present_body = [&](std::string body) {
      TXMLRPCResponse r(std::move(body), false, false);
      bool fault = r.IsFault();
      std::int32_t code = r.FaultCode();
      std::string str = r.FaultString();
      std::string text = r.GetText();
      g_sink = text.size() + str.size() + static_cast<std::size_t>(code) + fault;
    };
    double present_s = 1e9;
    for (int i = 0; i < runs; ++i) {
      std::string body = reply;
      auto t0 = Clock::now();
      present_body(std::move(body));
      present_s = std::min(present_s, Seconds(t0, Clock::now()));
    }
    // Memory while presenting: the reply body itself plus what presenting adds on top.
    std::string body = reply;
    ResetPeak();
    const long before = StatusKiB("VmRSS:");
    present_body(std::move(body));
    const double peak_mib = (static_cast<double>(StatusKiB("VmHWM:") - before) * 1024.0 +
                             static_cast<double>(reply.size())) /
                            1048576.0;

    std::printf("%-6.1f %12.0f %12.0f %9.2f %12.0f %12.3f %12.1f %10.2f\n", size_mb, size_mb / walk,
                size_mb / scan, walk / scan, size_mb / copy_scan, present_s, peak_mib,
                peak_mib * 1.048576 / size_mb);
  }
  std::printf(
      "scan MB/s reads the reply in place (as the documents do); copy+scan copies it "
      "first.\npeak MiB is the reply body plus the resident growth while presenting it.\n");
  return 0;
}

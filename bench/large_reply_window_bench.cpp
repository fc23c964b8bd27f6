// A large reply in the window: the time from Execute to the reply shown, the time from the
// reply's last byte to its first rows shown, and the peak memory, in each of the Response
// page's views (Text, Values, XML, Table and Wire), for replies of 1, 10 and 50 MB served
// from a loopback server, beside the same exchange through the command line.
// Run: large_reply_window_bench [MB ...]
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextDocument>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "http/httpclient.h"
#include "quiet_desktop.h"
#include "support/find_control.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "window/mainform.h"
#include "window/pages/request_page.h"
#include "window/pages/response_views.h"
#include "window/pages/table_view.h"
#include "window/pages/values_view.h"
#include "window/pages/xml_view.h"
#include "window/widgets/desktop.h"
#include "window/widgets/textview.h"

using namespace brevandt;
using brevandt::test::Find;
using Clock = std::chrono::steady_clock;

namespace {

std::string MakeReply(std::size_t bytes) {
  std::string s =
      "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><array><data>\n";
  s.reserve(bytes + 512);
  for (int i = 0; s.size() < bytes; ++i) {
    s += "<value><struct>\n<member>\n<name>id</name>\n<value><int>" + std::to_string(i) +
         "</int></value>\n</member>\n<member>\n<name>name</name>\n<value><string>Record " +
         std::to_string(i) + "</string></value>\n</member>\n</struct></value>\n";
  }
  s += "</data></array></value>\n</param>\n</params>\n</methodResponse>\n";
  return s;
}

// A view of the Response page: the widget painted to show the reply, and whether it shows
// it (an empty string) or what it shows instead.
struct TView {
  const char* name;
  QWidget* (*viewport)(TResponseViews& views, TMainForm& form);
  std::string (*shown)(TResponseViews& views);
};

const TView kViews[] = {
    {"Text",
     [](TResponseViews&, TMainForm& form) { return Find<TTextView>(form, "Response")->viewport(); },
     [](TResponseViews&) { return std::string(); }},
    {"Values", [](TResponseViews& views, TMainForm&) { return views.Values()->Tree()->viewport(); },
     [](TResponseViews& views) {
       return views.Values()->Model()->rowCount() == 1
                  ? std::string()
                  : "values not shown: " + views.Values()->Error().toStdString();
     }},
    {"XML", [](TResponseViews& views, TMainForm&) { return views.Xml()->viewport(); },
     [](TResponseViews& views) {
       return views.Xml()->document()->blockCount() > 100 ? std::string() : "XML not shown";
     }},
    {"Table", [](TResponseViews& views, TMainForm&) { return views.Table()->Grid()->viewport(); },
     [](TResponseViews& views) {
       return views.Table()->Model()->rowCount() > 0 ? std::string() : "table not shown";
     }},
    {"Wire", [](TResponseViews& views, TMainForm&) { return views.Wire()->viewport(); },
     [](TResponseViews& views) {
       return views.Wire()->toPlainText().contains("methodResponse") ? std::string()
                                                                     : "wire not shown";
     }},
};

long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::vector<double> sizes = bench::Sizes(argc, argv);

  test::TempDir dir;
  const TProgramFiles files = BenchFiles(dir.path(), argv[0]);
  QuietDesktop desktop;
  const std::string request = "<methodCall><methodName>records</methodName></methodCall>";
  test::WriteFile(dir / "request.xml", request);

  std::printf("%-6s %-7s %10s %16s %14s %10s %16s\n", "MB", "view", "window s", "last byte to s",
              "peak MB", "peak/size", "command line s");
  for (double mb : sizes) {
    const std::string body = MakeReply(static_cast<std::size_t>(mb * 1e6));
    const std::string reply =
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const double size_mb = static_cast<double>(body.size()) / 1e6;

    double cli_s;
    {
      test::LoopbackServer server({test::Script::Reply(reply)});
      auto t0 = Clock::now();
      test::ProcessResult r =
          test::RunProcess({test::BinPath("brevandt-xmlrpc-cli"), "--host", "127.0.0.1", "--port",
                            std::to_string(server.Port()), "--uri", "/RPC2", "call",
                            (dir / "request.xml").string()});
      cli_s = std::chrono::duration<double>(Clock::now() - t0).count();
      if (r.exit_code != 0) std::fprintf(stderr, "command line failed: %s\n", r.err.c_str());
    }
    for (const TView& view : kViews) {
      double window_s, shown_s, peak_mb;
      {
        test::LoopbackServer server({test::Script::Reply(reply)});
        TMainForm form(files, desktop);
        form.resize(800, 600);
        form.show();
        TResponseViews& views = *Find<TResponseViews>(form, "ResponseViews");
        views.SetMode(view.name);
        if (views.Mode() != view.name) std::fprintf(stderr, "no %s view\n", view.name);
        QApplication::processEvents();
        Find<QLineEdit>(form, "host")->setText("127.0.0.1");
        Find<QLineEdit>(form, "port")->setText(QString::number(server.Port()));
        Find<QLineEdit>(form, "uri")->setText("/RPC2");
        Find<TRequestPage>(form, "tabRequest")->SetRequestText(request);
        // The moment the reply's last byte is read.
        Clock::time_point last_byte{};
        auto& events = form.http().Events;
        auto work_end = events.OnWorkEnd;
        events.OnWorkEnd = [&](TWorkMode mode) {
          if (mode == TWorkMode::wmRead) last_byte = Clock::now();
          if (work_end) work_end(mode);
        };
        // What an earlier view freed goes back to the system first: held by the allocator, it
        // would hide this view's growth.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKiB("VmRSS:");
        auto t0 = Clock::now();
        Find<QPushButton>(form, "ExecuteRequestBtn")->click();
        // Waits as the window's event loop does, asleep until something happens: a loop that
        // polls would take a core from the threads that read the reply.
        while (form.Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Shown: laid out and painted once.
        view.viewport(views, form)->repaint();
        QApplication::processEvents();
        const auto t1 = Clock::now();
        window_s = std::chrono::duration<double>(t1 - t0).count();
        shown_s = last_byte == Clock::time_point{}
                      ? -1
                      : std::chrono::duration<double>(t1 - last_byte).count();
        peak_mb = static_cast<double>(StatusKiB("VmHWM:") - before) / 1024.0 * 1.048576;
        if (Find<TTextView>(form, "Response")->toPlainText().size() < 100)
          std::fprintf(stderr, "reply not shown\n");
        if (const std::string wrong = view.shown(views); !wrong.empty())
          std::fprintf(stderr, "%s: %s\n", view.name, wrong.c_str());
      }
      std::printf("%-6.1f %-7s %10.3f %16.3f %14.1f %10.2f %16.3f\n", size_mb, view.name, window_s,
                  shown_s, peak_mb, peak_mb / size_mb, cli_s);
    }
  }
  std::printf(
      "window s: Execute to the reply laid out and painted in the view; last byte to s: from\n"
      "the reply's last byte read to the same moment; peak: resident growth during it.\n");
  return 0;
}

// How live the window stays while an exchange runs: the longest gap between the ticks of a
// 10 ms timer on the window's event loop during a 10 MB reply and during a slow server's
// wait, and the time from Cancel to the exchange ended.
// Run: responsive_window_bench [MB] (default 10); needs QT_QPA_PLATFORM=offscreen or a display.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "quiet_desktop.h"
#include "support/find_control.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "window/mainform.h"
#include "window/pages/request_page.h"
#include "window/widgets/textview.h"

using namespace brevandt;
using brevandt::test::Find;
using namespace std::chrono_literals;
using namespace brevandt::bench;

namespace {

// Elements are added until the text reaches `bytes`, then the closing tags follow, so the result
// is slightly longer than asked. The 512 bytes reserved on top hold the last element and the
// closing tags, which keeps the string from being reallocated as it grows.
std::string MakeReply(std::size_t bytes) {
  std::string s =
      "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><array><data>\n";
  s.reserve(bytes + 512);
  for (int i = 0; s.size() < bytes; ++i)
    s += "<value><struct><member><name>id</name><value><int>" + std::to_string(i) +
         "</int></value></member></struct></value>\n";
  s += "</data></array></value>\n</param>\n</params>\n</methodResponse>\n";
  return s;
}

// Content-Length counts the body alone, in bytes. It has to be exact, because the client tells
// from it where the reply ends.
std::string Http(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Ticks of a 10 ms timer; the longest gap between two, split at a moment set from outside.
struct Ticker {
  QTimer timer;
  // The clock's zero point stands for "no tick yet".
  Clock::time_point last{};
  // While this is at its maximum each tick counts as before the split.
  Clock::time_point split = Clock::time_point::max();
  double before_split = 0, after_split = 0;
  Ticker() {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    // The handler holds `this`, so a Ticker has to stay where it was made and must not be copied
    // or moved.
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      // The first tick after Start() has no predecessor and only sets the mark for the next one.
      if (last != Clock::time_point{}) {
        const double gap = Ms(now - last);
        // A gap is booked by the tick that ends it. With ticks at 100 and 160 ms and the split at
        // 130, the whole 60 ms go to after_split, so a stall that spans the split counts as
        // presenting.
        double& worst = now <= split ? before_split : after_split;
        worst = std::max(worst, gap);
      }
      last = now;
    });
  }
  // Clearing `last` keeps the pause since the previous run, when the timer stood still, from being
  // counted as a gap.
  void Start() {
    last = {};
    split = Clock::time_point::max();
    before_split = after_split = 0;
    timer.start();
  }
};

// Runs the event loop until the form is idle.
void RunUntilIdle(TMainForm& form) {
  while (form.Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const double mb = argc > 1 ? std::atof(argv[1]) : 10;

  test::TempDir dir;
  const TProgramFiles files = BenchFiles(dir.path(), argv[0]);
  QuietDesktop desktop;
  TMainForm form(files, desktop);
  form.show();
  QApplication::processEvents();
  Find<QLineEdit>(form, "host")->setText("127.0.0.1");
  Find<QLineEdit>(form, "uri")->setText("/RPC2");
  Find<TRequestPage>(form, "tabRequest")
      ->SetRequestText(
          "<?xml version=\"1.0\"?><methodCall><methodName>x</methodName></methodCall>");
  Find<QCheckBox>(form, "chkBeep")->setChecked(false);
  Ticker ticker;
  // The end of the transfer, as the window learns it.
  QObject::connect(&form, &TMainForm::StatusShown, [&](const QString& text) {
    // Only the first such status of a run sets the split; Start() arms it again. The text must
    // equal the window's status exactly, or the split stays at its maximum and the times reckoned
    // from it mean nothing.
    if (text == "TCP Read end." && ticker.split == Clock::time_point::max())
      ticker.split = Clock::now();
  });

  std::printf(
      "The window's event loop while an exchange runs (a 10 ms timer; longest gap "
      "between ticks, target < 50 ms)\n");
  {
    // Built once ahead of the runs, so that making the text is in none of the times. Here a
    // megabyte is 1024 * 1024 bytes: 10 gives a body of at least 10,485,760 bytes.
    const std::string reply = Http(MakeReply(static_cast<std::size_t>(mb * 1024 * 1024)));
    for (int run = 0; run < 3; ++run) {
      // Each run has its own server with a single scripted reply, so the port may differ and is
      // entered again.
      test::LoopbackServer server({test::Script::Reply(reply)});
      Find<QLineEdit>(form, "port")->setText(QString::number(server.Port()));
      ticker.Start();
      const auto start = Clock::now();
      // click() runs the connected slots before it returns. RunUntilIdle() relies on the form
      // being busy by then, since it returns at once on an idle form.
      Find<QPushButton>(form, "ExecuteRequestBtn")->click();
      RunUntilIdle(form);
      const auto end = Clock::now();
      // One more tick, so that a stall at the very end is counted.
      const auto after = Clock::now() + 30ms;
      while (Clock::now() < after) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      ticker.timer.stop();
      // The transfer runs from the click to the split and the presenting from the split to `end`.
      // The extra 30 ms are in neither time, but their gaps do count in after_split.
      std::printf(
          "  %.0f MB reply, run %d: transfer %.0f ms, longest gap %.1f ms; presenting the "
          "reply afterwards %.0f ms, longest gap %.1f ms (%zu characters shown)\n",
          mb, run + 1, Ms(ticker.split - start), ticker.before_split, Ms(end - ticker.split),
          ticker.after_split,
          static_cast<std::size_t>(Find<TTextView>(form, "Response")->toPlainText().size()));
    }
  }
  {
    const std::string reply = Http("<a>late</a>");
    // The script stays silent for 2 s once the request is in, so nearly the whole exchange is
    // spent waiting.
    test::LoopbackServer server({test::Script().AwaitRequest().Sleep(2000ms).Send(reply).Close()});
    Find<QLineEdit>(form, "port")->setText(QString::number(server.Port()));
    ticker.Start();
    const auto start = Clock::now();
    Find<QPushButton>(form, "ExecuteRequestBtn")->click();
    RunUntilIdle(form);
    ticker.timer.stop();
    // This run is not divided into phases, so the worse of the two gaps is the one for the whole
    // exchange.
    std::printf("  a server answering after 2 s: exchange %.0f ms, longest gap %.1f ms\n",
                Ms(Clock::now() - start), std::max(ticker.before_split, ticker.after_split));
  }

  std::printf("From Cancel to the exchange ended (target < 100 ms)\n");
  {
    std::vector<double> times;
    const int runs = 20;
    // One copy of the script for each run, as a single server takes them all.
    std::vector<test::Script> scripts(runs, test::Script().AwaitRequest().Stall());
    test::LoopbackServer server(scripts);
    Find<QLineEdit>(form, "port")->setText(QString::number(server.Port()));
    for (int i = 0; i < runs; ++i) {
      Find<QPushButton>(form, "ExecuteRequestBtn")->click();
      // Cancel is to strike while the exchange waits for the server, not while it is still
      // connecting. The prefix has to match the window's progress text, because the loop ends on
      // nothing else.
      while (!Find<QLabel>(form, "ProgressPanel")->text().startsWith("Waiting for the reply"))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      const auto asked = Clock::now();
      form.CancelExchange();
      RunUntilIdle(form);
      times.push_back(Ms(Clock::now() - asked));
    }
    // Sorting puts the longest time at the back. With 20 runs times[10] is the upper of the two
    // middle values.
    std::sort(times.begin(), times.end());
    std::printf("  waiting on a silent server, %d runs: median %.2f ms, longest %.2f ms\n", runs,
                times[times.size() / 2], times.back());
  }
  // During a reply that keeps coming, a byte a millisecond, in each part of it.
  const std::string trickle(100000, 'x');
  // None of these replies can finish before the cancel. The 100,000 dripped bytes take about 100
  // s; the announced length and the chunk size (5f5e100 in hexadecimal) are both 100,000,000; the
  // head lacks the blank line that would end it, and the last body ends only when the connection
  // closes.
  const struct {
    const char* phase;
    std::string sent;     // at once, after the request
    std::string dripped;  // then a byte a millisecond
    const char* shown;    // the progress text that the cancel waits for
  } trickles[] = {
      {"the head", "", "HTTP/1.0 200 OK\r\nX-Pad: " + trickle, "Waiting for the reply"},
      {"a body of announced length", "HTTP/1.0 200 OK\r\nContent-Length: 100000000\r\n\r\n",
       trickle, "Received"},
      {"a chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5f5e100\r\n",
       trickle, "Received"},
      {"a body up to the close", "HTTP/1.0 200 OK\r\n\r\n", trickle, "Received"},
  };
  for (const auto& t : trickles) {
    std::vector<double> times;
    const int runs = 5;
    test::Script script;
    script.AwaitRequest();
    // For the head nothing goes out at once, so that step is left out of the script.
    if (!t.sent.empty()) script.Send(t.sent);
    script.Drip(t.dripped, 1ms);
    test::LoopbackServer server(std::vector<test::Script>(runs, script));
    Find<QLineEdit>(form, "port")->setText(QString::number(server.Port()));
    for (int i = 0; i < runs; ++i) {
      Find<QPushButton>(form, "ExecuteRequestBtn")->click();
      // The progress text shows that the phase has begun. The 30 ms after it let some 30 more
      // bytes drip in, so that the cancel meets a reply in motion.
      while (!Find<QLabel>(form, "ProgressPanel")->text().startsWith(t.shown))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      // Some bytes come meanwhile.
      const auto until = Clock::now() + 30ms;
      while (Clock::now() < until) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      const auto asked = Clock::now();
      form.CancelExchange();
      RunUntilIdle(form);
      times.push_back(Ms(Clock::now() - asked));
    }
    // Five runs have a true middle value, times[2].
    std::sort(times.begin(), times.end());
    std::printf("  during %s arriving byte by byte, %d runs: median %.2f ms, longest %.2f ms\n",
                t.phase, runs, times[times.size() / 2], times.back());
  }
  return 0;
}

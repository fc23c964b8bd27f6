// The History page of the window with a long history: prints the time to open the page
// (the list read from the store and shown) and to filter it, and the time Execute takes for
// a large exchange with the history kept and without.
// Run: QT_QPA_PLATFORM=offscreen history_window_bench [ENTRIES] [MB]
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "history/history.h"
#include "quiet_desktop.h"
#include "support/find_control.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "window/mainform.h"
#include "window/pages/history_model.h"
#include "window/pages/history_page.h"
#include "window/pages/request_page.h"
#include "window/widgets/textview.h"

using namespace brevandt;
using brevandt::test::Find;
using namespace brevandt::bench;

namespace {

// The time `f` takes, with every event it causes handled (the page painted).
double Time(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  // Handling events can post further ones, such as a repaint; the second call takes in what the
  // first one left waiting.
  QApplication::processEvents();
  QApplication::processEvents();
  return Ms(Clock::now() - t0);
}

// As history_bench fills its store: about 2.3 kB of text an entry.
void Fill(const std::string& path, int entries) {
  // The store is closed when the function returns, before the window opens the same file.
  THistoryStore store(path, {0, 0, true});
  const std::string request_tail(600, 'r');
  const std::string reply_tail(1500, 'p');
  for (int i = 0; i < entries; ++i) {
    THistoryEntry e;
    e.when = std::chrono::system_clock::now();
    e.duration = std::chrono::milliseconds(i % 97);
    e.host = i % 3 ? "127.0.0.1" : "rpc.example.org";
    e.port = 8765;
    e.uri = "/RPC2";
    e.method = "demo.method" + std::to_string(i % 50);
    e.command = "Execute";
    // Every tenth entry, from entry 0 on, is a fault: 1,000 of 10,000.
    e.outcome = i % 10 ? THistoryOutcome::Reply : THistoryOutcome::Fault;
    e.request = "<methodCall><methodName>" + e.method + "</methodName><params><param><value>" +
                std::to_string(i) + request_tail + "</value></param></params></methodCall>";
    e.reply = "<methodResponse><params><param><value>" + std::to_string(i * 7) + reply_tail +
              "</value></param></params></methodResponse>";
    store.Record(e);
  }
}

// Fills a store, opens a window on it and times what a user does on the page. The steps build on
// each other: the first opening has to be timed before the page is shown in another way, and the
// choosing at the end works on the list the last filter leaves.
void Page(const char* exe, int entries) {
  test::TempDir dir;
  TProgramFiles files = BenchFiles(dir.path(), exe);
  // The path has to be set before the form is constructed from files, so that the window uses the
  // store filled here.
  files.history = (dir / "history.sqlite").string();
  const auto f0 = Clock::now();
  Fill(files.history, entries);
  std::printf("History page with %d entries (filled in %.0f s)\n", entries,
              Ms(Clock::now() - f0) / 1000);
  QuietDesktop desktop;
  TMainForm form(files, desktop);
  form.resize(800, 600);
  form.show();
  // The window's own first layout and painting are handled here, so that they don't count towards
  // the first opening of the page.
  QApplication::processEvents();

  // Only switches the page; Time handles the events that follow. The lambda below handles its own,
  // because leaving the page is not timed.
  auto open = [&] {
    Find<QTabWidget>(form, "Pages")->setCurrentWidget(Find<QWidget>(form, "tabHistory"));
  };
  auto away = [&] {
    Find<QTabWidget>(form, "Pages")->setCurrentWidget(Find<QWidget>(form, "tabRequest"));
    QApplication::processEvents();
  };
  const double first = Time(open);
  // The cast is unchecked, so the list's model has to be a THistoryModel itself, with no proxy
  // model in between.
  const int listed =
      static_cast<THistoryModel*>(Find<QTableView>(form, "HistoryList")->model())->rowCount();
  std::vector<double> again;
  // The page is already showing after the first opening, so each round has to leave it before
  // opening it again.
  for (int i = 0; i < 7; ++i) {
    away();
    again.push_back(Time(open));
  }
  std::printf("  open the page, first time (store opened, %d listed)  %7.1f ms\n", listed, first);
  std::printf("  open the page again, median (max) of 7                %7.1f ms (%.1f)\n",
              Median(again), Max(again));

  // The case that brings all entries back stands last, so the rows chosen further down come from
  // the full list.
  struct Case {
    const char* what;
    const char* filter;
  } cases[] = {{"a method name", "method17"},
               {"a text inside the texts", ">4242"},
               {"a text nowhere", "no such text"},
               {"nothing (all again)", ""}};
  for (const Case& c : cases) {
    std::vector<double> t;
    int rows = 0;
    for (int i = 0; i < 7; ++i) {
      Find<QLineEdit>(form, "HistoryFilter")->setText("x");  // from another filter each time
      // setText sends no key press, so the signal is emitted by hand. The events are then handled
      // before the clock starts, which keeps the work for this filter out of the measured one.
      emit Find<QLineEdit>(form, "HistoryFilter")->returnPressed();
      QApplication::processEvents();
      t.push_back(Time([&] {
        Find<QLineEdit>(form, "HistoryFilter")->setText(c.filter);
        QApplication::processEvents();  // the filter applies once the typing is handled
      }));
      rows =
          static_cast<THistoryModel*>(Find<QTableView>(form, "HistoryList")->model())->rowCount();
    }
    // The store's query alone, for comparison.
    THistoryStore store(files.history);
    std::vector<double> q;
    for (int i = 0; i < 7; ++i) q.push_back(Time([&] { store.List({c.filter}); }));
    std::printf(
        "  filter on %-24s (%5d listed), median (max) of 7  %7.1f ms (%.1f);"
        " the query alone %.1f ms\n",
        c.what, rows, Median(t), Max(t), Median(q));
  }
  // Choosing an entry reads its texts.
  std::vector<double> choose;
  // Takes rows 0, 100 and so on to 600, a different entry each time, so each choice has new texts
  // to show. That needs at least 601 listed entries; selecting a row past the end does nothing.
  for (int i = 0; i < 7; ++i) {
    choose.push_back(Time([&] { Find<QTableView>(form, "HistoryList")->selectRow(i * 100); }));
  }
  std::printf("  choose an entry (its texts shown), median of 7        %7.1f ms\n\n",
              Median(choose));
}

// Execute of a large demo.echo in the window, from the click to the reply shown, with the
// history kept and without; and how long the keeper's thread then takes to record it.
void Execute(const char* exe, double mb) {
  // Declared before the form and so destroyed after it: the server outlives the window that talks
  // to it.
  test::ChildProcess server(
      {test::BinPath("brevandt-xmlrpc-demo"), "--port", "0", "--stop-on-eof"});
  const std::string line = server.ReadLine();
  const std::string port = line.substr(line.rfind(':') + 1);
  std::string request =
      "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n<methodName>demo.echo</methodName>\r\n"
      "<params><param><value><string>";
  // The size is tested before each append, so the request passes the asked size by less than one
  // line, plus the closing tags.
  for (std::size_t i = 0; static_cast<double>(request.size()) < mb * 1e6; ++i)
    request += "history line " + std::to_string(i) + "\r\n";
  request += "</string></value></param></params>\r\n</methodCall>\r\n";

  test::TempDir dir;
  // The form is given this object by name and is declared after it, so the form is destroyed
  // first.
  QuietDesktop desktop;
  TProgramFiles files = BenchFiles(dir.path(), exe);
  files.history = (dir / "history.sqlite").string();
  TMainForm form(files, desktop);
  form.show();
  Find<QLineEdit>(form, "host")->setText("127.0.0.1");
  Find<QLineEdit>(form, "port")->setText(QString::fromStdString(port));
  Find<QLineEdit>(form, "uri")->setText("/RPC2");
  Find<TRequestPage>(form, "tabRequest")->SetRequestText(request);
  QApplication::processEvents();
  // One Execute, with its two times handed back through the references.
  auto run = [&](bool keep, double& shown, double& recorded) {
    Find<QCheckBox>(form, "HistoryKeep")->setChecked(keep);
    // The wait below ends as soon as the view holds text. Without this, the previous reply would
    // end it at once.
    Find<TTextView>(form, "Response")->clear();
    const auto t0 = Clock::now();
    Find<QPushButton>(form, "ExecuteRequestBtn")->click();
    // The reply is shown from this thread's event loop, so the wait has to keep handling events;
    // blocking here would stop the window itself.
    while (Find<TTextView>(form, "Response")->IsEmpty())
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    shown = Ms(Clock::now() - t0);
    const auto t1 = Clock::now();
    // Waits for the recording still under way, which also keeps it from running into the next
    // run's time.
    Find<THistoryPage>(form, "tabHistory")->Flush();
    recorded = Ms(Clock::now() - t1);
  };
  double shown = 0, recorded = 0;
  // The first use of the connection and of the history is paid for here; both times are
  // overwritten by the next run.
  run(true, shown, recorded);  // warm up
  std::vector<double> plain, kept, keeper;
  for (int i = 0; i < 5; ++i) {
    // With the history off, only the time to the reply is kept; the flush time of this run is
    // dropped.
    run(false, shown, recorded);
    plain.push_back(shown);
    run(true, shown, recorded);
    kept.push_back(shown);
    keeper.push_back(recorded);
  }
  // The sign is printed either way: p = 300 ms and k = 309 ms give +3.0 %, and a faster run with
  // history gives a minus.
  const double p = Median(plain), k = Median(kept);
  std::printf("Execute of a %.0f MB demo.echo (%.0f MB back), click to reply shown, median of 5:\n",
              mb, mb);
  std::printf(
      "  history off %7.1f ms\n  history on  %7.1f ms  (%+.1f %%); the keeper's thread\n"
      "  then records it in %.1f ms more (median), the window meanwhile free\n",
      p, k, 100.0 * (k - p) / p, Median(keeper));
}

}  // namespace

int main(int argc, char** argv) {
  // Has to exist before any widget. It also takes the options Qt knows, such as -platform, out of
  // argc and argv, so the positions read below count only the program's own arguments.
  QApplication app(argc, argv);
  const int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
  const double mb = argc > 2 ? std::atof(argv[2]) : 10;
  Page(argv[0], entries);
  // A size of 0, or one atof can't read, leaves out the Execute part.
  if (mb > 0) Execute(argv[0], mb);
  return 0;
}

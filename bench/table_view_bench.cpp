// The Response page's Table view with long replies: (a) the time from a reply read as values
// to its first rows painted, for 100,000 structs in the Values view and in the Table view,
// and what sorting, copying and exporting that table takes; (b) the time from the last byte
// of a 10 MB array of structs, served from a loopback server, to the window's table painted.
// Run: table_view_bench [rows] [MB] (default 100000 and 10); needs QT_QPA_PLATFORM=offscreen
// or a display.
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "http/httpclient.h"
#include "quiet_desktop.h"
#include "support/find_control.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "window/mainform.h"
#include "window/pages/request_page.h"
#include "window/pages/response_views.h"
#include "window/pages/table_view.h"
#include "window/pages/values_view.h"
#include "window/widgets/textview.h"

using namespace brevandt;
using namespace brevandt::bench;

namespace {

// An odd number, so that the median is the time of an actual run.
constexpr int kRuns = 3;

// The rows are uneven on purpose of the measure: scores come out of order (919.25, 838.25 and
// 757.25 for rows 1 to 3) and repeat after 1,000 rows, rows divisible by 3 have no `active`
// member, and `tags` is a nested array. Sorting therefore meets ties, and the table meets gaps and
// values that are not scalars.
std::string Row(int i) {
  const std::string n = std::to_string(i);
  return "<value><struct>"
         "<member><name>id</name><value><int>" +
         n +
         "</int></value></member>"
         "<member><name>name</name><value><string>Record " +
         n +
         "</string></value></member>"
         "<member><name>score</name><value><double>" +
         std::to_string((i * 7919) % 1000) + ".25</double></value></member>" +
         (i % 3 ? "<member><name>active</name><value><boolean>1</boolean></value></member>" : "") +
         "<member><name>tags</name><value><array><data><value>a</value><value>b" + n +
         "</value></data></array></value></member>"
         "</struct></value>\n";
}

// An array of structs: `rows` of them, or as many as make `bytes`.
std::string MakeReply(int rows, std::size_t bytes) {
  std::string s =
      "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><array><data>\n";
  // A count of 0 switches to the size. The loop then stops after the row that reaches `bytes`, so
  // the text can run over by part of a row and the closing tags.
  for (int i = 0; rows ? i < rows : s.size() < bytes; ++i) s += Row(i);
  s += "</data></array></value>\n</param>\n</params>\n</methodResponse>\n";
  return s;
}

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// (a) The views alone, the reply read as values before.
void ViewsAlone(int rows) {
  const auto xml = std::make_shared<const std::string>(MakeReply(rows, 0));
  std::printf("(a) %d structs, %.1f MB\n", rows, static_cast<double>(xml->size()) / 1e6);
  auto* text = new TTextView;
  TResponseViews views(text);
  views.resize(900, 600);
  views.show();
  QApplication::processEvents();
  std::vector<double> read_s;
  for (const char* mode : {"Values", "Table"}) {
    std::vector<double> shown_s;
    for (int run = 0; run < kRuns; ++run) {
      // Each run starts from emptied views in another mode; otherwise the second and third would
      // begin with the reply already on show.
      views.SetMode("Text");
      views.Clear();
      auto t0 = Clock::now();
      // Read anew in each run because SetReply() is handed the values by move. The reading has its
      // own times, gathered over both modes: six in all.
      TReplyValues values = TReplyValues::Read(*xml);
      read_s.push_back(Since(t0));
      // Chosen before the clock starts, so the switch of mode is not part of the figure.
      views.SetMode(mode);
      t0 = Clock::now();
      views.SetReply(xml, std::move(values));
      // Mode() is asked for the view in force, not the name requested, so the view that is
      // repainted is the one on show.
      QWidget* viewport = views.Table()->Grid()->viewport();
      if (views.Mode() == "Values") viewport = views.Values()->Tree()->viewport();
      // repaint() draws before it returns, whereas update() would only queue the drawing, so the
      // first rows are painted inside the measured time.
      viewport->repaint();
      QApplication::processEvents();
      shown_s.push_back(Since(t0));
    }
    std::printf("    %-7s first rows painted %8.3f s (median of %d)\n", mode, Median(shown_s),
                kRuns);
  }
  std::printf("    reading the reply as values     %8.3f s (median, not in the figures above)\n",
              Median(read_s));

  TTableView& table = *views.Table();
  TTableModel& model = *table.Model();
  // The Table mode came last in the loop, so its model should still hold the reply. A different
  // count is reported, as the figures below would then be for another table.
  if (model.rowCount() != rows)
    std::fprintf(stderr, "table not shown: %d rows\n", model.rowCount());
  for (int column : {1, 2, 3}) {
    std::vector<double> sort_s;
    for (int run = 0; run < kRuns; ++run) {
      // Ascending, descending, ascending: each run asks for an order that the table is not already
      // in, so none finds its work done.
      const Qt::SortOrder order = run % 2 ? Qt::DescendingOrder : Qt::AscendingOrder;
      const auto t0 = Clock::now();
      table.Grid()->sortByColumn(column, order);
      table.Grid()->viewport()->repaint();
      sort_s.push_back(Since(t0));
    }
    std::printf("    sort by %-6s and paint          %8.3f s (median)\n",
                model.headerData(column, Qt::Horizontal).toString().toUtf8().constData(),
                Median(sort_s));
  }
  // The time covers selecting the cells as well as making the text.
  auto t0 = Clock::now();
  table.Grid()->selectAll();
  const QString copied = table.SelectedText();
  std::printf("    copy all as tab-separated text  %8.3f s (%.1f MB)\n", Since(t0),
              static_cast<double>(copied.toUtf8().size()) / 1e6);
  // Written to memory, so the figure is the cost of making the CSV without that of a disk. The
  // buffer has to be open for writing before WriteCsv() gets it.
  QBuffer csv;
  csv.open(QIODevice::WriteOnly);
  t0 = Clock::now();
  WriteCsv(model, csv);
  std::printf("    export as CSV                   %8.3f s (%.1f MB)\n", Since(t0),
              static_cast<double>(csv.size()) / 1e6);
}

// (b) Through the window: Execute against a loopback server, the Table view chosen.
void ThroughTheWindow(double mb, char* exe) {
  // The 0 rows make MakeReply() go by size; a megabyte is 1,000,000 bytes here.
  const std::string body = MakeReply(0, static_cast<std::size_t>(mb * 1e6));
  const std::string reply =
      "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::printf("(b) %.1f MB array of structs through the window\n",
              static_cast<double>(body.size()) / 1e6);
  test::TempDir dir;
  const TProgramFiles files = BenchFiles(dir.path(), exe);
  QuietDesktop desktop;
  for (const char* mode : {"Values", "Table"}) {
    std::vector<double> shown_s;
    for (int run = 0; run < kRuns; ++run) {
      // Each run has a new server and a new window, so nothing shown by the last run is reused.
      // The window is declared second and so is destroyed first, while its server still exists.
      test::LoopbackServer server({test::Script::Reply(reply)});
      TMainForm form(files, desktop);
      form.resize(900, 650);
      form.show();
      // Set before the exchange, so that the reply goes straight to the view being measured.
      form.findChild<QComboBox*>("ResponseView")->setCurrentText(mode);
      QApplication::processEvents();
      form.findChild<QLineEdit*>("host")->setText("127.0.0.1");
      form.findChild<QLineEdit*>("port")->setText(QString::number(server.Port()));
      form.findChild<QLineEdit*>("uri")->setText("/RPC2");
      test::Find<TRequestPage>(form, "tabRequest")
          ->SetRequestText("<methodCall><methodName>records</methodName></methodCall>");
      // The clock's zero point means that no end of reading was seen; the run then records -1
      // instead of a time.
      Clock::time_point last_byte{};
      auto& events = form.http().Events;
      // The handler already there is kept and called from the new one, since replacing it outright
      // would cut off whatever relies on it. It may be empty, hence the test before the call.
      auto work_end = events.OnWorkEnd;
      events.OnWorkEnd = [&](TWorkMode m) {
        // Other kinds of work can end too, but only the end of reading marks the last byte. If it
        // is reported more than once, the latest counts.
        if (m == TWorkMode::wmRead) last_byte = Clock::now();
        if (work_end) work_end(m);
      };
      form.findChild<QPushButton*>("ExecuteRequestBtn")->click();
      // Asleep until something happens, as the window's own loop is.
      while (form.Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      QAbstractItemView* view = form.findChild<QTableView*>("ResponseTableGrid");
      // Made a std::string because == between two char pointers would compare addresses, not text.
      if (std::string(mode) == "Values") view = form.findChild<QTreeView*>("ValuesTree");
      // The form may turn idle before its view is drawn; this forces a paint before the time is
      // taken.
      view->viewport()->repaint();
      QApplication::processEvents();
      shown_s.push_back(last_byte == Clock::time_point{} ? -1 : Since(last_byte));
      // An empty view paints very fast, so without this check a failed run would look like a good
      // one.
      if (view->model()->rowCount() == 0) std::fprintf(stderr, "%s: nothing shown\n", mode);
    }
    std::printf("    %-7s last byte to first rows painted %8.3f s (median of %d)%s\n", mode,
                Median(shown_s), kRuns, std::string(mode) == "Table" ? "; target 0.3 s" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // With 0, or text that atoi() cannot read, part (a) gets an empty array: MakeReply() then goes
  // by its size, which is 0 too.
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const double mb = argc > 2 ? std::atof(argv[2]) : 10;
  ViewsAlone(rows);
  ThroughTheWindow(mb, argv[0]);
  std::printf(
      "first rows painted: from the reply's values handed to the views to the view laid out\n"
      "and painted once; last byte: from the reply's last byte read to the same moment, the\n"
      "reply read as values on the exchange's thread as the window does for both views.\n");
  return 0;
}

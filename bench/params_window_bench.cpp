// The parameters editor with a large call: the time the text box takes to hold it (for
// comparison), the time to read the request text into the table once it rests, the time an
// edit in the editor takes to write the text, and the time the editor adds to a keystroke in
// the text (shown and hidden).
// Run: params_window_bench [MB] (default 5); needs QT_QPA_PLATFORM=offscreen or a display.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_stats.h"
#include "quiet_desktop.h"
#include "support/find_control.h"
#include "support/fixtures.h"
#include "window/mainform.h"
#include "window/pages/params_editor.h"
#include "window/pages/request_page.h"

using namespace brevandt;
using brevandt::test::Find;
using namespace brevandt::bench;

namespace {

// A call of one array of structs and, after it, `scalars` int parameters.
std::string MakeCall(std::size_t bytes, int scalars) {
  std::string s =
      "<?xml version=\"1.0\"?>\n<methodCall>\n<methodName>bulk</methodName>\n<params>\n";
  s.reserve(bytes + 512);
  for (int i = 0; i < scalars; ++i)
    s += "<param><value><int>" + std::to_string(i) + "</int></value></param>\n";
  s += "<param><value><array><data>\n";
  for (int i = 0; s.size() < bytes; ++i)
    s += "<value><struct><member><name>id</name><value><int>" + std::to_string(i) +
         "</int></value></member><member><name>name</name><value>item " + std::to_string(i) +
         "</value></member></struct></value>\n";
  s += "</data></array></value></param>\n</params>\n</methodCall>\n";
  return s;
}

// The time of one keystroke typed at the end of the text (a line break, so that the call
// still reads).
double Keystroke(QPlainTextEdit* edit) {
  edit->moveCursor(QTextCursor::End);
  const auto start = Clock::now();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(edit, &press);
  return Ms(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const double mb = argc > 1 ? std::atof(argv[1]) : 5;

  test::TempDir dir;
  const TProgramFiles files = BenchFiles(dir.path(), argv[0]);
  QuietDesktop desktop;
  TMainForm form(files, desktop);
  form.show();
  Find<QTabWidget>(form, "Pages")->setCurrentWidget(Find<QWidget>(form, "tabRequest"));
  QApplication::processEvents();

  for (int scalars : {0, 10000}) {
    const std::string call = MakeCall(static_cast<std::size_t>(mb * 1e6), scalars);
    Find<TRequestPage>(form, "tabRequest")->ShowParamsEditor(false);
    auto start = Clock::now();
    Find<TRequestPage>(form, "tabRequest")->SetRequestText(call);
    QApplication::processEvents();
    const double taken = Ms(Clock::now() - start);
    const double hidden_key = Keystroke(Find<QPlainTextEdit>(form, "Request"));

    start = Clock::now();
    Find<TRequestPage>(form, "tabRequest")->ShowParamsEditor(true);  // reads the text as it shows
    QApplication::processEvents();
    const double read = Ms(Clock::now() - start);
    TParamsEditor* ed = Find<TParamsEditor>(form, "ParamsEditor");
    const double shown_key = Keystroke(Find<QPlainTextEdit>(form, "Request"));
    const bool waits = ed->Pending();
    ed->ReadText();

    QTableWidget* table = ed->Table();
    if (table->rowCount() == 0) {
      std::printf("the call did not read: %s\n", ed->Message()->text().toUtf8().constData());
      return 1;
    }
    start = Clock::now();
    ed->Method()->setText("bulk.renamed");
    emit ed->Method()->editingFinished();
    QApplication::processEvents();
    const double write = Ms(Clock::now() - start);
    const std::string written = Find<TRequestPage>(form, "tabRequest")->RequestText();
    start = Clock::now();
    Find<TRequestPage>(form, "tabRequest")->SetRequestText(written);
    QApplication::processEvents();
    std::printf("written %.1f MB; the text box takes that in %.0f ms\n",
                static_cast<double>(written.size()) / 1e6, Ms(Clock::now() - start));

    std::printf(
        "%.1f MB call, %d parameters: the text box takes it in %.0f ms; read into the table "
        "%.0f ms; an edit of the method name writing the text %.0f ms; a keystroke in the text "
        "%.1f ms shown (read %s), "
        "%.1f ms hidden%s\n",
        static_cast<double>(call.size()) / 1e6, table->rowCount(), taken, read, write, shown_key,
        waits ? "deferred" : "at once", hidden_key,
        ed->Message()->isVisible() ? (" [" + ed->Message()->text().toStdString() + "]").c_str()
                                   : "");
  }
  return 0;
}

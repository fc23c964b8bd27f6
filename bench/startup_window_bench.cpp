// Start-up of the window: prints the time from process start to the window shown, and
// with --shots DIR saves a picture of every page (for looking at the layout).
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <QPlainTextEdit>
#include "quiet_desktop.h"
#include "support/find_control.h"
#include "window/mainform.h"
#include "window/pages/request_page.h"
#include "window/widgets/desktop.h"
#include "window/widgets/textview.h"

using namespace brevandt;
using brevandt::test::Find;

namespace {

// Seconds since the process started, from /proc/self/stat.
double SinceProcessStart() {
  // The start time and the uptime are both counted from the system's boot, so their difference is
  // the age of the process, including what ran before main().
  std::ifstream stat("/proc/self/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses, and it may itself hold spaces or
  // parentheses. Only the last ')' surely ends it, so counting words from the start of the line
  // could go wrong.
  std::size_t close = s.rfind(')');
  // Skipping the parenthesis and the space after it makes field 3 the first word read.
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  // The twenty reads overwrite one another, and field 22 is what remains.
  for (int i = 3; i <= 22; ++i) rest >> field;  // field 22: start time in clock ticks
  // With 100 ticks a second, a start of 12345 ticks is 123.45 s after boot, and the result is no
  // finer than 10 ms.
  double start = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream up("/proc/uptime");
  double uptime = 0;
  up >> uptime;
  return uptime - start;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString shots;
  // The bound makes sure that a value follows the option; if it is given twice, the last one wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (QString(argv[i]) == "--shots") shots = argv[i + 1];
  QuietDesktop desktop;
  QDir tmp = QDir::temp();
  // These names are fixed, so whatever one run leaves under them is there for the next.
  TProgramFiles files;
  files.exe = argv[0];
  files.app_dir = tmp.path().toStdString() + "/";
  files.settings = tmp.filePath("brevandt-startup-bench.ini").toStdString();
  files.log = tmp.filePath("brevandt-startup-bench.log").toStdString();
  files.service_list = tmp.filePath("no-service.opml").toStdString();
  files.manual = "manual/index.html";
  // On the heap, so that the callback below can delete it while the application and the desktop
  // still exist.
  auto* form = new TMainForm(files, desktop);
  form->show();
  // The callback runs only when app.exec() is turning the event loop. Its captures by reference
  // hold because main() stays inside exec() until quit().
  QTimer::singleShot(0, [&] {
    std::printf("start-up to window shown: %.0f ms (process clock resolution %.0f ms)\n",
                SinceProcessStart() * 1000.0, 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)));
    if (!shots.isEmpty()) {
      QDir().mkpath(shots);
      // grab() draws the form as it stands, so the page has to be chosen before each call.
      auto save = [&](const QString& name) { form->grab().save(shots + "/" + name + ".png"); };
      Find<QTabWidget>(*form, "PagesRoot")->setCurrentWidget(Find<QWidget>(*form, "tabXMLRPC"));
      // Something to look at on the Response page: a fault as the window shows one.
      QString reply =
          "<?xml version='1.0'?> <methodResponse> <fault> <value><struct> <member> "
          "<name>faultCode</name> <value><int>4</int></value> </member> <member> "
          "<name>faultString</name> <value><string>Too many parameters</string></value> "
          "</member> </struct></value> </fault> </methodResponse> ";
      Find<TTextView>(*form, "Response")->AddLine(reply);
      // This is a copy, so the red text takes effect only with setPalette().
      QPalette pal = Find<TTextView>(*form, "Response")->palette();
      pal.setColor(QPalette::Text, Qt::red);
      Find<TTextView>(*form, "Response")->setPalette(pal);
      Find<QPlainTextEdit>(*form, "ResponseMsg")->setPlainText("#4 : Too many parameters");
      for (QWidget* page :
           {Find<QWidget>(*form, "tabSystem"), Find<QWidget>(*form, "tabRequest"),
            Find<QWidget>(*form, "tabResponse"), Find<QWidget>(*form, "tabHistory")}) {
        Find<QTabWidget>(*form, "Pages")->setCurrentWidget(page);
        save(page->objectName());
      }
      // The Request page again, with a call in the parameters editor.
      Find<TRequestPage>(*form, "tabRequest")
          ->SetRequestText(
              "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>demo.add</methodName><params>"
              "<param><value><int>2</int></value></param><param><value><struct><member><name>a"
              "</name><value><boolean>1</boolean></value></member></struct></value></param>"
              "</params></methodCall>\r\n");
      // The loop above ended on the history page, so the Request page is chosen again.
      Find<QTabWidget>(*form, "Pages")->setCurrentWidget(Find<QWidget>(*form, "tabRequest"));
      // setChecked() emits toggled() but not clicked(), so the editor opens only through what
      // hangs on the toggle.
      Find<QPushButton>(*form, "ParamsBtn")->setChecked(true);
      // Lets the work queued by opening the editor run before the picture is taken.
      QApplication::processEvents();
      save("tabRequestParameters");
      Find<QTabWidget>(*form, "PagesRoot")->setCurrentWidget(Find<QWidget>(*form, "tabSettings"));
      save("tabSettings");
    }
    delete form;
    app.quit();
  });
  return app.exec();
}

// brevandt-xmlrpc: the program's entry. Creates the one main window and runs the message
// loop until it is closed.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "client/desktop.h"
#include "client/mainform.h"
#include "util/apppaths.h"

int main(int argc, char** argv) {
  // Without a display there is no window to show: say so in one line.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
      !(platform && *platform)) {
    std::fprintf(stderr,
                 "brevandt-xmlrpc: no display found; run it under xvfb-run, or use "
                 "brevandt-xmlrpc-cli from a terminal.\n");
    return 1;
  }
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("brevandt-xmlrpc");
  brevandt::TQtDesktop desktop;
  brevandt::TMainForm form(brevandt::TProgramFiles::ForExecutable(brevandt::ExePath()), desktop);
  form.show();
  return app.exec();
}

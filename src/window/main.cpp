// brevandt-xmlrpc: the program's entry. Creates the one main window and runs the message
// loop until it is closed.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "util/apppaths.h"
#include "window/desktop.h"
#include "window/mainform.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signal_pipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display there is no window to show: say so in one line.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !(platform && *platform)) {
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

  // Asked to stop (SIGTERM, SIGINT, SIGHUP): close the window as Exit does, so the settings
  // are written, instead of ending in the middle.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_pipe) == 0) {
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
      char c;
      [[maybe_unused]] ssize_t n = ::read(g_signal_pipe[0], &c, 1);
      form.close();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
  }
  form.show();
  return app.exec();
}

// brevandt-xmlrpc: the program's entry. Creates the one main window and runs the message
// loop until it is closed.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/apppaths.h"
#include "version/version_info.h"
#include "window/mainform.h"
#include "window/widgets/desktop.h"

namespace {

constexpr const char* kUsage = R"(Usage:
  brevandt-xmlrpc [--print-paths] [Qt options]

A desktop client for exercising XML-RPC servers by hand: name a server, write or load a
methodCall, send it and read the reply; ask the server what it offers (system.listMethods,
system.methodHelp, system.methodSignature); keep lists of servers and folders of request
files. Every exchange lands in the activity log. F1 opens the manual.

Options:
  --print-paths   Start the window without showing it, print where it found its manual,
                  sample requests and service list and where it keeps its settings and log,
                  and exit without writing anything.
  --help          Show this text.
  --version       Show the product name and versions.

Qt's own options (-platform NAME, -style NAME, ...) are accepted as well.
)";

// What --print-paths reports: the files the window took at start-up, one "name: path" line
// each, then what it made of them.
void PrintPaths(const brevandt::TProgramFiles& files, const brevandt::TMainForm& form) {
  const brevandt::TMainForm::TStartedWith started = form.StartedWith();
  std::printf("manual: %s\n", started.manual.toUtf8().constData());
  std::printf("samples: %s\n", files.samples.c_str());
  std::printf("service list: %s\n", files.service_list.c_str());
  std::printf("settings: %s\n", files.settings.c_str());
  std::printf("log: %s\n", files.log.c_str());
  std::printf("request folder: %s\n", started.request_folder.toUtf8().constData());
  std::printf("service list entries: %d\n", started.services);
}

int g_signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signal_pipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  bool print_paths = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s ver.%s build:%s\n", brevandt::kProductName, brevandt::kProductVersion,
                  brevandt::kFileVersion);
      return 0;
    }
    if (std::strcmp(argv[i], "--print-paths") == 0) print_paths = true;
  }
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
  // The desktop entry and the icon an installed program comes with; a portable copy finds
  // no such icon in the theme and keeps Qt's default.
  QGuiApplication::setDesktopFileName("org.brevandt.XmlRpcClient");
  QApplication::setWindowIcon(QIcon::fromTheme("org.brevandt.XmlRpcClient"));
  brevandt::TQtDesktop desktop;
  const brevandt::TProgramFiles files = brevandt::TProgramFiles::ForExecutable(brevandt::ExePath());
  brevandt::TMainForm form(files, desktop);
  if (print_paths) {
    PrintPaths(files, form);
    // Leave without closing the window, so that no settings are written.
    std::fflush(stdout);
    std::_Exit(0);
  }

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

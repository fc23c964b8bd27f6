// Serving recordings: after the History page has exported exchanges as recordings, the
// window offers to play them back with the mock server (brevandt-xmlrpc-mock, beside this
// program). The server is a process of its own, so that a client's tests reach it as they
// reach any server; it stops with the window, or when another folder is served.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include "util/errors.h"
#include "window/mainform.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"

namespace brevandt {

void TMainForm::OfferToServe(const QString& folder) {
  if (!desktop_.Ask(this, "Serve the recordings",
                    "Serve the recordings in " + folder +
                        " with the mock server now, on a free port of this computer?"))
    return;
  StopServing();
  const QString program = QFileInfo(Q(files_.exe)).absoluteDir().filePath("brevandt-xmlrpc-mock");
  auto* server = new QProcess(this);
  server->setProcessChannelMode(QProcess::SeparateChannels);
  // --stop-on-eof: the server ends when the window closes its input, also when the window
  // itself ends without saying so.
  server->start(program, {"serve", "--port", "0", "--stop-on-eof", folder});
  if (!server->waitForStarted(10000)) {
    const QString why = server->errorString();
    delete server;
    throw Exception("The mock server " + S(program) + " did not start: " + S(why));
  }
  // Its first line says where it listens.
  QElapsedTimer waited;
  waited.start();
  while (!server->canReadLine() && server->state() == QProcess::Running && waited.elapsed() < 10000)
    server->waitForReadyRead(200);
  QString line;
  line = QString::fromUtf8(server->readLine()).trimmed();
  if (!line.startsWith("listening on ")) {
    const QString why = QString::fromUtf8(server->readAllStandardError()).trimmed();
    server->kill();
    server->waitForFinished(5000);
    delete server;
    throw Exception("The mock server did not start: " + S(why.isEmpty() ? line : why));
  }
  mock_server_ = server;
  const QString url = line.mid(13);
  QApplication::clipboard()->setText(url);
  WriteLog("Serving the recordings in " + S(folder) + " at " + S(url));
  ShowStatus("Serving the recordings at " + url + " (copied); it stops when the window closes.");
}

void TMainForm::StopServing() {
  if (!mock_server_) return;
  mock_server_->closeWriteChannel();
  if (!mock_server_->waitForFinished(5000)) {
    mock_server_->kill();
    mock_server_->waitForFinished(5000);
  }
  delete mock_server_;
  mock_server_ = nullptr;
}

}  // namespace brevandt

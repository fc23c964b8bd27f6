/*
 * Turns each finished exchange into a history entry, puts a chosen entry back into the window and
 * executes it, and serves exported recordings from a child process. The constructor ties these to
 * signals of the link and the history page. At most one mock server is kept: serving another
 * folder stops the earlier one first, and so does destruction.
 */
#include "window/features/history_commands.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include "util/errors.h"
#include "window/pages/history_page.h"
#include "window/pages/request_page.h"
#include "window/pages/service_panel.h"
#include "window/pages/settings_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

THistoryCommands::THistoryCommands(TServerLink& link, TWindowTools tools, THistoryPage& page,
                                   TServicePanel& panel, TSettingsPage& settings,
                                   TRequestPage& request, std::string program, QObject* parent)
    : QObject(parent),
      link_(link),
      tools_(std::move(tools)),
      page_(page),
      panel_(panel),
      settings_(settings),
      request_(request),
      program_(std::move(program)) {
  connect(&link_, &TServerLink::Finished, this, &THistoryCommands::Record);
  ShowWorkOn(link_, page_);
  connect(&page_, &THistoryPage::RunAgainWanted, this, [this] {
    // A wish to run again that comes while other work runs is dropped, not queued.
    if (!link_.Busy()) tools_.guard([this] { RunAgain(); });
  });
  connect(&page_, &THistoryPage::Exported, this,
          [this](const QString& folder) { tools_.guard([&] { OfferToServe(folder); }); });
}

THistoryCommands::~THistoryCommands() {
  // Done before QObject deletes its children: QProcess's own destructor would kill a running
  // server instead of letting it end by itself.
  StopServing();
}

// Every finished exchange passes here, with all that is known of it.
void THistoryCommands::Record(const TKeptExchange& exchange) {
  const TExchangeRecord& record = exchange.record;
  THistoryEntry entry;
  entry.when = record.when;
  entry.duration = record.duration;
  entry.host = record.host;
  entry.port = record.port;
  entry.unix_socket = record.unix_socket;
  entry.uri = record.uri;
  entry.command = record.command;
  entry.method = record.method;
  entry.request = std::string(exchange.request);
  switch (record.outcome) {
    case TExchangeRecord::TOutcome::Reply:
      // What the exchange's thread has read is used only when it belongs to this very document
      // under the same switches; otherwise the document is asked. A reply that is no fault leaves
      // the entry's outcome and message at their defaults.
      if (record.prepared && record.prepared->Matches(*record.response)) {
        if (record.prepared->is_fault) {
          entry.outcome = THistoryOutcome::Fault;
          entry.fault_code = record.prepared->fault_code;
          entry.message = record.prepared->fault_string;
        }
      } else if (record.response->IsFault()) {
        entry.outcome = THistoryOutcome::Fault;
        entry.fault_code = record.response->FaultCode();
        entry.message = record.response->FaultString();
      }
      break;
    case TExchangeRecord::TOutcome::Failure:
      entry.outcome = THistoryOutcome::Failure;
      entry.message = record.message;
      break;
    case TExchangeRecord::TOutcome::Cancelled:
      entry.outcome = THistoryOutcome::Cancelled;
      entry.message = record.message;
      break;
  }
  page_.RecordExchange(std::move(entry), exchange.reply);
}

void THistoryCommands::RunAgain() {
  std::optional<THistoryEntry> e = page_.EntryToRunAgain();
  if (!e) return;
  // The connection and request are all in place before AskToExecute, which comes last. For an
  // entry that went over TCP the socket set below is empty, so one left from other work does not
  // stay in the settings.
  panel_.SetTarget(Q(e->host), QString::number(e->port), Q(e->uri));
  // The way the entry went (the XML-RPC page shows a socket below the fields).
  settings_.SetUnixSocket(Q(e->unix_socket));
  request_.SetRequestText(e->request);
  request_.SetRequestInfo(Q(e->method));
  tools_.show_page(&request_);
  request_.AskToExecute();
}

void THistoryCommands::OfferToServe(const QString& folder) {
  if (!tools_.desktop.Ask(tools_.window, "Serve the recordings",
                          "Serve the recordings in " + folder +
                              " with the mock server now, on a free port of this computer?"))
    return;
  // Only after the user agrees. If the new server then fails to start, none is serving any more.
  StopServing();
  const QString program = QFileInfo(Q(program_)).absoluteDir().filePath("brevandt-xmlrpc-mock");
  auto* server = new QProcess(this);
  // Standard error stays apart, so that it cannot mix with the line that tells the address and can
  // be read alone as the reason for a failure.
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
  // Waits in slices of 200 ms until a whole line is there, the process ends or about ten seconds
  // pass. In the last two cases the line read next may be empty or cut short, and the check of its
  // prefix decides.
  while (!server->canReadLine() && server->state() == QProcess::Running && waited.elapsed() < 10000)
    server->waitForReadyRead(200);
  const QString line = QString::fromUtf8(server->readLine()).trimmed();
  if (!line.startsWith("listening on ")) {
    const QString why = QString::fromUtf8(server->readAllStandardError()).trimmed();
    server->kill();
    server->waitForFinished(5000);
    delete server;
    throw Exception("The mock server did not start: " + S(why.isEmpty() ? line : why));
  }
  // Kept only once the server has said where it listens; the failure paths above delete the local
  // process themselves, so StopServing never meets one of those.
  mock_server_ = server;
  // "listening on " is 13 characters long, so the rest of the line is the address.
  const QString url = line.mid(13);
  QApplication::clipboard()->setText(url);
  tools_.log("Serving the recordings in " + S(folder) + " at " + S(url));
  tools_.status("Serving the recordings at " + url + " (copied); it stops when the window closes.");
}

void THistoryCommands::StopServing() {
  if (!mock_server_) return;
  // Closing its input asks the server to end (--stop-on-eof). It gets five seconds before it is
  // killed, so this call can block for up to about ten.
  mock_server_->closeWriteChannel();
  if (!mock_server_->waitForFinished(5000)) {
    mock_server_->kill();
    mock_server_->waitForFinished(5000);
  }
  delete mock_server_;
  mock_server_ = nullptr;
}

}  // namespace brevandt

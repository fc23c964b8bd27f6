// One call to the server, shared by every page that sends a request: the connection
// fields and time limits applied to the HTTP client, the post with the busy cursor, the
// activity log that receives the request, every transport notice and the reply. The
// exchange runner carries it out on its thread; the window stays live meanwhile, the
// command that started the exchange reads "Cancel", Esc cancels too, and the other
// commands that would start an exchange are disabled until the command has ended.
#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include "exchange/environment.h"
#include "exchange/result_text.h"
#include "util/activitylog.h"
#include "util/errors.h"
#include "util/intconv.h"
#include "window/exchange/exchange_runner.h"
#include "window/mainform.h"
#include "window/pages/history_page.h"
#include "window/pages/request_page.h"
#include "window/pages/response_page.h"
#include "window/pages/response_views.h"
#include "window/pages/scenario_page.h"
#include "window/pages/service_panel.h"
#include "window/pages/settings_page.h"
#include "window/pages/system_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

// ---------------------------------------------------------------------------------------
// The log and the connection

std::string TMainForm::LogFileName() const {
  return files_.log;
}

void TMainForm::WriteLog(const std::string& text) {
  AppendLogLine(LogFileName(), text);
}

TVariables TMainForm::Variables() const {
  const QString file = tabRequest->EnvironmentFile();
  TVariables vars = file.isEmpty() ? TVariables() : ReadEnvironment(S(file));
  vars.Merge(captured_);
  vars.SetSecretReader([this](const std::string& key) -> std::optional<std::string> {
    QString error;
    std::optional<QString> secret = desktop_.ReadSecret(Q(key), error);
    if (!secret) throw EVariableError("The desktop's secret store is not available: " + S(error));
    if (secret->isEmpty()) return std::nullopt;
    return S(*secret);
  });
  return vars;
}

TConnectionFields TMainForm::ConnectionFields() const {
  return {S(Panel2->Host()),           S(Panel2->Port()),           S(Panel2->Uri()),
          S(tabSettings->ProxyHost()), S(tabSettings->ProxyPort()), S(tabSettings->UnixSocket())};
}

TCheckedConnection TMainForm::PrepareConnection() {
  // The environment is read once: the passwords are bound to the very fields the client
  // is given, even when the file changes meanwhile.
  const TVariables vars = Variables();
  const TConnectionFields fields = WithVariables(ConnectionFields(), vars);
  ConfigureClient(http(), vars, fields, true);
  TCheckedConnection c = brevandt::PrepareConnection(http(), fields);
  // Said once for each server a password goes to in the clear.
  const std::string warning = UnencryptedSignInWarning(http(), c.uri);
  if (!warning.empty() && told_once_.insert(Q(warning)).second) {
    ShowStatus(Q(warning));
    WriteLog(warning);
  }
  return c;
}

// ---------------------------------------------------------------------------------------
// Setting up: the client's events, the status bar's progress, Esc and Ctrl+Enter

void TMainForm::BuildExchangeControls() {
  runner_ = new TExchangeRunner([this](const std::string& text) { WriteLog(text); }, this);
  runner_->setObjectName("ExchangeRunner");
  connect(runner_, &TExchangeRunner::Notice, this, &TMainForm::ShowStatus);
  connect(runner_, &TExchangeRunner::Progress, ProgressPanel, &QLabel::setText);
  connect(runner_, &TExchangeRunner::Finished, this, &TMainForm::ExchangeEnded);

  CancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  CancelShortcut->setObjectName("CancelShortcut");
  CancelShortcut->setContext(Qt::WindowShortcut);
  CancelShortcut->setEnabled(false);
  connect(CancelShortcut, &QShortcut::activated, this, [this] { CancelExchange(); });

  ExecuteShortcut = new QShortcut(this);
  ExecuteShortcut->setObjectName("ExecuteShortcut");
  ExecuteShortcut->setKeys(QList<QKeySequence>{
      QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
      QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Enter)});
  ExecuteShortcut->setContext(Qt::WindowShortcut);
  // The Execute button's command, when the button could be pressed; never a cancel.
  connect(ExecuteShortcut, &QShortcut::activated, this, [this] {
    if (!Busy() && tabRequest->ExecuteButton()->isEnabled())
      Guard([this] { ExecuteRequestBtnClick(); });
  });
}

// ---------------------------------------------------------------------------------------
// Commands while an exchange runs

std::vector<QObject*> TMainForm::ExchangeCommands() const {
  std::vector<QObject*> commands = tabSystem->ExchangeCommands();
  commands.push_back(tabRequest->ExecuteButton());
  commands.push_back(tabHistory->RunAgainButton());
  commands.push_back(tabScenario->RunButton());
  return commands;
}

void TMainForm::RunExchangeCommand(QObject* control, const std::function<void()>& command) {
  if (Busy() || command_button_) {
    if (control == command_button_) CancelExchange();
    return;
  }
  Guard(command);
}

void TMainForm::LockCommands(QAbstractButton* starter) {
  command_button_ = starter;
  command_caption_ = starter->text();
  command_states_.clear();
  tabRequest->HoldExecute(true);
  for (QObject* c : ExchangeCommands()) {
    if (auto* w = qobject_cast<QWidget*>(c)) {
      command_states_.push_back({c, !w->testAttribute(Qt::WA_ForceDisabled)});
      w->setEnabled(c == starter);
    } else if (auto* a = qobject_cast<QAction*>(c)) {
      command_states_.push_back({c, a->isEnabled()});
      a->setEnabled(false);
    }
  }
  starter->setText("Cancel");
  CancelShortcut->setEnabled(true);
}

void TMainForm::UnlockCommands() {
  if (!command_button_) return;
  command_button_->setText(command_caption_);
  for (auto& [c, enabled] : command_states_) {
    if (auto* w = qobject_cast<QWidget*>(c)) {
      w->setEnabled(enabled);
    } else if (auto* a = qobject_cast<QAction*>(c)) {
      a->setEnabled(enabled);
    }
  }
  command_states_.clear();
  command_button_ = nullptr;
  // Execute follows the text as it is now.
  tabRequest->HoldExecute(false);
  CancelShortcut->setEnabled(false);
}

void TMainForm::closeEvent(QCloseEvent* e) {
  if (Busy()) {
    // The window closes once the exchange has ended (FinishExchange).
    close_pending_ = true;
    CancelExchange();
    e->ignore();
    return;
  }
  QMainWindow::closeEvent(e);
}

// ---------------------------------------------------------------------------------------
// The exchange

void TMainForm::PostRequest(const std::string& request_text, const char* command,
                            QAbstractButton* starter, TPostThen then) {
  if (Busy()) throw Exception("Another exchange is running");
  TCheckedConnection c = PrepareConnection();
  TExchangeRequest request;
  request.url = c.uri;
  request.request = request_text;
  request.command = command;
  request.host = c.host;
  request.unix_socket = c.unix_socket;
  request.port = c.port;
  request.utf8_to_wide = tabSettings->Utf8ToWide();
  request.remove_white_space = tabSettings->RemoveWhiteSpace();
  request.values_wanted = tabResponse->WantsValues();

  desktop_.SetBusyCursor(true);
  const bool locked_here = !command_button_;
  if (locked_here) LockCommands(starter);
  ProgressPanel->show();
  try {
    runner_->Start(std::move(request), std::move(then));
  } catch (...) {
    ProgressPanel->hide();
    desktop_.SetBusyCursor(false);
    if (locked_here) UnlockCommands();
    throw;
  }
}

void TMainForm::CancelExchange() {
  runner_->Cancel();
}

void TMainForm::ExchangeEnded(TExchangeEnd& end) {
  ProgressPanel->hide();
  desktop_.SetBusyCursor(false);
  // Execute's exchange as it went over the wire, for the Response page's Wire view.
  if (end.Record().command == "Execute") {
    if (const std::string wire = end.Wire(); !wire.empty())
      tabResponse->SetWire(Q(kept_secrets_.empty() ? wire : RedactSecrets(wire, kept_secrets_)));
  }
  end.ReadReply(tabSettings->Utf8ToWide(), tabSettings->RemoveWhiteSpace());
  Guard([&] { ExchangeFinished(end.Record()); });
  kept_secrets_.clear();

  // The commands are back before what the command does with the reply (which may show a
  // failure's box); posting again locks them again.
  UnlockCommands();
  if (end.Cancelled()) {
    ShowStatus(Q(end.Record().message));
    Guard([&] { WriteLog(end.Record().message); });
  } else {
    Guard([&] { end.Then()(end.Result()); });
  }
  if (!Busy() && close_pending_ && !destroying_) close();
}

// Every finished exchange passes here, with all that is known of it.
void TMainForm::ExchangeFinished(const TExchangeRecord& record) {
  THistoryEntry entry;
  entry.when = record.when;
  entry.duration = record.duration;
  entry.host = record.host;
  entry.port = record.port;
  entry.unix_socket = record.unix_socket;
  entry.uri = record.uri;
  entry.command = record.command;
  entry.method = record.method;
  entry.request = kept_secrets_.empty() ? std::string(record.request)
                                        : RedactSecrets(record.request, kept_secrets_);
  std::shared_ptr<const std::string> reply;
  switch (record.outcome) {
    case TExchangeRecord::TOutcome::Reply:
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
      reply = record.response->SharedXML();  // shared with the window, not copied
      if (!kept_secrets_.empty())
        reply = std::make_shared<const std::string>(RedactSecrets(*reply, kept_secrets_));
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
  tabHistory->RecordExchange(std::move(entry), std::move(reply));
}

}  // namespace brevandt

// Scenarios in the window: the Scenario page runs a scenario file against its server with the
// chosen environment, on clients set up as the window's own; values captured from the Values
// view become variables; the last request executed and its reply become a step of a scenario.
#include <QFileInfo>
#include <QPushButton>
#include <QSaveFile>

#include "exchange/scenario.h"
#include "exchange/value_path.h"
#include "opml/opml.h"
#include "util/activitylog.h"
#include "util/errors.h"
#include "util/intconv.h"
#include "util/text.h"
#include "window/exchange/scenario_run.h"
#include "window/mainform.h"
#include "window/pages/request_page.h"
#include "window/pages/response_page.h"
#include "window/pages/response_views.h"
#include "window/pages/scenario_page.h"
#include "window/pages/service_panel.h"
#include "window/pages/settings_page.h"
#include "window/pages/values_view.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "xml/utf8xmlpars.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

void TMainForm::BuildScenarioPage() {
  tabScenario = new TScenarioPage(desktop_);
  Pages->addTab(tabScenario, "Scenario");
  // A run is background work like an exchange: while it runs, the Run button cancels it and
  // the other commands that would start work wait.
  connect(tabScenario, &TScenarioPage::RunWanted, this,
          [this] { RunExchangeCommand(tabScenario->RunButton(), [this] { ScenarioRunClick(); }); });
  connect(tabScenario, &TScenarioPage::CancelWanted, this, [this] { CancelExchange(); });

  // Captures from the Response page's Values view; steps from the Request page.
  connect(tabResponse->Views()->Values(), &TValuesView::CaptureWanted, this,
          [this](const QString& path) { Guard([this, path] { CaptureAsVariable(path); }); });
  connect(tabRequest, &TRequestPage::AddAsStepWanted, this,
          [this] { Guard([this] { AddAsStepExecute(); }); });
  connect(tabRequest, &TRequestPage::ForgetCapturedWanted, this,
          [this] { Guard([this] { ForgetCapturedVariables(); }); });
}

void TMainForm::ScenarioRunClick() {
  const std::string file = S(tabScenario->ScenarioFile().trimmed());
  if (file.empty()) throw Exception("Choose a scenario file to run");
  const TScenario scenario = ReadScenario(file);
  // Read on this thread: the run's thread never asks the desktop's secret store.
  const TVariables vars = Variables().Resolved();
  // The scenario's server, over the window's proxy and socket, as the command line's run
  // does with its options; a scenario naming none runs against the window's own.
  const TConnectionFields own = ConnectionFields();
  TConnectionFields fields = own;
  if (!scenario.service.empty()) {
    const TOpmlItem* item = Panel2->FindService(scenario.service);
    if (!item)
      throw Exception("The scenario's service \"" + scenario.service +
                      "\" is not in the service list");
    const std::string port = item->Attribute("port");
    fields = {item->Attribute("host"), port.empty() ? "80" : port,
              item->Attribute("uri"),  own.proxy_host,
              own.proxy_port,          item->Attribute("socket")};
  } else if (!scenario.server.empty()) {
    fields.uri = scenario.server;
    fields.host = "localhost";
  }
  fields = WithVariables(fields, vars);

  // The window's sign-in, extra headers and client certificate are for the server the window
  // names: a scenario's server elsewhere goes without them.
  const QString target = PasswordTarget(false, fields);
  QString window_target;
  try {
    window_target = PasswordTarget(false, WithVariables(own, vars));
  } catch (const std::exception&) {
    // The window's fields name no server now: the scenario's is another.
  }
  const bool window_server = !target.isEmpty() && target == window_target;
  std::vector<std::string> notices;
  if (const QStringList withheld = ServerCredentialsInUse();
      !window_server && !withheld.isEmpty()) {
    QString what = withheld.front();
    for (qsizetype i = 1; i < withheld.size(); ++i)
      what += (i + 1 == withheld.size() ? " and " : ", ") + withheld[i];
    notices.push_back(S(
        "The window's " + what + (withheld.size() == 1 ? " is" : " are") +
        " not sent to the scenario's server" + (target.isEmpty() ? QString() : " " + target) +
        ", only to " +
        (window_target.isEmpty() ? QString("the server the window names") : window_target) + "."));
  }

  const int runs = tabScenario->Runs();
  const int connections = runs == 1 ? 1 : std::min(tabScenario->Connections(), runs);
  std::vector<std::unique_ptr<THttpClient>> clients;
  std::string uri;
  for (int i = 0; i < connections; ++i) {
    clients.push_back(std::make_unique<THttpClient>());
    ConfigureClient(*clients.back(), vars, fields, window_server);
    uri = brevandt::PrepareConnection(*clients.back(), fields).uri;
  }
  notices.push_back(UnencryptedSignInWarning(*clients.front(), uri));

  const bool load = runs > 1 || connections > 1;
  std::vector<QString> names;
  for (const TStep& step : scenario.steps) names.push_back(Q(step.name));
  tabScenario->Begin(Q(scenario.name), names, load);
  WriteLog("Scenario " + file +
           (load ? ": " + std::to_string(runs) + " runs on " + std::to_string(connections) +
                       " connections"
                 : ""));
  // Each notice is said once: in the log now, in the status bar after "Running", which would
  // hide it.
  std::vector<QString> told;
  for (const std::string& notice : notices) {
    if (notice.empty() || told_once_.count(Q(notice))) continue;
    WriteLog(notice);
    told_once_.insert(Q(notice));
    told.push_back(Q(notice));
  }
  // What the run reports, on this thread: each exchange reaches the history as any does.
  auto certificate = std::make_shared<std::optional<ECertificateError>>();
  TScenarioReports reports;
  reports.exchange = [this, fields, uri, certificate](const TStepExchange& x) {
    if (x.certificate && !*certificate) *certificate = x.certificate;
    const TXMLRPCResponse reply(x.reply, false, false);
    TExchangeRecord record;
    record.when = x.when;
    record.duration = x.duration;
    record.host = fields.host;
    record.port = StrToIntDef(fields.port, 80);
    record.unix_socket = fields.unix_socket;
    record.uri = uri;
    record.command = "Scenario";
    try {
      record.method = TXMLRPCRequest(x.request, false, false).MethodName();
    } catch (const Exception&) {
      // Recorded without a method name, as an exchange is.
    }
    record.request = x.request;
    record.response = &reply;
    record.outcome = x.replied     ? TExchangeRecord::TOutcome::Reply
                     : x.cancelled ? TExchangeRecord::TOutcome::Cancelled
                                   : TExchangeRecord::TOutcome::Failure;
    record.message = x.failure;
    Guard([&] { ExchangeFinished(record); });
  };
  reports.step = [this](const TStepResult& step) {
    tabScenario->ShowStep(step);
    Guard([&] {
      if (!step.request.empty()) WriteLog(CollapseWhitespace(step.request, true));
      if (!step.reply.empty()) AppendPackedLogLine(LogFileName(), step.reply);
      WriteLog("Step " + step.name + ": " + OutcomeText(step.outcome) +
               (step.message.empty() ? "" : " - " + step.message));
    });
  };
  reports.ended = [this](const TScenarioResult& result) { tabScenario->ShowResult(result); };
  reports.load_ended = [this](const TLoadResult& result) {
    tabScenario->ShowLoad(result);
    Guard([&] {
      WriteLog("Scenario " + S(tabScenario->ScenarioFile()) + ": " +
               Q(result.Text()).replace('\n', "; ").toStdString());
    });
  };
  std::vector<THttpClient*> posting;
  for (const std::unique_ptr<THttpClient>& c : clients) posting.push_back(c.get());
  LockCommands(tabScenario->RunButton());
  try {
    // One run of one connection tells its transport notices as an exchange does.
    runner_->StartJob(std::move(clients), !load,
                      ScenarioWork(scenario, vars, std::move(posting), uri,
                                   tabSettings->RequestDialect(), runs, std::move(reports)),
                      [this, certificate](bool cancelled, std::exception_ptr failure) {
                        ScenarioEnded(cancelled);
                        if (failure) Guard([&] { std::rethrow_exception(failure); });
                        if (*certificate) OfferTrust(**certificate);
                      });
  } catch (...) {
    UnlockCommands();
    throw;
  }
  tabScenario->SetRunning(true);
  ShowStatus("Running " + Q(scenario.name) + "...");
  for (const QString& notice : told) ShowStatus(notice);
}

void TMainForm::ScenarioEnded(bool cancelled) {
  UnlockCommands();
  tabScenario->SetRunning(false);
  if (cancelled) {
    ShowStatus("Exchange cancelled.");
    Guard([&] { WriteLog("Exchange cancelled."); });
  }
  ShowStatus(tabScenario->Summary().section('\n', 0, 0));
  if (!Busy() && close_pending_ && !destroying_) close();
}

// ---------------------------------------------------------------------------------------
// Captured values

namespace {

// The last member name of a path, made a variable's name: "result[0].name" gives "name".
std::string SuggestedName(const std::string& path) {
  std::string name;
  try {
    const TPath read = ReadPath(path);
    name = read.root;
    for (const TPathStep& step : read.steps)
      if (!step.index) name = step.name;
  } catch (const EPathError&) {
  }
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
  if (name.empty() || !TVariables::IsName(name)) name = "value";
  return name;
}

}  // namespace

void TMainForm::CaptureAsVariable(const QString& path) {
  const xmlrpc::Value* value = tabResponse->Views()->Values()->SelectedValue();
  if (!value) return;
  const xmlrpc::Value kept = *value;
  const std::optional<QString> typed = desktop_.AskText(
      this, "Capture as variable",
      "The value at " + path + " becomes {{name}}. Name:", Q(SuggestedName(S(path))));
  if (!typed) return;
  const std::string name = S(typed->trimmed());
  if (!TVariables::IsName(name))
    throw Exception("\"" + name +
                    "\" is not a variable name: letters, digits, \"_\", \"-\" and \".\", "
                    "beginning with a letter or \"_\"");
  captured_.SetValue(name, kept);
  tabRequest->ShowCaptured([this] {
    QStringList names;
    for (const std::string& n : captured_.Names()) names << Q(n);
    return names;
  }());
  ShowStatus("{{" + Q(name) + "}} now stands for the value at " + path + ".");
}

void TMainForm::ForgetCapturedVariables() {
  if (captured_.Empty()) return;
  captured_ = TVariables();
  tabRequest->ShowCaptured({});
  ShowStatus("The captured variables are forgotten.");
}

// ---------------------------------------------------------------------------------------
// Add as step

void TMainForm::AddAsStepExecute() {
  if (last_request_.empty() || last_reply_.empty())
    throw Exception(
        "Execute a request first: Add as step adds the last request executed and its reply "
        "to a scenario");
  xmlrpc::Message call, reply;
  try {
    call = xmlrpc::ReadMessage(last_request_);
  } catch (const std::exception& e) {
    throw Exception(std::string("The last request cannot be read as a call, so it cannot be a "
                                "step: ") +
                    e.what());
  }
  if (call.kind != xmlrpc::Message::Kind::Call)
    throw Exception("The last request is not a methodCall, so it cannot be a step");
  reply = xmlrpc::ReadMessage(last_reply_);
  const std::string step = StepText(call, reply);

  QString file = tabScenario->ScenarioFile().trimmed();
  std::string text;
  if (!file.isEmpty() && QFileInfo(file).exists()) {
    text = WithStep(ReadWholeFile(S(file)), S(file), step);
    // The file is the Scenario page's, which the user may not have in mind.
    if (!desktop_.Ask(this, "Add as step",
                      "Add " + Q(call.method_name) +
                          " and a check of its reply as the last step of the scenario "
                          "file\n" +
                          QFileInfo(file).absoluteFilePath() + "?\n\nThat file is changed."))
      return;
  } else {
    file = desktop_.SaveFileName(this, "Scenarios|*.yaml;*.yml|All files|*.*", "yaml",
                                 tabRequest->Directory(), "scenario.yaml");
    if (file.isEmpty()) return;
    // The connection as typed: a variable stays {{name}}, so that no secret is written.
    const TConnectionFields f = ConnectionFields();
    std::string server = f.uri;
    if (server.find("://") == std::string::npos)
      server = "http://" + (f.host.empty() ? std::string("localhost") : f.host) +
               (f.port.empty() || f.port == "80" ? "" : ":" + f.port) + f.uri;
    text = NewScenarioText(QFileInfo(file).completeBaseName().toStdString(), server, step);
    ParseScenario(text, S(file));
  }
  QSaveFile out(file);
  const QByteArray bytes = QByteArray::fromStdString(text);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
    throw EInOutError("Cannot write \"" + S(file) + "\": " + S(out.errorString()));
  tabScenario->SetScenarioFile(file);
  ShowStatus("Added " + Q(call.method_name) + " as a step of " + file + ".");
}

}  // namespace brevandt

/*
 * Runs a scenario file as a background job and turns the window's own exchanges into material for
 * scenarios. A run settles server, variables and clients first, then hands the link the work
 * together with callbacks that feed the page, the log and the history. Captured values live in the
 * link, where requests, runs and new steps look them up. Executed must have delivered a request
 * and its reply before AddAsStep can use them; a step is then built in memory and written to disk
 * last, so giving up at a question leaves the file as it was.
 */
#include "window/features/scenario_commands.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include "exchange/scenario.h"
#include "exchange/value_path.h"
#include "opml/opml.h"
#include "util/activitylog.h"
#include "util/errors.h"
#include "util/intconv.h"
#include "util/text.h"
#include "window/exchange/scenario_run.h"
#include "window/pages/request_page.h"
#include "window/pages/response_page.h"
#include "window/pages/scenario_page.h"
#include "window/pages/service_panel.h"
#include "window/pages/settings_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "xml/utf8xmlpars.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

// The Response page is only connected to, not kept: the commands need nothing from it but its
// capture signal.
TScenarioCommands::TScenarioCommands(TServerLink& link, TWindowTools tools, TScenarioPage& page,
                                     TRequestPage& request, TResponsePage& response,
                                     TServicePanel& panel, TSettingsPage& settings,
                                     std::string log_file, QObject* parent)
    : QObject(parent),
      link_(link),
      tools_(std::move(tools)),
      page_(page),
      request_(request),
      panel_(panel),
      settings_(settings),
      log_file_(std::move(log_file)) {
  connect(&page_, &TScenarioPage::RunWanted, this, [this](QObject* control) {
    // A run asked for while other work is going on is dropped without a message, before the page
    // is touched.
    if (!link_.Busy()) tools_.guard([&] { Run(control); });
  });
  ShowAndCancelWorkOn(link_, page_);
  // Captures from the Response page's Values view; steps from the Request page.
  connect(&response, &TResponsePage::CaptureWanted, this,
          [this](const QString& path, const xmlrpc::Value& value) {
            tools_.guard([&] { Capture(path, value); });
          });
  connect(&request_, &TRequestPage::AddAsStepWanted, this,
          [this] { tools_.guard([this] { AddAsStep(); }); });
  connect(&request_, &TRequestPage::ForgetCapturedWanted, this,
          [this] { tools_.guard([this] { ForgetCaptured(); }); });
}

void TScenarioCommands::Executed(const std::string& typed_request, const std::string& reply) {
  last_request_ = typed_request;
  last_reply_ = reply;
}

// Whatever can refuse the run up to the clients (no file, an unreadable scenario, an unknown
// service, bad connection fields) is dealt with before page_.Begin, so such a refusal leaves the
// page's last results standing.
void TScenarioCommands::Run(const QObject* starter) {
  const std::string file = S(page_.ScenarioFile().trimmed());
  if (file.empty()) throw Exception("Choose a scenario file to run");
  const TScenario scenario = ReadScenario(file);
  // Read on this thread: the run's thread never asks the desktop's secret store.
  const TVariables vars = link_.Variables().Resolved();
  // The scenario's server, over the window's proxy and socket, as the command line's run
  // does with its options; a scenario naming none runs against the window's own.
  const TConnectionFields own = link_.Fields();
  TConnectionFields fields = own;
  // A service takes precedence over a server when the scenario names both. Only the proxy comes
  // from the window here: the socket is the service's own, even when empty, so the window's socket
  // cannot divert the run.
  if (!scenario.service.empty()) {
    const TOpmlItem* item = panel_.FindService(scenario.service);
    if (!item)
      throw Exception("The scenario's service \"" + scenario.service +
                      "\" is not in the service list");
    const std::string port = item->Attribute("port");
    // The values go in by position, in the order TServerConnection::Fields() uses: host, port,
    // uri, proxy host, proxy port, socket.
    fields = {item->Attribute("host"), port.empty() ? "80" : port,
              item->Attribute("uri"),  own.proxy_host,
              own.proxy_port,          item->Attribute("socket")};
  } else if (!scenario.server.empty()) {
    // The whole server text goes into the uri field. The window's port, proxy and socket stay in
    // place, but its host gives way to localhost.
    fields.uri = scenario.server;
    fields.host = "localhost";
  }
  // Put in after the server is chosen, so a {{name}} in the scenario's server or in a service's
  // attributes is resolved as one in the window's fields is.
  fields = WithVariables(fields, vars);

  const int runs = page_.Runs();
  // No more connections than runs, or some would have nothing to do: 3 runs on 8 connections use
  // 3, and a single run uses 1.
  const int connections = runs == 1 ? 1 : std::min(page_.Connections(), runs);
  // One client is made for each connection. ClientsFor compares these fields with the window's and
  // withholds the sign-in, extra headers and client certificate when they lead to another server,
  // so it must get the fields with their variables already put in.
  TJobClients job = link_.ClientsFor(fields, vars, connections);
  const std::string uri = job.uri;

  const bool load = runs > 1 || connections > 1;
  std::vector<QString> names;
  for (const TStep& step : scenario.steps) names.push_back(Q(step.name));
  page_.Begin(Q(scenario.name), names, load);
  tools_.log("Scenario " + file +
             (load ? ": " + std::to_string(runs) + " runs on " + std::to_string(connections) +
                         " connections"
                   : ""));
  // Each notice in the log now, in the status bar after "Running", which would hide it.
  for (const std::string& notice : job.notices) tools_.log(notice);
  // What the run reports, on this thread: each exchange reaches the history as any does.
  auto certificate = std::make_shared<std::optional<ECertificateError>>();
  TScenarioReports reports;
  // The history keeps where the steps went: the host and port the scenario's URL names.
  TCheckedConnection where;
  // The address is only for the history, so a connection that does not pass the check is recorded
  // as its fields read, with port 80 when the port is not a number.
  try {
    where = WhereItGoes(CheckConnection(fields));
  } catch (const Exception&) {
    where.host = fields.host;
    where.port = StrToIntDef(fields.port, 80);
  }
  where.unix_socket = fields.unix_socket;
  reports.exchange = [this, where, uri, certificate](const TStepExchange& x) {
    // Only the first certificate error is kept. It is shared with the callback at the job's end,
    // which raises it once instead of once for each failing step.
    if (x.certificate && !*certificate) *certificate = x.certificate;
    const TXMLRPCResponse reply(x.reply, false, false);
    TExchangeRecord record;
    record.when = x.when;
    record.duration = x.duration;
    record.host = where.host;
    record.port = where.port;
    record.unix_socket = where.unix_socket;
    record.uri = uri;
    record.command = "Scenario";
    try {
      record.method = TXMLRPCRequest(x.request, false, false).MethodName();
    } catch (const Exception&) {
      // Recorded without a method name, as an exchange is.
    }
    record.request = x.request;
    // The record points at the local reply, so it is good only until this callback returns.
    record.response = &reply;
    // A reply counts as a reply even if the exchange is also marked cancelled; what is neither
    // replied nor cancelled is a failure.
    record.outcome = x.replied     ? TExchangeRecord::TOutcome::Reply
                     : x.cancelled ? TExchangeRecord::TOutcome::Cancelled
                                   : TExchangeRecord::TOutcome::Failure;
    record.message = x.failure;
    // Record emits Finished with an empty wire text, which makes the Response page keep the Wire
    // view of the last Execute.
    tools_.guard([&] { link_.Record(record); });
  };
  reports.step = [this](const TStepResult& step) {
    page_.ShowStep(step);
    tools_.guard([&] {
      if (!step.request.empty()) tools_.log(CollapseWhitespace(step.request, true));
      if (!step.reply.empty()) AppendPackedLogLine(log_file_, step.reply);
      tools_.log("Step " + step.name + ": " + OutcomeText(step.outcome) +
                 (step.message.empty() ? "" : " - " + step.message));
    });
  };
  reports.ended = [this](const TScenarioResult& result) { page_.ShowResult(result); };
  reports.load_ended = [this](const TLoadResult& result) {
    page_.ShowLoad(result);
    tools_.guard([&] {
      tools_.log("Scenario " + S(page_.ScenarioFile()) + ": " +
                 Q(result.Text()).replace('\n', "; ").toStdString());
    });
  };
  // The addresses are taken before the clients are moved into StartJob. Moving the owners does not
  // move the clients, so the pointers stay good for as long as the runner keeps them.
  std::vector<THttpClient*> posting;
  for (const std::unique_ptr<THttpClient>& c : job.clients) posting.push_back(c.get());
  // One run of one connection tells its transport notices as an exchange does.
  link_.StartJob(std::move(job.clients), !load,
                 ScenarioWork(scenario, vars, std::move(posting), uri, settings_.RequestDialect(),
                              runs, std::move(reports)),
                 starter, [this, certificate](bool cancelled, std::exception_ptr failure) {
                   // The link has unlocked the window by now. The page's summary is told first,
                   // then the job's own failure, then the certificate error that was only noted
                   // during the run.
                   Ended(cancelled);
                   if (failure) tools_.guard([&] { std::rethrow_exception(failure); });
                   if (*certificate) {
                     const ECertificateError e = **certificate;
                     tools_.guard([&] { throw e; });
                   }
                 });
  // Said after StartJob, so a start that is refused is not announced as running.
  tools_.status("Running " + Q(scenario.name) + "...");
  for (const std::string& notice : job.notices) tools_.status(Q(notice));
}

void TScenarioCommands::Ended(bool cancelled) {
  if (cancelled) {
    tools_.status("Exchange cancelled.");
    tools_.guard([&] { tools_.log("Exchange cancelled."); });
  }
  tools_.status(page_.Summary().section('\n', 0, 0));
}

// ---------------------------------------------------------------------------------------
// Captured values

namespace {

// The last member name of a path, made a variable's name: "result[0].name" gives "name";
// an item of a list adds its index ("result[2]" gives "result_2").
std::string SuggestedName(const std::string& path) {
  // The last named step wins over the root, and a final index is added: "result.items[1].tags[3]"
  // gives "tags", then "tags_3". A path that cannot be read leaves the name empty, which ends as
  // "value".
  std::string name;
  try {
    const TPath read = ReadPath(path);
    name = read.root;
    for (const TPathStep& step : read.steps)
      if (!step.index) name = step.name;
    if (!read.steps.empty() && read.steps.back().index)
      name += "_" + std::to_string(read.steps.back().n);
  } catch (const EPathError&) {
  }
  // "unit price" becomes "unit_price". The cast matters: isalnum is undefined for the negative
  // char values that non-ASCII bytes can have.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
  // Replacing characters does not mend the first one: "2nd" still begins with a digit and gives
  // way to "value".
  if (name.empty() || !TVariables::IsName(name)) name = "value";
  return name;
}

}  // namespace

void TScenarioCommands::Capture(const QString& path, const xmlrpc::Value& value) {
  // Copied before the question is asked, since the reference belongs to the sender and the view
  // may change while the dialog is open.
  const xmlrpc::Value kept = value;
  const std::optional<QString> typed = tools_.desktop.AskText(
      tools_.window, "Capture as variable",
      "The value at " + path + " becomes {{name}}. Name:", Q(SuggestedName(S(path))));
  if (!typed) return;
  const std::string name = S(typed->trimmed());
  if (!TVariables::IsName(name))
    throw Exception("\"" + name +
                    "\" is not a variable name: letters, digits, \"_\", \"-\" and \".\", "
                    "beginning with a letter or \"_\"");
  link_.Captured().SetValue(name, kept);
  // The lambda is called on the spot: the page receives the full list of names, not a function to
  // ask later.
  request_.ShowCaptured([this] {
    QStringList names;
    for (const std::string& n : link_.Captured().Names()) names << Q(n);
    return names;
  }());
  tools_.status("{{" + Q(name) + "}} now stands for the value at " + path + ".");
}

void TScenarioCommands::ForgetCaptured() {
  if (link_.Captured().Empty()) return;
  // A last request that used a captured name still holds its {{name}}. AddAsStep then finds no
  // value for it and leaves it for the scenario's environment.
  link_.Captured() = TVariables();
  request_.ShowCaptured({});
  tools_.status("The captured variables are forgotten.");
}

// ---------------------------------------------------------------------------------------
// Add as step

void TScenarioCommands::AddAsStep() {
  if (last_request_.empty() || last_reply_.empty())
    throw Exception(
        "Execute a request first: Add as step adds the last request executed and its reply "
        "to a scenario");
  // A captured value lives as long as the window: the step holds the value itself. Other
  // variables stay {{name}}, for the scenario's environment to give.
  std::string request = last_request_;
  const TVariables& captured = link_.Captured();
  bool holds_captures = false;
  // Names that are not captured are given their own reference as text, so that one substitution
  // can run over the whole request without missing a value. With id captured as 7, "{{id}}"
  // becomes 7 while "{{user}}" comes out as "{{user}}".
  TVariables kept = captured;
  for (const std::string& name : ReferencedNames(request)) {
    if (captured.Has(name)) {
      holds_captures = true;
    } else {
      kept.SetText(name, "{{" + name + "}}");
    }
  }
  // Without captures the request goes into the step exactly as typed.
  if (holds_captures) request = SubstituteRequest(request, kept);
  xmlrpc::Message call, reply;
  try {
    // Read after the substitution, so the step is made from the captured values and not from their
    // references.
    call = xmlrpc::ReadMessage(request);
  } catch (const std::exception& e) {
    throw Exception(std::string("The last request cannot be read as a call, so it cannot be a "
                                "step: ") +
                    e.what());
  }
  if (call.kind != xmlrpc::Message::Kind::Call)
    throw Exception("The last request is not a methodCall, so it cannot be a step");
  reply = xmlrpc::ReadMessage(last_reply_);
  const std::string step = StepText(call, reply);

  QString file = page_.ScenarioFile().trimmed();
  std::string text;
  // A path that names no existing file is treated like an empty one: the user is asked where to
  // save a new scenario.
  if (!file.isEmpty() && QFileInfo(file).exists()) {
    // The new text is made before the question, so a file that cannot take the step fails here and
    // the user is not asked in vain.
    text = WithStep(ReadWholeFile(S(file)), S(file), step);
    // The file is the Scenario page's, which the user may not have in mind.
    if (!tools_.desktop.Ask(tools_.window, "Add as step",
                            "Add " + Q(call.method_name) +
                                " and a check of its reply as the last step of the scenario "
                                "file\n" +
                                QFileInfo(file).absoluteFilePath() + "?\n\nThat file is changed."))
      return;
  } else {
    file = tools_.desktop.SaveFileName(tools_.window, "Scenarios|*.yaml;*.yml|All files|*.*",
                                       "yaml", request_.Directory(), "scenario.yaml");
    if (file.isEmpty()) return;
    // The connection as typed: a variable stays {{name}}, so that no secret is written.
    const TConnectionFields f = link_.Fields();
    std::string server = f.uri;
    if (server.find("://") == std::string::npos)
      server = "http://" + (f.host.empty() ? std::string("localhost") : f.host) +
               (f.port.empty() || f.port == "80" ? "" : ":" + f.port) + f.uri;
    text = NewScenarioText(QFileInfo(file).completeBaseName().toStdString(), server, step);
    // The result is not used: parsing throws if the new text does not read as a scenario, before
    // anything is written.
    ParseScenario(text, S(file));
  }
  // QSaveFile writes beside the target and replaces it only on commit, so a failed open or a short
  // write leaves an existing scenario whole.
  QSaveFile out(file);
  const QByteArray bytes = QByteArray::fromStdString(text);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
    throw EInOutError("Cannot write \"" + S(file) + "\": " + S(out.errorString()));
  // Only a file that was written becomes the page's, and the next Add as step then appends to it.
  page_.SetScenarioFile(file);
  tools_.status("Added " + Q(call.method_name) + " as a step of " + file + ".");
}

}  // namespace brevandt

#include "window/features/request_commands.h"

#include <QClipboard>
#include <QGuiApplication>

#include "exchange/copy_as.h"
#include "util/activitylog.h"
#include "util/errors.h"
#include "util/text.h"
#include "window/pages/request_page.h"
#include "window/pages/response_page.h"
#include "window/pages/settings_page.h"
#include "window/widgets/controls.h"
#include "xml/utf8xmlpars.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

TRequestCommands::TRequestCommands(TServerLink& link, TWindowTools tools, TRequestPage& page,
                                   TResponsePage& response, TSettingsPage& settings,
                                   std::string log_file, QObject* parent)
    : QObject(parent),
      link_(link),
      tools_(std::move(tools)),
      page_(page),
      response_(response),
      settings_(settings),
      log_file_(std::move(log_file)) {
  connect(&page_, &TRequestPage::ExecuteWanted, this, [this](QObject* control) {
    if (!link_.Busy()) tools_.guard([&] { ExecuteRequestBtnClick(control); });
  });
  connect(&page_, &TRequestPage::CopyAsWanted, this,
          [this](bool python) { tools_.guard([&] { CopyAs(python); }); });
  // Execute's exchange as it went over the wire, for the Response page's Wire view.
  connect(&link_, &TServerLink::Finished, this, [this](const TKeptExchange& exchange) {
    if (!exchange.wire.isEmpty()) response_.SetWire(exchange.wire);
  });
  ShowAndCancelWorkOn(link_, page_);
}

void TRequestCommands::ExecuteRequestBtnClick(const QObject* starter) {
  // A cell being edited counts as the button's click would make it count.
  page_.FinishEditing();
  // The text still holds the value before a cell that does not read: that is not what the
  // user means to send.
  if (const QString cell = page_.InvalidCell(); !cell.isEmpty())
    throw Exception(S(cell) +
                    ". Correct the value before executing: the request text does not "
                    "hold it yet");
  // The text with the environment's variables, as it is sent.
  std::string typed = page_.RequestText();
  const TVariables vars = link_.Variables();
  std::string text = SubstituteRequest(typed, vars);
  // Where the exchange is kept (the log, the history, the Wire view), a secret's text stands
  // as {{name}} again.
  const std::vector<std::pair<std::string, std::string>> secrets = vars.SecretTexts();
  tools_.log(secrets.empty() ? CollapseWhitespace(text, true)
                             : CollapseWhitespace(RedactSecrets(text, secrets), true));
  link_.Post({std::move(text), "Execute", starter, secrets, response_.WantsValues()},
             [this, typed = std::move(typed), secrets](TPostResult& result) {
               std::unique_ptr<TXMLRPCResponse> reply = result.Reply();
               response_.Clear();
               const std::shared_ptr<const std::string> shown =
                   response_.ShowReply(*reply, result.Prepared(*reply), settings_.Beep());
               tools_.show_page(&response_);
               // The reply's display text packed, as it is written: packing the text shown
               // gives what packing the reply gives. The reply is not copied unless a secret
               // is taken out of it.
               if (secrets.empty()) {
                 AppendPackedLogLine(log_file_, *shown);
               } else {
                 AppendPackedLogLine(log_file_, RedactSecrets(*shown, secrets));
               }
               emit Executed(typed, reply->XML());
             });
}

void TRequestCommands::CopyAs(bool python) {
  TCopyRequest r;
  // With the environment's variables, except those kept in the environment or the secret
  // store: they stay {{name}}, so that no secret goes to the clipboard.
  const TVariables vars = link_.Variables().WithoutSecrets();
  r.connection = WithVariables(link_.Fields(), vars);
  r.server_user = S(settings_.User(false).trimmed());
  r.proxy_user = S(settings_.User(true).trimmed());
  const TTlsOptions tls = settings_.TlsOptions();
  r.verify = tls.Verify;
  r.ca_file = tls.CaFile;
  r.client_cert = tls.CertFile;
  r.client_key = tls.KeyFile;
  r.ask_compressed = settings_.AskCompressed();
  r.extra_headers = settings_.ExtraHeaderLines();
  for (std::string& line : r.extra_headers) line = SubstituteText(line, vars, "a header line");
  r.body = SubstituteRequest(page_.RequestText(), vars);
  const std::string text = python ? PythonScript(r) : CurlCommand(r);
  QGuiApplication::clipboard()->setText(Q(text));
  tools_.status(python ? "The request is on the clipboard as a Python script"
                       : "The request is on the clipboard as a curl command");
}

}  // namespace brevandt

// Copy as curl and Copy as Python: the request text and the connection fields as they stand,
// handed to the clipboard as a command line or a script. The sign-in users go with them,
// their passwords never: curl and the script ask for them when they run.
#include <QClipboard>
#include <QGuiApplication>

#include "exchange/copy_as.h"
#include "window/mainform.h"
#include "window/pages/request_page.h"
#include "window/pages/settings_page.h"
#include "window/widgets/controls.h"

namespace brevandt {

void TMainForm::CopyAsExecute(bool python) {
  TCopyRequest r;
  // With the environment's variables, except those kept in the environment or the secret
  // store: they stay {{name}}, so that no secret goes to the clipboard.
  const TVariables vars = Variables().WithoutSecrets();
  r.connection = WithVariables(ConnectionFields(), vars);
  r.server_user = S(tabSettings->User(false).trimmed());
  r.proxy_user = S(tabSettings->User(true).trimmed());
  const TTlsOptions tls = tabSettings->TlsOptions();
  r.verify = tls.Verify;
  r.ca_file = tls.CaFile;
  r.client_cert = tls.CertFile;
  r.client_key = tls.KeyFile;
  r.ask_compressed = tabSettings->AskCompressed();
  r.extra_headers = tabSettings->ExtraHeaderLines();
  for (std::string& line : r.extra_headers) line = SubstituteText(line, vars, "a header line");
  r.body = SubstituteRequest(tabRequest->RequestText(), vars);
  const std::string text = python ? PythonScript(r) : CurlCommand(r);
  QGuiApplication::clipboard()->setText(Q(text));
  ShowStatus(python ? "The request is on the clipboard as a Python script"
                    : "The request is on the clipboard as a curl command");
}

}  // namespace brevandt

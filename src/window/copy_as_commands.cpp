// Copy as curl and Copy as Python: the request text and the connection fields as they stand,
// handed to the clipboard as a command line or a script. The sign-in users go with them,
// their passwords never: curl and the script ask for them when they run.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "exchange/copy_as.h"
#include "window/mainform.h"
#include "window/pages/service_panel.h"
#include "window/widgets/controls.h"

namespace brevandt {

void TMainForm::CopyAsExecute(bool python) {
  auto trimmed = [](const QLineEdit* edit) { return S(edit->text().trimmed()); };
  TCopyRequest r;
  r.connection = {S(Panel2->Host()),    S(Panel2->Port()),    S(Panel2->Uri()),
                  S(ProxyHost->text()), S(ProxyPort->text()), S(UnixSocket->text())};
  r.server_user = trimmed(ServerUser);
  r.proxy_user = trimmed(ProxyUser);
  r.verify = VerifyCertificates->isChecked();
  r.ca_file = trimmed(CaFile);
  r.client_cert = trimmed(ClientCertificate);
  r.client_key = trimmed(ClientKey);
  r.ask_compressed = AskCompressed->isChecked();
  for (const QString& line : ExtraHeaders->toPlainText().split('\n'))
    r.extra_headers.push_back(S(line));
  r.body = RequestText();
  const std::string text = python ? PythonScript(r) : CurlCommand(r);
  QGuiApplication::clipboard()->setText(Q(text));
  ShowStatus(python ? "The request is on the clipboard as a Python script"
                    : "The request is on the clipboard as a curl command");
}

}  // namespace brevandt

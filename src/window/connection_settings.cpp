// HTTPS, sign-in, extra request headers and compressed replies: their groups on the Settings
// page, how they reach the HTTP client before every exchange, the passwords the desktop's
// secret store remembers, and trusting a server's certificate after it failed the checks.
//
// Passwords live in their fields for the run and, where "Remember" is ticked, in the secret
// store; never in the settings file, the log or a notice.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "http/request_headers.h"
#include "http/target.h"
#include "http/tls.h"
#include "util/coredump.h"
#include "util/errors.h"
#include "util/intconv.h"
#include "window/mainform.h"
#include "window/pages/service_panel.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"

namespace brevandt {

namespace {

constexpr const char* kCertificateFilter = "Certificates (PEM)|*.pem;*.crt;*.cer|All Files|*.*";
constexpr const char* kKeyFilter = "Private keys (PEM)|*.pem;*.key|All Files|*.*";

std::string Trimmed(const QLineEdit* edit) {
  return S(edit->text().trimmed());
}

// The lines of a memo as typed; blank ones are passed over by the client.
std::vector<std::string> Lines(const QPlainTextEdit* memo) {
  std::vector<std::string> lines;
  for (const QString& line : memo->toPlainText().split('\n')) lines.push_back(S(line));
  return lines;
}

}  // namespace

void TMainForm::BuildConnectionGroups(QBoxLayout* page) {
  HttpsSetting = Named(new QGroupBox("HTTPS", tabSettings), "HttpsSetting");
  auto* https = new QGridLayout(HttpsSetting);
  VerifyCertificates =
      Named(new QCheckBox("Verify server certificates", HttpsSetting), "VerifyCertificates",
            "Check an https server's certificate against the trusted authorities and its name. "
            "Turn off only for a server you trust by other means.");
  VerifyCertificates->setChecked(true);
  https->addWidget(VerifyCertificates, 0, 0, 1, 3);
  struct FileRow {
    QLabel*& label;
    QLineEdit*& edit;
    QToolButton*& button;
    const char* label_name;
    const char* caption;
    const char* edit_name;
    const char* button_name;
    const char* hint;
    const char* filter;
  };
  const FileRow rows[] = {
      {lbCaFile, CaFile, CaFileBtn, "lbCaFile", "Trusted certificates", "CaFile", "CaFileBtn",
       "A PEM file of further certificates to trust, beside the system's (a test authority, "
       "a company's own).",
       kCertificateFilter},
      {lbClientCertificate, ClientCertificate, ClientCertificateBtn, "lbClientCertificate",
       "Client certificate", "ClientCertificate", "ClientCertificateBtn",
       "A PEM certificate to present to servers that ask for one; its key goes below.",
       kCertificateFilter},
      {lbClientKey, ClientKey, ClientKeyBtn, "lbClientKey", "Client key", "ClientKey",
       "ClientKeyBtn", "The client certificate's private key (PEM, not encrypted).", kKeyFilter},
  };
  int row = 1;
  for (const FileRow& r : rows) {
    r.label = MakeLabel(r.label_name, r.caption, HttpsSetting);
    r.edit = Named(new QLineEdit(HttpsSetting), r.edit_name, r.hint);
    r.button = Named(new QToolButton(HttpsSetting), r.button_name, r.hint);
    r.button->setText("...");
    r.button->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    r.label->setBuddy(r.edit);
    https->addWidget(r.label, row, 0);
    https->addWidget(r.edit, row, 1);
    https->addWidget(r.button, row, 2);
    ++row;
    QLineEdit* edit = r.edit;
    const char* filter = r.filter;
    ConnectCommand(r.button, &QToolButton::clicked, [this, edit, filter] {
      const QString current = edit->text().trimmed();
      const QString dir = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
      const QString chosen = desktop_.OpenFileName(this, filter, "pem", dir);
      if (!chosen.isEmpty()) edit->setText(chosen);
    });
  }
  https->setColumnStretch(1, 1);
  page->addWidget(HttpsSetting);

  SignInSetting = Named(new QGroupBox("Sign-in", tabSettings), "SignInSetting");
  auto* sign_in = new QGridLayout(SignInSetting);
  struct UserRows {
    QLabel*& user_label;
    QLineEdit*& user;
    QLabel*& password_label;
    QLineEdit*& password;
    QCheckBox*& remember;
    bool proxy;
  };
  const UserRows users[] = {
      {lbServerUser, ServerUser, lbServerPassword, ServerPassword, RememberServerPassword, false},
      {lbProxyUser, ProxyUser, lbProxyPassword, ProxyPassword, RememberProxyPassword, true},
  };
  row = 0;
  for (const UserRows& u : users) {
    const char* who = u.proxy ? "proxy" : "server";
    u.user_label = MakeLabel(u.proxy ? "lbProxyUser" : "lbServerUser",
                             u.proxy ? "Proxy user" : "Server user", SignInSetting);
    u.user = Named(new QLineEdit(SignInSetting), u.proxy ? "ProxyUser" : "ServerUser",
                   QString("The user name for signing in to the %1 (HTTP Basic). Leave it "
                           "blank when the %1 asks for none.")
                       .arg(who));
    u.password_label =
        MakeLabel(u.proxy ? "lbProxyPassword" : "lbServerPassword", "Password", SignInSetting);
    u.password = Named(new QLineEdit(SignInSetting), u.proxy ? "ProxyPassword" : "ServerPassword",
                       QString("The %1 user's password, kept for this run only unless "
                               "\"Remember\" is ticked. Never written to the settings file.")
                           .arg(who));
    u.password->setEchoMode(QLineEdit::Password);
    u.remember = Named(
        new QCheckBox("Remember", SignInSetting),
        u.proxy ? "RememberProxyPassword" : "RememberServerPassword",
        "Keep the password in the desktop's secret store; untick to take it out of the store.");
    u.user_label->setBuddy(u.user);
    u.password_label->setBuddy(u.password);
    sign_in->addWidget(u.user_label, row, 0);
    sign_in->addWidget(u.user, row, 1, 1, 2);
    sign_in->addWidget(u.password_label, row + 1, 0);
    sign_in->addWidget(u.password, row + 1, 1);
    sign_in->addWidget(u.remember, row + 1, 2);
    row += 2;
    const bool proxy = u.proxy;
    // A password the user types belongs to the target of the next exchange.
    connect(u.password, &QLineEdit::textEdited, this,
            [this, proxy] { password_target_[proxy ? 1 : 0].clear(); });
    // A process holding a password leaves no core file.
    connect(u.password, &QLineEdit::textChanged, this, [](const QString& text) {
      if (!text.isEmpty()) KeepOutOfCoreDumps();
    });
    QCheckBox* remember = u.remember;
    ConnectCommand(u.remember, &QCheckBox::clicked, [this, proxy, remember] {
      if (!remember->isChecked()) ForgetPassword(proxy);
    });
  }
  sign_in->setColumnStretch(1, 1);
  page->addWidget(SignInSetting);

  RequestSetting = Named(new QGroupBox("Request", tabSettings), "RequestSetting");
  auto* request = new QVBoxLayout(RequestSetting);
  lbExtraHeaders = MakeLabel("lbExtraHeaders", "Extra request headers", RequestSetting);
  ExtraHeaders = Named(new QPlainTextEdit(RequestSetting), "ExtraHeaders",
                       "Header lines sent after the client's own, one \"Name: value\" a line.");
  ExtraHeaders->setTabChangesFocus(true);
  ExtraHeaders->setLineWrapMode(QPlainTextEdit::NoWrap);
  ExtraHeaders->setFixedHeight(ExtraHeaders->fontMetrics().lineSpacing() * 3 + 12);
  lbExtraHeaders->setBuddy(ExtraHeaders);
  AskCompressed =
      Named(new QCheckBox("Ask for compressed replies", RequestSetting), "AskCompressed",
            "Send \"Accept-Encoding: gzip, deflate\". A compressed reply is decoded in any case.");
  request->addWidget(lbExtraHeaders);
  request->addWidget(ExtraHeaders);
  request->addWidget(AskCompressed);
  page->addWidget(RequestSetting);
}

// ---------------------------------------------------------------------------------------
// Applying the settings

void TMainForm::ApplyConnectionSettings() {
  // What can be refused is checked first, so that a refusal changes nothing.
  const std::vector<std::string> header_lines = Lines(ExtraHeaders);
  CheckExtraHeaders(header_lines);
  TTlsOptions tls;
  tls.Verify = VerifyCertificates->isChecked();
  tls.CaFile = Trimmed(CaFile);
  tls.CertFile = Trimmed(ClientCertificate);
  tls.KeyFile = Trimmed(ClientKey);
  if (tls.CertFile.empty() != tls.KeyFile.empty())
    throw Exception(tls.CertFile.empty()
                        ? "A client key needs its client certificate: set both on the "
                          "Settings page, or neither"
                        : "A client certificate needs its key: set both on the Settings page, "
                          "or neither");
  tls.Trusted = trusted_certificates_;

  BindPasswordsToTarget();
  RememberPasswords();
  auto credentials = [](const QLineEdit* user, const QLineEdit* password) {
    TCredentials c;
    c.User = Trimmed(user);
    if (!c.User.empty()) c.Password = S(password->text());
    return c;
  };
  http().SetTlsOptions(tls);
  http().SetServerCredentials(credentials(ServerUser, ServerPassword));
  http().SetProxyCredentials(credentials(ProxyUser, ProxyPassword));
  http().SetExtraHeaders(header_lines);
  http().SetAskCompressed(AskCompressed->isChecked());
}

// ---------------------------------------------------------------------------------------
// Remembered passwords

QString TMainForm::PasswordTarget(bool proxy) const {
  const std::string proxy_host = Trimmed(ProxyHost);
  const int proxy_port = StrToIntDef(Trimmed(ProxyPort), 0);
  if (proxy) {
    if (proxy_host.empty() || !IsHostNameOrAddress(proxy_host)) return {};
    return Q("http://" + TrustKey(proxy_host, proxy_port));
  }
  try {
    const TTargetSettings settings{S(Panel2->Host().trimmed()),
                                   StrToIntDef(S(Panel2->Port().trimmed()), -1), proxy_host,
                                   proxy_port, Trimmed(UnixSocket)};
    const TRequestTarget t = MakeRequestTarget(S(Panel2->Uri().trimmed()), settings, "");
    const std::string scheme = t.tls ? "https://" : t.scgi ? "scgi://" : "http://";
    // Through a unix socket the socket is the server, whatever the host says.
    if (!t.unix_socket.empty()) return Q(scheme + "unix:" + t.unix_socket);
    return Q(scheme + TrustKey(t.host, t.port));
  } catch (const Exception&) {
    return {};
  }
}

QString TMainForm::SecretKey(bool proxy) const {
  const QString user = (proxy ? ProxyUser : ServerUser)->text().trimmed();
  const QString target = PasswordTarget(proxy);
  if (user.isEmpty() || target.isEmpty()) return {};
  return QString(proxy ? "proxy:" : "server:") + user + "@" + target;
}

QString TMainForm::BoundSecretKey(bool proxy) const {
  const QString& bound = password_target_[proxy ? 1 : 0];
  const QString user = (proxy ? ProxyUser : ServerUser)->text().trimmed();
  if (bound.isEmpty() || user.isEmpty()) return SecretKey(proxy);
  return QString(proxy ? "proxy:" : "server:") + user + "@" + bound;
}

void TMainForm::BindPasswordsToTarget() {
  for (bool proxy : {false, true}) {
    QLineEdit* password = proxy ? ProxyPassword : ServerPassword;
    QString& bound = password_target_[proxy ? 1 : 0];
    const QString target = PasswordTarget(proxy);
    if (!bound.isEmpty() && bound != target && !password->text().isEmpty()) {
      // Typed or recalled for another server: it goes nowhere else. A remembered password
      // of this target takes its place (RememberPasswords).
      password->clear();
      const std::string who = proxy ? "proxy" : "server";
      const std::string note = "The " + who + " password kept for " + S(bound) +
                               " is not sent to " +
                               (target.isEmpty() ? "another target" : S(target)) + ".";
      ShowStatus(Q(note));
      WriteLog(note);
    }
    bound = target;
  }
}

void TMainForm::SecretStoreFailed(const QString& error) {
  if (secret_store_failed_) return;
  secret_store_failed_ = true;
  ShowStatus("The desktop's secret store is not available (" + error +
             "): passwords are kept for this run only.");
}

void TMainForm::RecallPasswords() {
  for (bool proxy : {false, true}) {
    QCheckBox* remember = proxy ? RememberProxyPassword : RememberServerPassword;
    QLineEdit* password = proxy ? ProxyPassword : ServerPassword;
    const QString key = SecretKey(proxy);
    if (!remember->isChecked() || key.isEmpty() || secret_store_failed_) continue;
    QString error;
    std::optional<QString> secret = desktop_.ReadSecret(key, error);
    if (!secret) {
      SecretStoreFailed(error);
      continue;
    }
    if (secret->isEmpty()) continue;
    stored_secrets_[key] = *secret;
    password->setText(*secret);
    password_target_[proxy ? 1 : 0] = PasswordTarget(proxy);
  }
}

// A ticked "Remember" with an empty field takes the stored password; with a typed one,
// stores it when the store does not hold it yet, under the target it belongs to (at exit the
// fields may name another one by now).
void TMainForm::RememberPasswords() {
  for (bool proxy : {false, true}) {
    QCheckBox* remember = proxy ? RememberProxyPassword : RememberServerPassword;
    QLineEdit* password = proxy ? ProxyPassword : ServerPassword;
    const QString& bound = password_target_[proxy ? 1 : 0];
    const QString key = BoundSecretKey(proxy);
    if (!remember->isChecked() || key.isEmpty() || secret_store_failed_) continue;
    QString error;
    if (password->text().isEmpty()) {
      std::optional<QString> secret = desktop_.ReadSecret(key, error);
      if (!secret) {
        SecretStoreFailed(error);
      } else if (!secret->isEmpty()) {
        stored_secrets_[key] = *secret;
        password->setText(*secret);
        if (bound.isEmpty()) password_target_[proxy ? 1 : 0] = PasswordTarget(proxy);
      }
      continue;
    }
    auto known = stored_secrets_.find(key);
    if (known != stored_secrets_.end() && known->second == password->text()) continue;
    if (desktop_.WriteSecret(key, password->text(), error)) {
      stored_secrets_[key] = password->text();
    } else {
      SecretStoreFailed(error);
    }
  }
}

void TMainForm::ForgetPassword(bool proxy) {
  const QString key = BoundSecretKey(proxy);
  if (key.isEmpty() || secret_store_failed_) return;
  QString error;
  if (desktop_.DeleteSecret(key, error)) {
    stored_secrets_.erase(key);
  } else {
    SecretStoreFailed(error);
  }
}

// ---------------------------------------------------------------------------------------
// Trusting a certificate

void TMainForm::OfferTrust(const ECertificateError& e) {
  const TCertificateInfo& c = e.Certificate;
  const bool can_trust = !c.Sha256.empty() && c.Port > 0 &&
                         e.Problem != TCertificateProblem::Missing &&
                         e.Problem != TCertificateProblem::Other;
  if (!can_trust) {
    HandleException(e.what());
    return;
  }
  const std::string where = TrustKey(c.Host, c.Port);
  std::string text = e.what();
  if (text.empty() || static_cast<unsigned char>(text.back()) > '.') text += '.';
  text += "\n\n";
  // A certificate valid in every other respect but issued for another name is what someone
  // between the client and the server would present with a certificate of their own.
  const bool mismatch_only = e.Has(TCertificateProblem::NameMismatch) &&
                             !e.Has(TCertificateProblem::Untrusted) &&
                             !e.Has(TCertificateProblem::Expired);
  if (e.Problem == TCertificateProblem::Changed) {
    text +=
        "A changed certificate can mean that someone stands between you and the server. "
        "Trust the certificate presented now for " +
        where + " instead, only if its administrator confirms the change?";
  } else if (mismatch_only) {
    text +=
        "Warning: this certificate comes from a trusted authority, but for another name. "
        "Someone may stand between you and " +
        where + ", presenting a certificate of their own. Trust it for " + where +
        " anyway, only if the server's administrator confirms that this is its certificate?";
  } else {
    text += "Trust this certificate for " + where +
            " from now on? Do so only when you know it is the server's own: compare its "
            "fingerprint with the one the server's administrator gives.";
  }
  text += "\n\nSHA-256 fingerprint: " + c.Sha256 + "\nSubject: " + c.Subject +
          "\nIssued for: " + c.Names + "\nIssuer: " + c.Issuer +
          (c.SelfSigned ? " (self-signed)" : "") + "\nValid from: " + c.NotBefore +
          "\nValid until: " + c.NotAfter;
  if (!desktop_.Ask(this, app_title_, Q(text))) return;
  trusted_certificates_[where] = c.Sha256;
  ShowStatus(Q("The certificate of " + where + " is trusted from now on; try again."));
}

}  // namespace brevandt

// The Settings page's HTTPS, sign-in and request groups. Passwords live in their fields for
// the run; the window keeps them from going anywhere else (connection_settings.cpp).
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

#include "util/coredump.h"
#include "window/pages/settings_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"

namespace brevandt {

namespace {

constexpr const char* kCertificateFilter = "Certificates (PEM)|*.pem;*.crt;*.cer|All Files|*.*";
constexpr const char* kKeyFilter = "Private keys (PEM)|*.pem;*.key|All Files|*.*";

// A field holding nothing but blanks reads as empty, the same as one left untouched.
std::string Trimmed(const QLineEdit* edit) {
  return S(edit->text().trimmed());
}

}  // namespace

// Creates the controls and stores them in the page's members. The methods below use those pointers
// without a check, so this has to run before any of them is called. The groups are added to `page`
// in the order in which they are built.
void TSettingsPage::BuildConnectionGroups(QVBoxLayout* page) {
  auto* HttpsSetting = Named(new QGroupBox("HTTPS", this), "HttpsSetting");
  auto* https = new QGridLayout(HttpsSetting);
  VerifyCertificates =
      Named(new QCheckBox("Verify server certificates", HttpsSetting), "VerifyCertificates",
            "Check an https server's certificate against the trusted authorities and its name. "
            "Turn off only for a server you trust by other means.");
  VerifyCertificates->setChecked(true);
  https->addWidget(VerifyCertificates, 0, 0, 1, 3);
  // `edit` refers to the page's member pointer itself, so assigning r.edit in the loop sets
  // CaFile, ClientCertificate or ClientKey, although the rows are const.
  struct FileRow {
    QLineEdit*& edit;
    const char* label_name;
    const char* caption;
    const char* edit_name;
    const char* button_name;
    const char* hint;
    const char* filter;
  };
  const FileRow rows[] = {
      {CaFile, "lbCaFile", "Trusted certificates", "CaFile", "CaFileBtn",
       "A PEM file of further certificates to trust, beside the system's (a test authority, "
       "a company's own).",
       kCertificateFilter},
      {ClientCertificate, "lbClientCertificate", "Client certificate", "ClientCertificate",
       "ClientCertificateBtn",
       "A PEM certificate to present to servers that ask for one; its key goes below.",
       kCertificateFilter},
      {ClientKey, "lbClientKey", "Client key", "ClientKey", "ClientKeyBtn",
       "The client certificate's private key (PEM, not encrypted).", kKeyFilter},
  };
  // Row 0 holds the check box, so the three files take rows 1 to 3.
  int row = 1;
  for (const FileRow& r : rows) {
    QLabel* label = MakeLabel(r.label_name, r.caption, HttpsSetting);
    r.edit = Named(new QLineEdit(HttpsSetting), r.edit_name, r.hint);
    auto* button = Named(new QToolButton(HttpsSetting), r.button_name, r.hint);
    button->setText("...");
    button->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    label->setBuddy(r.edit);
    https->addWidget(label, row, 0);
    https->addWidget(r.edit, row, 1);
    https->addWidget(button, row, 2);
    ++row;
    // The rows are gone when the button is clicked, so the handler gets its own copies of the two
    // pointers. The field belongs to the group box, and the filter is a string constant.
    QLineEdit* edit = r.edit;
    const char* filter = r.filter;
    connect(button, &QToolButton::clicked, this, [this, edit, filter] {
      guard_([this, edit, filter] {
        // The dialog starts in the folder of the file already named: "/etc/ssl/ca.pem" opens
        // "/etc/ssl", and a blank field opens the home folder.
        const QString current = edit->text().trimmed();
        const QString dir =
            current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
        const QString chosen = desktop_.OpenFileName(this, filter, "pem", dir);
        // An empty result leaves the path in the field as it was.
        if (!chosen.isEmpty()) edit->setText(chosen);
      });
    });
  }
  https->setColumnStretch(1, 1);
  page->addWidget(HttpsSetting);

  auto* SignInSetting = Named(new QGroupBox("Sign-in", this), "SignInSetting");
  auto* sign_in = new QGridLayout(SignInSetting);
  // As with the files, the references let the loop fill the page's members. `proxy` tells the two
  // accounts apart in the names, the hints and the signals.
  struct UserRows {
    QLineEdit*& user;
    QLineEdit*& password;
    QCheckBox*& remember;
    bool proxy;
  };
  const UserRows users[] = {
      {ServerUser, ServerPassword, RememberServerPassword, false},
      {ProxyUser, ProxyPassword, RememberProxyPassword, true},
  };
  // A new grid, so counting starts again. Each account takes two rows: the server 0 and 1, the
  // proxy 2 and 3.
  row = 0;
  for (const UserRows& u : users) {
    const char* who = u.proxy ? "proxy" : "server";
    QLabel* user_label = MakeLabel(u.proxy ? "lbProxyUser" : "lbServerUser",
                                   u.proxy ? "Proxy user" : "Server user", SignInSetting);
    // One arg() fills both places in the hint, since it replaces every occurrence of %1.
    u.user = Named(new QLineEdit(SignInSetting), u.proxy ? "ProxyUser" : "ServerUser",
                   QString("The user name for signing in to the %1 (HTTP Basic). Leave it "
                           "blank when the %1 asks for none.")
                       .arg(who));
    QLabel* password_label =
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
    user_label->setBuddy(u.user);
    password_label->setBuddy(u.password);
    sign_in->addWidget(user_label, row, 0);
    sign_in->addWidget(u.user, row, 1, 1, 2);
    sign_in->addWidget(password_label, row + 1, 0);
    sign_in->addWidget(u.password, row + 1, 1);
    sign_in->addWidget(u.remember, row + 1, 2);
    row += 2;
    // Copied for the handlers, which run after `users` is gone. The two text signals differ:
    // textEdited comes only from the user's editing, while textChanged also follows setText. A
    // password put in by SetPassword therefore reaches KeepOutOfCoreDumps but does not emit
    // PasswordEdited.
    const bool proxy = u.proxy;
    // A password the user types belongs to the target of the next exchange.
    connect(u.password, &QLineEdit::textEdited, this,
            [this, proxy] { emit PasswordEdited(proxy); });
    // A process holding a password leaves no core file.
    connect(u.password, &QLineEdit::textChanged, this, [](const QString& text) {
      // Emptying the field calls nothing, so it does not take back an earlier call.
      if (!text.isEmpty()) KeepOutOfCoreDumps();
    });
    QCheckBox* remember = u.remember;
    // `clicked` does not follow a setChecked from code, so only the user's own untick emits the
    // signal. The box already has its new state when the handler runs.
    connect(u.remember, &QCheckBox::clicked, this, [this, proxy, remember] {
      if (!remember->isChecked()) emit RememberUnticked(proxy);
    });
  }
  sign_in->setColumnStretch(1, 1);
  page->addWidget(SignInSetting);

  auto* RequestSetting = Named(new QGroupBox("Request", this), "RequestSetting");
  auto* request = new QVBoxLayout(RequestSetting);
  QLabel* lbExtraHeaders = MakeLabel("lbExtraHeaders", "Extra request headers", RequestSetting);
  ExtraHeaders = Named(new QPlainTextEdit(RequestSetting), "ExtraHeaders",
                       "Header lines sent after the client's own, one \"Name: value\" a line.");
  // Tab moves on to the next control instead of putting a tab character into a header line.
  ExtraHeaders->setTabChangesFocus(true);
  ExtraHeaders->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Room for three lines and 12 pixels more: a line spacing of 16 gives a height of 60.
  ExtraHeaders->setFixedHeight(ExtraHeaders->fontMetrics().lineSpacing() * 3 + 12);
  lbExtraHeaders->setBuddy(ExtraHeaders);
  AskCompressedBox =
      Named(new QCheckBox("Ask for compressed replies", RequestSetting), "AskCompressed",
            "Send \"Accept-Encoding: gzip, deflate\". A compressed reply is decoded in any case.");
  request->addWidget(lbExtraHeaders);
  request->addWidget(ExtraHeaders);
  request->addWidget(AskCompressedBox);
  page->addWidget(RequestSetting);
}

// ---------------------------------------------------------------------------------------
// What the groups hold

TTlsOptions TSettingsPage::TlsOptions() const {
  // Read from the controls at each call, so a change on the page counts from the next call on. A
  // blank path gives an empty string.
  TTlsOptions tls;
  tls.Verify = VerifyCertificates->isChecked();
  tls.CaFile = Trimmed(CaFile);
  tls.CertFile = Trimmed(ClientCertificate);
  tls.KeyFile = Trimmed(ClientKey);
  return tls;
}

std::vector<std::string> TSettingsPage::ExtraHeaderLines() const {
  std::vector<std::string> lines;
  // Lines are passed on as typed, blank ones included: "A: 1\nB: 2\n" gives three lines, the last
  // one empty, and an empty field gives one empty line. The caller has to expect these.
  for (const QString& line : ExtraHeaders->toPlainText().split('\n')) lines.push_back(S(line));
  return lines;
}

bool TSettingsPage::AskCompressed() const {
  return AskCompressedBox->isChecked();
}

// Not trimmed, unlike the file paths: blanks around the name are returned too.
QString TSettingsPage::User(bool proxy) const {
  return (proxy ? ProxyUser : ServerUser)->text();
}

void TSettingsPage::SetUser(bool proxy, const QString& user) {
  (proxy ? ProxyUser : ServerUser)->setText(user);
}

// Returned exactly as typed, since a blank at either end may be part of a password.
QString TSettingsPage::Password(bool proxy) const {
  return (proxy ? ProxyPassword : ServerPassword)->text();
}

void TSettingsPage::SetPassword(bool proxy, const QString& password) {
  (proxy ? ProxyPassword : ServerPassword)->setText(password);
}

// Tells only whether the box is ticked, not whether a password has been stored.
bool TSettingsPage::RememberPassword(bool proxy) const {
  return (proxy ? RememberProxyPassword : RememberServerPassword)->isChecked();
}

}  // namespace brevandt

// One way to the server for every feature of the window: the connection fields and the
// Settings page applied to the client, the post with the busy cursor and the progress, the
// activity log that receives every transport notice, and the end of each exchange handed to
// the command that started it and, kept, to whoever records it. The exchange runner carries
// it out on its thread; the window stays live meanwhile.
#include "window/features/server_connection.h"

#include <QLabel>

#include "exchange/environment.h"
#include "http/request_headers.h"
#include "http/target.h"
#include "http/tls.h"
#include "util/errors.h"
#include "util/intconv.h"
#include "util/text.h"
#include "window/pages/service_panel.h"
#include "window/pages/settings_page.h"
#include "window/passwords.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

namespace {

// A trusted certificate's "host:port" as a key of the settings file: an IPv6 address loses
// its brackets, since a line beginning with "[" starts a section ("[::1]:8443" is "::1:8443").
std::string TrustToKey(const std::string& where) {
  const std::size_t close = where.find("]:");
  if (where.empty() || where.front() != '[' || close == std::string::npos) return where;
  return where.substr(1, close - 1) + where.substr(close + 1);
}

// And back: a host part that holds ":" is an IPv6 address.
std::string TrustFromKey(const std::string& key) {
  const std::size_t last = key.rfind(':');
  if (last == std::string::npos || key.find(':') == last) return key;
  return "[" + key.substr(0, last) + "]" + key.substr(last);
}

}  // namespace

TServerConnection::TServerConnection(TWindowTools tools, TServicePanel& panel,
                                     TSettingsPage& settings,
                                     std::function<QString()> environment_file, QLabel* progress,
                                     QObject* parent)
    : TServerLink(parent),
      tools_(std::move(tools)),
      panel_(panel),
      settings_(settings),
      environment_file_(std::move(environment_file)),
      progress_(progress) {
  runner_ = new TExchangeRunner([this](const std::string& text) { tools_.log(text); }, this);
  runner_->setObjectName("ExchangeRunner");
  connect(runner_, &TExchangeRunner::Notice, this, [this](const QString& t) { tools_.status(t); });
  connect(runner_, &TExchangeRunner::Progress, progress_, &QLabel::setText);
  connect(runner_, &TExchangeRunner::Finished, this, &TServerConnection::ExchangeEnded);
  passwords_ = new TPasswordKeeper(
      settings_, tools_.desktop, [this](bool proxy) { return PasswordTarget(proxy); },
      [this](const QString& text, bool log) {
        tools_.status(text);
        if (log) tools_.log(S(text));
      },
      this);
}

TServerConnection::~TServerConnection() = default;

THttpClient& TServerConnection::Client() {
  return runner_->Client();
}

bool TServerConnection::Busy() const {
  return runner_->Busy();
}

void TServerConnection::Cancel() {
  runner_->Cancel();
}

void TServerConnection::Finish() {
  runner_->Finish();
}

// ---------------------------------------------------------------------------------------
// The connection

TVariables TServerConnection::Variables() const {
  const QString file = environment_file_();
  TVariables vars = file.isEmpty() ? TVariables() : ReadEnvironment(S(file));
  vars.Merge(captured_);
  TDesktop& desktop = tools_.desktop;
  vars.SetSecretReader([&desktop](const std::string& key) -> std::optional<std::string> {
    QString error;
    std::optional<QString> secret = desktop.ReadSecret(Q(key), error);
    if (!secret) throw EVariableError("The desktop's secret store is not available: " + S(error));
    if (secret->isEmpty()) return std::nullopt;
    return S(*secret);
  });
  return vars;
}

TConnectionFields TServerConnection::Fields() const {
  return {S(panel_.Host()),         S(panel_.Port()),         S(panel_.Uri()),
          S(settings_.ProxyHost()), S(settings_.ProxyPort()), S(settings_.UnixSocket())};
}

void TServerConnection::TellOnce(const std::string& notice) {
  if (notice.empty() || !told_once_.insert(notice).second) return;
  tools_.status(Q(notice));
  tools_.log(notice);
}

TCheckedConnection TServerConnection::PrepareConnection(
    std::vector<std::pair<std::string, std::string>>& secrets) {
  // The environment is read once: the passwords are bound to the very fields the client
  // is given, even when the file changes meanwhile.
  const TVariables vars = Variables();
  const TConnectionFields fields = WithVariables(Fields(), vars);
  ConfigureClient(Client(), vars, fields, true);
  TCheckedConnection c = brevandt::PrepareConnection(Client(), fields);
  for (auto& secret : vars.SecretTexts())
    if (std::find(secrets.begin(), secrets.end(), secret) == secrets.end())
      secrets.push_back(secret);
  // Said once for each server a password goes to in the clear.
  TellOnce(UnencryptedSignInWarning(Client(), c.uri));
  return c;
}

// ---------------------------------------------------------------------------------------
// The Settings page applied to a client

void TServerConnection::ConfigureClient(THttpClient& client, const TVariables& vars,
                                        const TConnectionFields& fields, bool server_credentials) {
  // What can be refused is checked first, so that a refusal changes nothing.
  std::vector<std::string> header_lines;
  TTlsOptions tls = settings_.TlsOptions();
  if (server_credentials) {
    header_lines = settings_.ExtraHeaderLines();
    for (std::string& line : header_lines) line = SubstituteText(line, vars, "a header line");
    CheckExtraHeaders(header_lines);
    if (tls.CertFile.empty() != tls.KeyFile.empty())
      throw Exception(tls.CertFile.empty()
                          ? "A client key needs its client certificate: set both on the "
                            "Settings page, or neither"
                          : "A client certificate needs its key: set both on the Settings "
                            "page, or neither");
  } else {
    tls.CertFile.clear();
    tls.KeyFile.clear();
  }
  tls.Trusted = trusted_certificates_;

  // Each password is bound to where this exchange goes, as the fields name it with their
  // variables put in: the same fields the client is given.
  if (server_credentials) passwords_->BindToTarget(false, PasswordTarget(false, fields));
  passwords_->BindToTarget(true, PasswordTarget(true, fields));
  passwords_->Remember();
  auto credentials = [this](bool proxy) {
    TCredentials c;
    c.User = S(settings_.User(proxy).trimmed());
    if (!c.User.empty()) c.Password = S(settings_.Password(proxy));
    return c;
  };
  const TSettingsPage::TTimeLimits limits = settings_.TimeLimits();
  client.SetConnectTimeout(limits.connect);
  client.SetReadTimeout(limits.read);
  client.SetTotalTimeout(limits.total);
  client.SetTlsOptions(tls);
  client.SetServerCredentials(server_credentials ? credentials(false) : TCredentials());
  client.SetProxyCredentials(credentials(true));
  client.SetExtraHeaders(header_lines);
  client.SetAskCompressed(settings_.AskCompressed());
}

QStringList TServerConnection::ServerCredentialsInUse() const {
  QStringList in_use;
  if (!settings_.User(false).trimmed().isEmpty()) in_use << "sign-in";
  for (const std::string& line : settings_.ExtraHeaderLines()) {
    if (line.find_first_not_of(" \t") != std::string::npos) {
      in_use << "extra headers";
      break;
    }
  }
  const TTlsOptions tls = settings_.TlsOptions();
  if (!tls.CertFile.empty() || !tls.KeyFile.empty()) in_use << "client certificate";
  return in_use;
}

QString TServerConnection::PasswordTarget(bool proxy) const {
  try {
    return PasswordTarget(proxy, WithVariables(Fields(), Variables()));
  } catch (const std::exception&) {
    // A variable that is not defined, an environment that cannot be read: no target.
    return {};
  }
}

QString TServerConnection::PasswordTarget(bool proxy, const TConnectionFields& fields) {
  const std::string proxy_host(Trim(fields.proxy_host));
  const int proxy_port = StrToIntDef(std::string(Trim(fields.proxy_port)), 0);
  if (proxy) {
    if (proxy_host.empty() || !IsHostNameOrAddress(proxy_host)) return {};
    return Q("http://" + TrustKey(proxy_host, proxy_port));
  }
  try {
    const TTargetSettings settings{std::string(Trim(fields.host)),
                                   StrToIntDef(std::string(Trim(fields.port)), -1), proxy_host,
                                   proxy_port, std::string(Trim(fields.unix_socket))};
    const TRequestTarget t = MakeRequestTarget(Trim(fields.uri), settings, "");
    const std::string scheme = t.tls ? "https://" : t.scgi ? "scgi://" : "http://";
    // Through a unix socket the socket is the server, whatever the host says.
    if (!t.unix_socket.empty()) return Q(scheme + "unix:" + t.unix_socket);
    return Q(scheme + TrustKey(t.host, t.port));
  } catch (const Exception&) {
    return {};
  }
}

void TServerConnection::RecallPasswords() {
  passwords_->Recall();
}

void TServerConnection::RememberPasswords() {
  passwords_->Remember();
}

void TServerConnection::PasswordEdited(bool proxy) {
  passwords_->Edited(proxy);
}

void TServerConnection::ForgetPassword(bool proxy) {
  passwords_->Forget(proxy);
}

// ---------------------------------------------------------------------------------------
// Work and its end

void TServerConnection::Lock(const QObject* starter) {
  locked_ = true;
  tools_.desktop.SetBusyCursor(true);
  progress_->show();
  emit WorkStarted(starter);
}

void TServerConnection::Unlock() {
  if (!locked_) return;
  locked_ = false;
  progress_->hide();
  tools_.desktop.SetBusyCursor(false);
  emit WorkEnded();
}

void TServerConnection::Post(TPost post, TPostThen then) {
  if (Busy()) throw Exception("Another exchange is running");
  std::vector<std::pair<std::string, std::string>> secrets = std::move(post.secrets);
  const TCheckedConnection c = PrepareConnection(secrets);
  // The history keeps the host and port an absolute URL names.
  const TCheckedConnection where = WhereItGoes(c);
  TExchangeRequest request;
  request.url = c.uri;
  request.request = std::move(post.request_text);
  request.command = post.command;
  request.host = where.host;
  request.unix_socket = c.unix_socket;
  request.port = where.port;
  request.utf8_to_wide = settings_.Utf8ToWide();
  request.remove_white_space = settings_.RemoveWhiteSpace();
  request.values_wanted = post.values_wanted;

  // A command that posts again from its continuation goes on under the same lock.
  const bool locked_here = !locked_;
  if (locked_here) Lock(post.starter);
  kept_secrets_ = std::move(secrets);
  try {
    runner_->Start(std::move(request), std::move(then));
  } catch (...) {
    kept_secrets_.clear();
    if (locked_here) Unlock();
    throw;
  }
}

void TServerConnection::ExchangeEnded(TExchangeEnd& end) {
  const std::vector<std::pair<std::string, std::string>> secrets = std::move(kept_secrets_);
  kept_secrets_.clear();
  auto kept = [&secrets](std::string_view text) {
    return secrets.empty() ? std::string(text) : RedactSecrets(text, secrets);
  };
  end.ReadReply(settings_.Utf8ToWide(), settings_.RemoveWhiteSpace());
  const TExchangeRecord& record = end.Record();
  const std::string request = kept(record.request);
  std::shared_ptr<const std::string> reply;
  if (record.outcome == TExchangeRecord::TOutcome::Reply) {
    reply = record.response->SharedXML();  // shared with the window, not copied
    if (!secrets.empty()) reply = std::make_shared<const std::string>(kept(*reply));
  }
  QString wire;
  if (record.command == "Execute") wire = Q(kept(end.Wire()));
  tools_.guard([&] { emit Finished(TKeptExchange{record, request, std::move(reply), wire}); });

  // The commands are back before what the command does with the reply (which may show a
  // failure's box); posting again locks them again.
  Unlock();
  if (end.Cancelled()) {
    tools_.status(Q(record.message));
    tools_.guard([&] { tools_.log(record.message); });
  } else {
    tools_.guard([&] { end.Then()(end.Result()); });
  }
}

TJobClients TServerConnection::ClientsFor(const TConnectionFields& fields, const TVariables& vars,
                                          int count) {
  // The window's sign-in, extra headers and client certificate are for the server the window
  // names: another server goes without them.
  const QString target = PasswordTarget(false, fields);
  QString window_target;
  try {
    window_target = PasswordTarget(false, WithVariables(Fields(), vars));
  } catch (const std::exception&) {
    // The window's fields name no server now: the job's is another.
  }
  const bool window_server = !target.isEmpty() && target == window_target;
  TJobClients out;
  if (const QStringList withheld = ServerCredentialsInUse();
      !window_server && !withheld.isEmpty()) {
    QString what = withheld.front();
    for (qsizetype i = 1; i < withheld.size(); ++i)
      what += (i + 1 == withheld.size() ? " and " : ", ") + withheld[i];
    out.notices.push_back(S(
        "The window's " + what + (withheld.size() == 1 ? " is" : " are") +
        " not sent to the scenario's server" + (target.isEmpty() ? QString() : " " + target) +
        ", only to " +
        (window_target.isEmpty() ? QString("the server the window names") : window_target) + "."));
  }
  for (int i = 0; i < count; ++i) {
    out.clients.push_back(std::make_unique<THttpClient>());
    ConfigureClient(*out.clients.back(), vars, fields, window_server);
    out.uri = brevandt::PrepareConnection(*out.clients.back(), fields).uri;
  }
  if (!out.clients.empty())
    out.notices.push_back(UnencryptedSignInWarning(*out.clients.front(), out.uri));
  // Each notice once a run.
  std::vector<std::string> fresh;
  for (std::string& notice : out.notices)
    if (!notice.empty() && told_once_.insert(notice).second) fresh.push_back(std::move(notice));
  out.notices = std::move(fresh);
  return out;
}

void TServerConnection::StartJob(std::vector<std::unique_ptr<THttpClient>> clients, bool notices,
                                 TJobWork work, const QObject* starter, TJobEnded ended) {
  if (Busy()) throw Exception("Another exchange is running");
  Lock(starter);
  try {
    runner_->StartJob(std::move(clients), notices, std::move(work),
                      [this, ended = std::move(ended)](bool cancelled, std::exception_ptr failure) {
                        Unlock();
                        ended(cancelled, failure);
                      });
  } catch (...) {
    Unlock();
    throw;
  }
}

void TServerConnection::Record(const TExchangeRecord& record) {
  std::shared_ptr<const std::string> reply;
  if (record.outcome == TExchangeRecord::TOutcome::Reply && record.response)
    reply = record.response->SharedXML();
  emit Finished(TKeptExchange{record, record.request, std::move(reply), QString()});
}

// ---------------------------------------------------------------------------------------
// Trusting a certificate

TSettingRows TServerConnection::SettingRows() {
  // Certificates trusted by fingerprint, "host:port=fingerprint" each.
  return {rows::Optional({"TrustedCertificates", "", 40, 41, TSectionValues(),
                          [this](const TSettingValue& v) {
                            trusted_certificates_.clear();
                            for (const auto& [key, fingerprint] : std::get<TSectionValues>(v))
                              if (!fingerprint.empty())
                                trusted_certificates_[TrustFromKey(key)] = fingerprint;
                          },
                          [this] {
                            TSectionValues values;
                            for (const auto& [where, fingerprint] : trusted_certificates_)
                              values[TrustToKey(where)] = fingerprint;
                            return TSettingValue(values);
                          }})};
}

void TServerConnection::OfferTrust(const ECertificateError& e) {
  const TCertificateInfo& c = e.Certificate;
  const bool can_trust = !c.Sha256.empty() && c.Port > 0 &&
                         e.Problem != TCertificateProblem::Missing &&
                         e.Problem != TCertificateProblem::Other;
  std::string text = e.what();
  if (text.empty() || static_cast<unsigned char>(text.back()) > '.') text += '.';
  if (!can_trust) {
    tools_.desktop.ShowError(tools_.window, tools_.title(), Q(text));
    return;
  }
  const std::string where = TrustKey(c.Host, c.Port);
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
  if (!tools_.desktop.Ask(tools_.window, tools_.title(), Q(text))) return;
  trusted_certificates_[where] = c.Sha256;
  tools_.status(Q("The certificate of " + where + " is trusted from now on; try again."));
}

}  // namespace brevandt

// HTTPS, sign-in, extra request headers and compressed replies as the Settings page holds
// them, applied to the HTTP client before every exchange; where a password would go, which
// binds it; and trusting a server's certificate after it failed the checks.
#include "http/request_headers.h"
#include "http/target.h"
#include "http/tls.h"
#include "util/errors.h"
#include "util/intconv.h"
#include "util/text.h"
#include "window/mainform.h"
#include "window/pages/service_panel.h"
#include "window/pages/settings_page.h"
#include "window/passwords.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"

namespace brevandt {

// ---------------------------------------------------------------------------------------
// Applying the settings

void TMainForm::ConfigureClient(THttpClient& client, const TVariables& vars,
                                const TConnectionFields& fields, bool server_credentials) {
  // What can be refused is checked first, so that a refusal changes nothing.
  std::vector<std::string> header_lines;
  TTlsOptions tls = tabSettings->TlsOptions();
  if (server_credentials) {
    header_lines = tabSettings->ExtraHeaderLines();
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
    c.User = S(tabSettings->User(proxy).trimmed());
    if (!c.User.empty()) c.Password = S(tabSettings->Password(proxy));
    return c;
  };
  const TSettingsPage::TTimeLimits limits = tabSettings->TimeLimits();
  client.SetConnectTimeout(limits.connect);
  client.SetReadTimeout(limits.read);
  client.SetTotalTimeout(limits.total);
  client.SetTlsOptions(tls);
  client.SetServerCredentials(server_credentials ? credentials(false) : TCredentials());
  client.SetProxyCredentials(credentials(true));
  client.SetExtraHeaders(header_lines);
  client.SetAskCompressed(tabSettings->AskCompressed());
}

QStringList TMainForm::ServerCredentialsInUse() const {
  QStringList in_use;
  if (!tabSettings->User(false).trimmed().isEmpty()) in_use << "sign-in";
  for (const std::string& line : tabSettings->ExtraHeaderLines()) {
    if (line.find_first_not_of(" \t") != std::string::npos) {
      in_use << "extra headers";
      break;
    }
  }
  const TTlsOptions tls = tabSettings->TlsOptions();
  if (!tls.CertFile.empty() || !tls.KeyFile.empty()) in_use << "client certificate";
  return in_use;
}

// ---------------------------------------------------------------------------------------
// Where a password goes

QString TMainForm::PasswordTarget(bool proxy) const {
  try {
    return PasswordTarget(proxy, WithVariables(ConnectionFields(), Variables()));
  } catch (const std::exception&) {
    // A variable that is not defined, an environment that cannot be read: no target.
    return {};
  }
}

QString TMainForm::PasswordTarget(bool proxy, const TConnectionFields& fields) {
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

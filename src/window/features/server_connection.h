#pragma once
// The window's way to the server: the connection fields of the service panel, the Settings
// page's proxy, socket, HTTPS, sign-in, extra headers and time limits applied to each client,
// the passwords bound to where they go, trusted certificates, and the exchange runner that
// carries out every exchange and job on its thread. Features reach it as a TServerLink.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "window/features/server_link.h"
#include "window/widgets/setting_rows.h"

class QLabel;

namespace brevandt {

class ECertificateError;
class TPasswordKeeper;
class TServicePanel;
class TSettingsPage;

class TServerConnection : public TServerLink {
  Q_OBJECT

 public:
  // `environment_file` gives the chosen environment's file (empty for none); `progress`
  // shows the exchange's progress while one runs; `log_file` is the activity log.
  TServerConnection(TWindowTools tools, TServicePanel& panel, TSettingsPage& settings,
                    std::function<QString()> environment_file, QLabel* progress, QObject* parent);
  ~TServerConnection() override;

  TConnectionFields Fields() const override;
  TVariables Variables() const override;
  TVariables& Captured() override { return captured_; }
  void Post(TPost post, TPostThen then) override;
  TJobClients ClientsFor(const TConnectionFields& fields, const TVariables& vars,
                         int count) override;
  void StartJob(std::vector<std::unique_ptr<THttpClient>> clients, bool notices, TJobWork work,
                const QObject* starter, TJobEnded ended) override;
  void Record(const TExchangeRecord& record) override;
  bool Busy() const override;
  void Cancel() override;

  // Cancels running work and delivers its end before returning (as the window closes).
  void Finish();
  // After a server certificate failed the checks: asks whether to trust that certificate
  // for its host and port from now on (one that cannot be trusted that way is reported as
  // any other failure). Declining changes nothing.
  void OfferTrust(const ECertificateError& e);
  // At start-up, once the connection fields are read: the passwords kept for them.
  void RecallPasswords();
  // At exit, before the settings are written.
  void RememberPasswords();
  // The user typed a password, or unticked "Remember" (proxy: the proxy's).
  void PasswordEdited(bool proxy);
  void ForgetPassword(bool proxy);
  // The rows of the settings file this keeps: the trusted certificates.
  TSettingRows SettingRows();
  // Certificates trusted by fingerprint: "host:port" to a SHA-256 fingerprint.
  const std::map<std::string, std::string>& TrustedCertificates() const {
    return trusted_certificates_;
  }
  // The HTTP client of single exchanges; not to be touched while work runs.
  THttpClient& Client();

 private:
  // Applies the Settings page's HTTPS, sign-in, header, compression and time-limit settings
  // to `client` for an exchange with `fields` (their variables put in already, from
  // `vars`), and binds the passwords to where it goes; raises, before anything is sent, for
  // a header line the client refuses or a client certificate without its key. Without
  // `server_credentials`, the server's sign-in, the extra headers and the client
  // certificate are left out.
  void ConfigureClient(THttpClient& client, const TVariables& vars, const TConnectionFields& fields,
                       bool server_credentials);
  // Which of the server's credentials the Settings page holds: "sign-in", "extra headers",
  // "client certificate".
  QStringList ServerCredentialsInUse() const;
  // Where the server's or the proxy's password would go now: that of the fields with the
  // variables (a URI naming a host of its own wins), or the proxy's "http://HOST:PORT";
  // empty when the fields name none or their variables cannot be put in.
  QString PasswordTarget(bool proxy) const;
  static QString PasswordTarget(bool proxy, const TConnectionFields& fields);
  TCheckedConnection PrepareConnection(std::vector<std::pair<std::string, std::string>>& secrets);
  void Lock(const QObject* starter);
  void Unlock();
  void ExchangeEnded(TExchangeEnd& end);
  // Tells a notice once a run: in the status bar and the log.
  void TellOnce(const std::string& notice);

  TWindowTools tools_;
  TServicePanel& panel_;
  TSettingsPage& settings_;
  std::function<QString()> environment_file_;
  QLabel* progress_;
  TExchangeRunner* runner_;
  TPasswordKeeper* passwords_;
  std::map<std::string, std::string> trusted_certificates_;
  std::set<std::string> told_once_;
  TVariables captured_;
  // The secrets the running exchange carries, by name.
  std::vector<std::pair<std::string, std::string>> kept_secrets_;
  bool locked_ = false;
};

}  // namespace brevandt

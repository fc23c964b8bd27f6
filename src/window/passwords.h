#pragma once
// The sign-in passwords of the Settings page and the desktop's secret store: a password
// belongs to the target (server or proxy) it was first sent to or recalled for and never goes
// to another one; where "Remember" is ticked it is kept in the store under that target, read
// back at start-up, and taken out of the store when "Remember" is unticked. A password is never
// in the settings file, the log or a notice.
#include <QObject>
#include <QString>
#include <functional>
#include <map>

namespace brevandt {

class TDesktop;
class TSettingsPage;

class TPasswordKeeper : public QObject {
  Q_OBJECT

 public:
  // Where the server's (false) or the proxy's (true) password would go now, the fields read
  // with their variables: "http://HOST:PORT", "https://HOST:PORT", "scgi://...",
  // "http://unix:PATH"; empty when the fields name none.
  using TTarget = std::function<QString(bool proxy)>;
  // Tells the user (the status bar), and the log too when `log` is set.
  using TNotify = std::function<void(const QString& text, bool log)>;

  TPasswordKeeper(TSettingsPage& settings, TDesktop& desktop, TTarget target, TNotify notify,
                  QObject* parent = nullptr);

  // At start-up: the passwords kept for the targets the fields name.
  void Recall();
  // Before an exchange to `target` (the server's or the proxy's, as TTarget gives it for the
  // fields the exchange uses, its variables put in): a password kept for another target is
  // taken out of its field; what is left belongs to `target` from now on.
  void BindToTarget(bool proxy, const QString& target);
  // Before an exchange and at exit: a ticked "Remember" with an empty field takes the stored
  // password; with a typed one, stores it when the store does not hold it yet.
  void Remember();
  // "Remember" was unticked: the stored password goes.
  void Forget(bool proxy);
  // The user typed a password: it belongs to the target of the next exchange.
  void Edited(bool proxy);

  // The store's key: "server:USER@TARGET" or "proxy:USER@TARGET"; empty without a user name
  // or a target.
  QString SecretKey(bool proxy) const;

 private:
  // The key of the password in the field: that of the target it belongs to, else SecretKey.
  QString BoundSecretKey(bool proxy) const;
  // Reports the first failure of the store; later ones pass silently, and the store is not
  // asked again in this run.
  void StoreFailed(const QString& error);

  TSettingsPage& settings_;
  TDesktop& desktop_;
  TTarget target_;
  TNotify notify_;
  // What the store is known to hold, by key, so that it is written only on a change.
  std::map<QString, QString> stored_;
  bool store_failed_ = false;
  // The target each password field's password belongs to (server, proxy): set when it is
  // first sent or recalled, cleared when the user types another one.
  QString bound_[2];
};

}  // namespace brevandt

/*
 * Ties each sign-in password to the target it was recalled for or first bound to, and moves it
 * between the settings fields and the desktop's secret store. The bound target decides the store
 * key, so a password is filed under its own target even after the fields have changed. Before an
 * exchange, BindToTarget has to run ahead of Remember: it empties a field bound elsewhere, and
 * Remember then fills it under the new target's key. After one store failure the store is left
 * alone.
 */
#include "window/passwords.h"

#include <optional>

#include "window/pages/settings_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"

namespace brevandt {

TPasswordKeeper::TPasswordKeeper(TSettingsPage& settings, TDesktop& desktop, TTarget target,
                                 TNotify notify, QObject* parent)
    : QObject(parent),
      settings_(settings),
      desktop_(desktop),
      target_(std::move(target)),
      notify_(std::move(notify)) {
  setObjectName("Passwords");
}

QString TPasswordKeeper::SecretKey(bool proxy) const {
  const QString user = settings_.User(proxy).trimmed();
  const QString target = target_(proxy);
  if (user.isEmpty() || target.isEmpty()) return {};
  return QString(proxy ? "proxy:" : "server:") + user + "@" + target;
}

QString TPasswordKeeper::BoundSecretKey(bool proxy) const {
  const QString& bound = bound_[proxy ? 1 : 0];
  const QString user = settings_.User(proxy).trimmed();
  if (bound.isEmpty() || user.isEmpty()) return SecretKey(proxy);
  return QString(proxy ? "proxy:" : "server:") + user + "@" + bound;
}

void TPasswordKeeper::Edited(bool proxy) {
  // With no bound target, BindToTarget skips its comparison and adopts the next target, leaving
  // the typed password in the field.
  bound_[proxy ? 1 : 0].clear();
}

void TPasswordKeeper::BindToTarget(bool proxy, const QString& target) {
  QString& bound = bound_[proxy ? 1 : 0];
  if (!bound.isEmpty() && bound != target && !settings_.Password(proxy).isEmpty()) {
    // Typed or recalled for another server: it goes nowhere else. A remembered password of
    // this target takes its place (Remember).
    settings_.SetPassword(proxy, QString());
    const QString who = proxy ? "proxy" : "server";
    notify_("The " + who + " password kept for " + bound + " is not sent to " +
                (target.isEmpty() ? QString("another target") : target) + ".",
            true);
  }
  // Assigned last because bound refers to the stored entry, and the notice above names the old
  // target.
  bound = target;
}

void TPasswordKeeper::StoreFailed(const QString& error) {
  if (store_failed_) return;
  store_failed_ = true;
  notify_("The desktop's secret store is not available (" + error +
              "): passwords are kept for this run only.",
          false);
}

void TPasswordKeeper::Recall() {
  for (bool proxy : {false, true}) {
    const QString key = SecretKey(proxy);
    if (!settings_.RememberPassword(proxy) || key.isEmpty() || store_failed_) continue;
    QString error;
    std::optional<QString> secret = desktop_.ReadSecret(key, error);
    // No value means the store failed; an empty string means it holds nothing under this key.
    if (!secret) {
      StoreFailed(error);
      continue;
    }
    if (secret->isEmpty()) continue;
    // Noted as known so that Remember does not write the same password back.
    stored_[key] = *secret;
    settings_.SetPassword(proxy, *secret);
    bound_[proxy ? 1 : 0] = target_(proxy);
  }
}

// Stored under the target the password belongs to: at exit the fields may name another one
// by now.
void TPasswordKeeper::Remember() {
  for (bool proxy : {false, true}) {
    const QString key = BoundSecretKey(proxy);
    if (!settings_.RememberPassword(proxy) || key.isEmpty() || store_failed_) continue;
    QString error;
    const QString password = settings_.Password(proxy);
    if (password.isEmpty()) {
      std::optional<QString> secret = desktop_.ReadSecret(key, error);
      if (!secret) {
        StoreFailed(error);
      } else if (!secret->isEmpty()) {
        stored_[key] = *secret;
        settings_.SetPassword(proxy, *secret);
        // An existing binding stays, since the key was built from it.
        if (bound_[proxy ? 1 : 0].isEmpty()) bound_[proxy ? 1 : 0] = target_(proxy);
      }
      continue;
    }
    auto known = stored_.find(key);
    if (known != stored_.end() && known->second == password) continue;
    if (desktop_.WriteSecret(key, password, error)) {
      stored_[key] = password;
    } else {
      StoreFailed(error);
    }
  }
}

void TPasswordKeeper::Forget(bool proxy) {
  const QString key = BoundSecretKey(proxy);
  if (key.isEmpty() || store_failed_) return;
  QString error;
  if (desktop_.DeleteSecret(key, error)) {
    // Without this, ticking "Remember" again with the same password would find it known here and
    // skip the write.
    stored_.erase(key);
  } else {
    StoreFailed(error);
  }
}

}  // namespace brevandt

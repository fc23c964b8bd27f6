#pragma once
// The controls of a page that start background work, while some work runs: each is disabled
// but the one that started it, which reads "Cancel" (and cancels) until the work has ended;
// then each is back as it was.
#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <utility>
#include <vector>

namespace brevandt {

class TCommandLock {
 public:
  // `commands` are buttons, menu entries or other widgets; `starter` is the control that
  // started the work, or one of another page.
  void Lock(const std::vector<QObject*>& commands, const QObject* starter);
  void Unlock();
  bool Locked() const { return locked_; }
  // While locked: whether `control` is the button that reads "Cancel".
  bool IsStarter(const QObject* control) const {
    return locked_ && control && control == static_cast<const QObject*>(starter_.data());
  }

 private:
  std::vector<std::pair<QPointer<QObject>, bool>> states_;
  QPointer<QAbstractButton> starter_;
  QString caption_;
  bool locked_ = false;
};

}  // namespace brevandt

/*
 * Lock releases any earlier hold, then records each command's state, disables it and turns a
 * listed starter button into the Cancel button; Unlock restores both. A control destroyed while
 * locked is skipped.
 */
#include "window/widgets/command_lock.h"

#include <QAbstractButton>
#include <QAction>
#include <QWidget>

namespace brevandt {

void TCommandLock::Lock(const std::vector<QObject*>& commands, const QObject* starter) {
  Unlock();
  locked_ = true;
  for (QObject* c : commands) {
    if (auto* w = qobject_cast<QWidget*>(c)) {
      // This flag is the widget's own setting; isEnabled would also be false under a disabled
      // parent, and Unlock would then disable the widget for good.
      states_.emplace_back(c, !w->testAttribute(Qt::WA_ForceDisabled));
      w->setEnabled(c == starter);
    } else if (auto* a = qobject_cast<QAction*>(c)) {
      states_.emplace_back(c, a->isEnabled());
      a->setEnabled(false);
    }
    if (c == starter) {
      if (auto* button = qobject_cast<QAbstractButton*>(c)) {
        starter_ = button;
        caption_ = button->text();
        button->setText("Cancel");
      }
    }
  }
}

void TCommandLock::Unlock() {
  if (!locked_) return;
  locked_ = false;
  if (starter_) starter_->setText(caption_);
  starter_ = nullptr;
  for (auto& [c, enabled] : states_) {
    if (auto* w = qobject_cast<QWidget*>(c.data())) {
      w->setEnabled(enabled);
    } else if (auto* a = qobject_cast<QAction*>(c.data())) {
      a->setEnabled(enabled);
    }
  }
  states_.clear();
}

}  // namespace brevandt

// The status bar: three panels, the wide middle one carrying every transport notice and the
// hint of the control under the pointer or of the highlighted menu entry.
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>

#include "window/mainform.h"
#include "window/widgets/controls.h"

namespace brevandt {

void TMainForm::BuildStatusBar() {
  StatusBar = Named(new QStatusBar(this), "StatusBar");
  setStatusBar(StatusBar);
  StatusBar->setSizeGripEnabled(true);
  for (int i = 0; i < 3; ++i) {
    StatusPanels[i] = new QLabel(StatusBar);
    StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
  }
  StatusPanels[0]->setFixedWidth(50);
  StatusPanels[2]->setFixedWidth(50);
  // 500 wide, or what the window leaves it: a long notice never widens the window.
  StatusPanels[1]->setMaximumWidth(500);
  StatusPanels[1]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  StatusPanels[1]->setTextFormat(Qt::PlainText);
  StatusBar->addWidget(StatusPanels[0]);
  StatusBar->addWidget(StatusPanels[1], 1);
  StatusBar->addPermanentWidget(StatusPanels[2]);
}

// The exchange runs off the window's thread, so the bar repaints with the rest of the
// window.
void TMainForm::ShowStatus(const QString& text) {
  StatusPanels[1]->setText(text);
  StatusBar->update();
  emit StatusShown(text);
}

void TMainForm::ApplicationEvents1Hint(const QString& hint) {
  hint_ = hint;
  StatusPanels[1]->setText(hint);
}

QString TMainForm::HintAt(QWidget* w) const {
  for (; w; w = w->parentWidget()) {
    if (!w->statusTip().isEmpty()) return w->statusTip();
    if (w == this) break;
  }
  return QString();
}

// A control's hint follows the pointer: the hint shown is that of the control under the
// pointer, or of its nearest enclosing control that has one. The control under the pointer
// is worked out from the enter and leave events: entering a control puts the pointer on its
// deepest child at the entry point; leaving one puts it on the control around it, until an
// enter event says where it went. Leaving a control for the group box or page around it
// brings no enter event, so leaving counts as well. The toolkit's own hint events for
// controls (an empty one on leaving) are dropped; those of menu entries come through
// `event`.
bool TMainForm::TrackHints(QObject* watched, QEvent* e) {
  if (!watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  if (w->window() != this) return false;
  switch (e->type()) {
    case QEvent::Enter: {
      QWidget* child = w->childAt(static_cast<QEnterEvent*>(e)->position().toPoint());
      under_pointer_ = child ? child : w;
      break;
    }
    case QEvent::Leave:
      if (under_pointer_ == w || w->isAncestorOf(under_pointer_))
        under_pointer_ = w == this ? nullptr : w->parentWidget();
      break;
    case QEvent::StatusTip:
      // Menu entries report through the menu bar, which passes them on to the form.
      return w != this && !qobject_cast<QMenuBar*>(w);
    default:
      return false;
  }
  const QString hint = HintAt(under_pointer_);
  if (hint != hint_) ApplicationEvents1Hint(hint);
  return false;
}

bool TMainForm::event(QEvent* e) {
  if (e->type() == QEvent::StatusTip) {
    // The hint of a highlighted menu entry's command (empty when none is highlighted).
    QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    if (tip != hint_) ApplicationEvents1Hint(tip);
    return true;
  }
  return QMainWindow::event(e);
}

}  // namespace brevandt

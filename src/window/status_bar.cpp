// The status bar: three panels, the wide middle one carrying every transport notice and the
// hint of the control under the pointer or of the highlighted menu entry.
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>

#include "window/controls.h"
#include "window/mainform.h"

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
  StatusPanels[1]->setMinimumWidth(50);
  StatusPanels[1]->setTextFormat(Qt::PlainText);
  StatusBar->addWidget(StatusPanels[0]);
  StatusBar->addWidget(StatusPanels[1], 1);
  StatusBar->addPermanentWidget(StatusPanels[2]);
}

// Repaints at once: while an exchange blocks the window nothing else would.
void TMainForm::ShowStatus(const QString& text) {
  StatusPanels[1]->setText(text);
  StatusBar->repaint();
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

// A control's hint follows the pointer: whenever the pointer enters or leaves a control of
// this window, the hint becomes that of the control now under the pointer, or of its
// nearest enclosing control that has one. Leaving a control for the group box or page
// around it brings no enter event, so leaving counts as well. The toolkit's own hint
// events for controls (an empty one on leaving) are dropped; those of menu entries come
// through `event`.
bool TMainForm::TrackHints(QObject* watched, QEvent* e) {
  if (!watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  switch (e->type()) {
    case QEvent::Enter: {
      if (w->window() != this) return false;
      QWidget* under = w->childAt(static_cast<QEnterEvent*>(e)->position().toPoint());
      QString hint = HintAt(under ? under : w);
      if (hint != hint_) ApplicationEvents1Hint(hint);
      return false;
    }
    case QEvent::Leave: {
      if (w->window() != this) return false;
      QWidget* under = QApplication::widgetAt(QCursor::pos());
      QString hint = under && under->window() == this ? HintAt(under) : QString();
      if (hint != hint_) ApplicationEvents1Hint(hint);
      return false;
    }
    case QEvent::StatusTip:
      // Menu entries report through the menu bar, which passes them on to the form.
      return w != this && w->window() == this && !qobject_cast<QMenuBar*>(w);
    default:
      return false;
  }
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

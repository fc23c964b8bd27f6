#pragma once
// The Introspection page: the server's method names (system.listMethods), and for the name
// chosen its help, its signature, both, or a new request written from its signature. The
// page holds the controls; the window runs the commands, which are exchanges.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/widgets/controls.h"

class QAbstractButton;
class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;

namespace brevandt {

class TSystemPage : public QWidget {
  Q_OBJECT

 public:
  enum class TCommand { ListMethods, Both, Help, Signature, NewRequest, DefaultAction };
  // Runs an exchange command started from `control` (a button, a menu entry, the list).
  using TRunner = std::function<void(QObject* control, TCommand command)>;

  TSystemPage(TRunner run, TGuard guard, QWidget* parent = nullptr);

  // Fills the list; the commands on a name are enabled when there is one, and the first is
  // chosen.
  void SetMethods(const std::vector<std::string>& names);
  // Empties the list and disables the commands on a name.
  void ClearMethods();
  // The name chosen; nothing when none is.
  std::optional<std::string> SelectedMethod() const;
  // The button that stands for a command while it runs (it reads "Cancel").
  QAbstractButton* Starter(TCommand command) const;
  // Every control that starts an exchange, to be disabled while one runs.
  std::vector<QObject*> ExchangeCommands() const;

 signals:
  // The names listed changed (once a change of the list has settled).
  void MethodNamesChanged(const QStringList& names);

 private:
  TRunner run_;
  TGuard guard_;
  QPushButton* list_methods_;
  QLabel *hint_label_, *name_label_;
  QGroupBox* introspects_;
  QListWidget* names_;
  QPushButton *both_, *help_, *signature_, *new_request_, *clear_;
  QMenu* popup_;
  QAction *both_item_, *help_item_, *signature_item_, *new_request_item_;
};

}  // namespace brevandt

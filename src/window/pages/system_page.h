#pragma once
// The Introspection page: the server's method names (system.listMethods), and for the name
// chosen its help, its signature, both, or a new request written from its signature. The
// page holds the controls and asks for its commands (CommandWanted); while background work
// runs, its commands wait, and the one that started the work reads "Cancel".
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/widgets/command_lock.h"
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
  explicit TSystemPage(TGuard guard, QWidget* parent = nullptr);

  // Fills the list; the commands on a name are enabled when there is one, and the first is
  // chosen.
  void SetMethods(const std::vector<std::string>& names);
  // Empties the list and disables the commands on a name.
  void ClearMethods();
  // The name chosen; nothing when none is.
  std::optional<std::string> SelectedMethod() const;
  // What a double-click or Enter on a name does: Both, Help or Signature.
  void SetDefaultAction(TCommand command);
  // Background work started from `starter` runs: the commands wait; the button of the
  // command `starter` stands for (the list stands for the default action) reads "Cancel".
  void ShowWork(const QObject* starter);
  void ShowWorkEnded();

 signals:
  // A command, from `control` (a button, a menu entry, the list).
  void CommandWanted(TCommand command, QObject* control);
  // The button that reads "Cancel" was pressed.
  void CancelWanted();
  // The names listed changed (once a change of the list has settled).
  void MethodNamesChanged(const QStringList& names);

 private:
  QAbstractButton* ButtonOf(const QObject* control) const;
  // A command from `control`, unless work runs (its starter then cancels it).
  void Want(TCommand command, QObject* control);

  TGuard guard_;
  TCommandLock lock_;
  TCommand default_action_ = TCommand::Both;
  QPushButton* list_methods_;
  QLabel *hint_label_, *name_label_;
  QGroupBox* introspects_;
  QListWidget* names_;
  QPushButton *both_, *help_, *signature_, *new_request_, *clear_;
  QMenu* popup_;
  QAction *both_item_, *help_item_, *signature_item_, *new_request_item_;
};

}  // namespace brevandt

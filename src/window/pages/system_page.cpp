/*
 * Builds a page that lists a server's method names and turns clicks, menu picks, double-clicks and
 * Enter into commands for whoever listens to its signals. Those inputs pass through Want, which
 * emits CommandWanted, or, while lock_ is held, CancelWanted for the starting control alone.
 * ShowWork takes the lock and ShowWorkEnded gives it back, so the two are called as a pair around
 * a piece of work. SetMethods and ClearMethods fill and empty the list, and a change of its rows
 * is reported later, through a timer, as MethodNamesChanged.
 */
#include "window/pages/system_page.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace brevandt {

TSystemPage::TSystemPage(TGuard guard, QWidget* parent)
    : QWidget(parent), guard_(std::move(guard)) {
  setObjectName("tabSystem");
  auto* page = new QVBoxLayout(this);
  auto* top_row = new QHBoxLayout;
  list_methods_ = Named(new QPushButton("listMethods", this), "listMethodsBtn",
                        "call system.listMethods and get method names list.");
  hint_label_ = MakeLabel("Label4", "<- Get Method names list. Click this first!", this);
  top_row->addWidget(list_methods_);
  top_row->addWidget(hint_label_, 1);
  page->addLayout(top_row);

  introspects_ = Named(new QGroupBox(this), "Introspects");
  auto* group = new QGridLayout(introspects_);
  name_label_ = MakeLabel("Label2", "methodName parameter :", introspects_);
  names_ = Named(new QListWidget(introspects_), "MethodNameList",
                 "XML-RPC Server acceptable method names. listMethod button updates this list.");
  names_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Without this policy the list would not emit customContextMenuRequested, which opens the popup
  // below.
  names_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A doubled ampersand shows as one; a single one would mark a keyboard shortcut.
  both_ = Named(new QPushButton("Help && Signature", introspects_), "BothBtn",
                "Call methodHelp && methodSignature both.");
  help_ = Named(new QPushButton("methodHelp", introspects_), "methodHelpBtn",
                "Call system.methodHelp method by selected methodName.");
  signature_ = Named(new QPushButton("methodSignature", introspects_), "methodSignatureBtn",
                     "Call system.methodSignature method by selected methodName.");
  new_request_ = Named(new QPushButton("New request", introspects_), "NewRequestBtn",
                       "Write a call of the selected method from its signature into Request.");
  clear_ = Named(new QPushButton("Clear method names", introspects_), "ClearMetodNamesBtn",
                 "clear method names list.");
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {both_, help_, signature_, new_request_}) buttons->addWidget(b);
  buttons->addStretch();
  group->addWidget(name_label_, 0, 0);
  group->addWidget(names_, 1, 0);
  group->addLayout(buttons, 1, 1);
  auto* clear_row = new QHBoxLayout;
  clear_row->addWidget(clear_);
  clear_row->addStretch();
  group->addLayout(clear_row, 2, 0, 1, 2);
  group->setColumnStretch(0, 1);
  page->addWidget(introspects_, 1);

  popup_ = new QMenu(names_);
  popup_->setObjectName("PopupMenu1");
  auto item = [this](const char* caption, const char* name) {
    QAction* a = popup_->addAction(caption);
    a->setObjectName(name);
    return a;
  };
  both_item_ = item("Help&&Signature", "HelpSignature1");
  help_item_ = item("methodHelp", "methodHelp1");
  signature_item_ = item("methodSignature", "methodSignature1");
  new_request_item_ = item("New request", "NewRequest1");

  // The lambda takes no arguments, so signals with different parameters (a checked flag, a list
  // item) can share it. It passes the control along because Want must know which one was used, not
  // just which command.
  auto command = [this](auto* control, auto signal, TCommand which) {
    connect(control, signal, this, [this, control, which] { Want(which, control); });
  };
  command(list_methods_, &QPushButton::clicked, TCommand::ListMethods);
  command(both_, &QPushButton::clicked, TCommand::Both);
  command(help_, &QPushButton::clicked, TCommand::Help);
  command(signature_, &QPushButton::clicked, TCommand::Signature);
  command(new_request_, &QPushButton::clicked, TCommand::NewRequest);
  command(both_item_, &QAction::triggered, TCommand::Both);
  command(help_item_, &QAction::triggered, TCommand::Help);
  command(signature_item_, &QAction::triggered, TCommand::Signature);
  command(new_request_item_, &QAction::triggered, TCommand::NewRequest);
  command(names_, &QListWidget::itemDoubleClicked, TCommand::DefaultAction);
  // Enter on a method name does what a double-click does.
  OnKeys(names_, {Qt::Key_Return, Qt::Key_Enter}, [this] {
    // Enter can arrive while the list is empty, when there is no current item; a double-click
    // always comes with one.
    if (names_->currentItem()) Want(TCommand::DefaultAction, names_);
  });
  connect(clear_, &QPushButton::clicked, this, [this] { guard_([this] { names_->clear(); }); });
  connect(names_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // A scroll area reports this position in its viewport's coordinates, so the viewport does the
    // mapping.
    if (introspects_->isEnabled()) popup_->popup(names_->viewport()->mapToGlobal(at));
  });

  // The names, once a change of the list has settled (it fills a row at a time).
  auto* changed = new QTimer(this);
  changed->setSingleShot(true);
  changed->setInterval(0);
  // Reads the list when the timer fires, not when it was started. Starting a running timer
  // restarts it, so a clear followed by three added names gives one signal carrying three names.
  connect(changed, &QTimer::timeout, this, [this] {
    QStringList names;
    for (int i = 0; i < names_->count(); ++i) names << names_->item(i)->text();
    emit MethodNamesChanged(names);
  });
  QAbstractItemModel* model = names_->model();
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model, signal, changed, qOverload<>(&QTimer::start));
  // A clear of the list arrives as a model reset, not as removed rows.
  connect(model, &QAbstractItemModel::modelReset, changed, qOverload<>(&QTimer::start));
  connect(model, &QAbstractItemModel::dataChanged, changed, qOverload<>(&QTimer::start));
}

// Selects the first name, so that SelectedMethod has an answer at once; an empty vector leaves the
// group disabled. MethodNamesChanged follows only after control returns to the event loop.
void TSystemPage::SetMethods(const std::vector<std::string>& names) {
  names_->clear();
  introspects_->setEnabled(!names.empty());
  for (const auto& m : names) names_->addItem(Q(m));
  if (!names.empty()) names_->setCurrentRow(0);
}

void TSystemPage::ClearMethods() {
  names_->clear();
  introspects_->setEnabled(false);
}

// The current item can be unselected, for example after a Ctrl+click on it, so both are checked.
std::optional<std::string> TSystemPage::SelectedMethod() const {
  QListWidgetItem* item = names_->currentItem();
  if (!item || !item->isSelected()) return std::nullopt;
  return S(item->text());
}

// While locked, a control other than the starter has no effect: its command is dropped, not
// queued. DefaultAction is passed on as it is, with the list as its control.
void TSystemPage::Want(TCommand command, QObject* control) {
  if (lock_.Locked()) {
    if (lock_.IsStarter(control)) emit CancelWanted();
    return;
  }
  emit CommandWanted(command, control);
}

void TSystemPage::SetDefaultAction(TCommand command) {
  default_action_ = command;
}

// Finds the button that stands for a control: a menu item gives the button of the same command,
// and the list gives the one for default_action_. With TCommand::Help as the default, a
// double-click yields help_. A control with no such button, clear_ for one, gives nullptr.
QAbstractButton* TSystemPage::ButtonOf(const QObject* control) const {
  if (control == both_item_) return both_;
  if (control == help_item_) return help_;
  if (control == signature_item_) return signature_;
  if (control == new_request_item_) return new_request_;
  if (control == names_) {
    switch (default_action_) {
      case TCommand::Help:
        return help_;
      case TCommand::Signature:
        return signature_;
      // Every other default action, not just Both, is shown on this button.
      default:
        return both_;
    }
  }
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{list_methods_, both_, help_,
                                                                    signature_, new_request_})
    if (control == b) return b;
  return nullptr;
}

// The lock gets the starter's button even when work began from the menu or the list. Buttons and
// menu items are locked together, as both lead to the same commands; clear_ and the list itself
// are not among them.
void TSystemPage::ShowWork(const QObject* starter) {
  lock_.Lock({list_methods_, both_, help_, signature_, both_item_, help_item_, signature_item_,
              new_request_, new_request_item_},
             ButtonOf(starter));
}

void TSystemPage::ShowWorkEnded() {
  lock_.Unlock();
}

}  // namespace brevandt

// The File and Help menus with their commands and shortcuts, the Help menu's web links
// (each command opens the target its hint holds when it runs) and the about box.
#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>

#include "util/appinfo.h"
#include "window/features/service_commands.h"
#include "window/mainform.h"
#include "window/pages/request_page.h"
#include "window/pages/service_panel.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"

namespace brevandt {

// Runs in three steps: create the actions, place them in the menus, connect them to commands. The
// constructor calls it before BuildFeatures and FormCreate. FormCreate needs ActionHelp to exist
// because it stores the manual's path there, and the tool bar button built earlier triggers
// OpenRequestFile when clicked.
void TMainForm::BuildMenus() {
  // Takes the member pointer by reference, so one call both creates the action and fills the
  // member. The window is the parent and deletes the actions.
  auto make = [this](QAction*& action, const char* name, const QString& caption,
                     const QString& hint = QString()) {
    action = new QAction(caption, this);
    action->setObjectName(name);
    action->setStatusTip(hint);
    return action;
  };
  make(OpenRequestFile, "OpenRequestFile", "Open XML-RPC Request File...",
       "Open and load XML-RPC Request XML file to Request tab.");
  OpenRequestFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  OpenRequestFile->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  make(SaveRequestFile, "SaveRequestFile", "&Save request",
       "Save the request text as it stands to the file it came from.");
  SaveRequestFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  make(SaveRequestFileAs, "SaveRequestFileAs", "Save request &as...",
       "Save the request text as it stands to a file.");
  SaveRequestFileAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  make(SaveAsService, "SaveAsService", "Save as ser&vice...",
       "Add this connection to your service list.");
  make(OpenServiceListFile, "OpenServiceListFile", "Open Service List...",
       "Open and Load OPML Service list file");
  make(ActionExit, "ActionExit", "E&xit");
  ActionExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  make(ActionHelp, "ActionHelp", "&Help");
  ActionHelp->setShortcut(QKeySequence(Qt::Key_F1));
  // Created without a hint, like ActionHelp: for these entries the status tip is also the target
  // passed to OpenURL, so it must be filled before the command is of use.
  make(ActionXMLRPCSpec, "ActionXMLRPCSpec", "XML-RPC spec");
  make(ActionXMLRPCHowTo, "ActionXMLRPCHowTo", "XML-RPC HOW TO");
  make(ActionXMLRPCHowToJapan, "ActionXMLRPCHowToJapan", "XML-RPC HOW TO in Japanese");
  make(ActionXMLRPCIntro, "ActionXMLRPCIntro", "XML-RPC Introspection");
  // The sample service's host name and " XML-RPC"; start-up may name another host.
  make(ActionOrvane, "ActionOrvane", "127.0.0.1 XML-RPC");
  make(ActionAbout, "ActionAbout", "&About");

  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("FileMenu");
  // The same action under a second name, not a copy: a change to its caption or enabled state
  // shows through both pointers.
  OpenItem = OpenRequestFile;
  file->addAction(OpenItem);
  // The entry shows its own caption, not the command's.
  OpenListItem = new QAction("Open Service list file...", this);
  OpenListItem->setObjectName("OpenListItem");
  // Copied once; a later change to the command's hint does not reach this entry.
  OpenListItem->setStatusTip(OpenServiceListFile->statusTip());
  // Forwards to the command's own trigger, so the guarded connection below serves this entry too.
  connect(OpenListItem, &QAction::triggered, OpenServiceListFile, &QAction::trigger);
  file->addAction(OpenListItem);
  file->addAction(SaveRequestFile);
  file->addAction(SaveRequestFileAs);
  file->addAction(SaveAsService);
  file->addSeparator();
  ExitItem = ActionExit;
  file->addAction(ExitItem);

  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("HelpMenu");
  help->addAction(ActionHelp);
  help->addSeparator();
  help->addAction(ActionXMLRPCSpec);
  help->addAction(ActionXMLRPCHowTo);
  help->addAction(ActionXMLRPCHowToJapan);
  help->addAction(ActionXMLRPCIntro);
  help->addSeparator();
  help->addAction(ActionOrvane);
  help->addAction(ActionAbout);

  // The Request page comes to the front only when the call returns true; otherwise the user stays
  // on the current page.
  ConnectCommand(OpenRequestFile, &QAction::triggered, [this] {
    if (tabRequest->OpenRequestFileExecute()) Pages->setCurrentWidget(tabRequest);
  });
  ConnectCommand(SaveRequestFile, &QAction::triggered,
                 [this] { tabRequest->SaveRequestExecute(); });
  ConnectCommand(SaveRequestFileAs, &QAction::triggered,
                 [this] { tabRequest->SaveRequestAsExecute(); });
  // service_commands_ is still null at this point. The lambda captures the window and reads the
  // member when triggered, after BuildFeatures has set it.
  ConnectCommand(SaveAsService, &QAction::triggered,
                 [this] { service_commands_->SaveAsService(); });
  ConnectCommand(OpenServiceListFile, &QAction::triggered,
                 [this] { Panel2->OpenServiceListFileExecute(); });
  // Ends in close(), so closeEvent decides: while an exchange runs it is cancelled first, and the
  // window closes once the work has ended.
  ConnectCommand(ActionExit, &QAction::triggered, [this] { ActionExitExecute(); });
  for (QAction* link : {ActionHelp, ActionXMLRPCSpec, ActionXMLRPCHowTo, ActionXMLRPCHowToJapan,
                        ActionXMLRPCIntro, ActionOrvane}) {
    // Captures the action rather than its text, since the hints are still empty here and a copied
    // string would stay so.
    ConnectCommand(link, &QAction::triggered, [this, link] { OpenURL(link->statusTip()); });
  }
  ConnectCommand(ActionAbout, &QAction::triggered, [this] { ActionAboutExecute(); });
  // Shortcuts work wherever the focus is in the window.
  for (QAction* a : {OpenRequestFile, SaveRequestFile, SaveRequestFileAs, ActionExit, ActionHelp})
    addAction(a);
}

void TMainForm::OpenURL(const QString& url) {
  if (desktop_.OpenUrl(url)) return;
  // Said, rather than nothing happening: where the manual or the page is, to open by hand.
  const bool local = QFileInfo(url).isAbsolute();
  QString text = "No program on this desktop could open " + url + ".";
  if (local && !QFileInfo::exists(url))
    text = "The manual is not installed: " + url + " is missing.";
  ShowStatus(text);
  desktop_.ShowMessage(this, app_title_, text);
}

// Runs through Guard, so an exception from building the text ends in the error box.
void TMainForm::ActionAboutExecute() {
  desktop_.ShowMessage(this, app_title_, Q(AboutText(files_.exe)));
}

}  // namespace brevandt

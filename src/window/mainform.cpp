// The form's life: building the window from its pages and features, start-up (FormCreate),
// shutdown (FormDestroy), the guard every command runs through (a refused server certificate
// there leads to the offer to trust it), the window's font, and the keys that reach across
// pages (Esc, Ctrl+Enter).
#include "window/mainform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "http/httpclient.h"
#include "util/activitylog.h"
#include "util/appinfo.h"
#include "util/errors.h"
#include "util/inifile.h"
#include "window/features/history_commands.h"
#include "window/features/request_commands.h"
#include "window/features/scenario_commands.h"
#include "window/features/server_connection.h"
#include "window/features/service_commands.h"
#include "window/features/system_commands.h"
#include "window/pages/history_page.h"
#include "window/pages/request_page.h"
#include "window/pages/response_page.h"
#include "window/pages/scenario_page.h"
#include "window/pages/service_panel.h"
#include "window/pages/settings_page.h"
#include "window/pages/system_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

TMainForm::TMainForm(const TProgramFiles& files, TDesktop& desktop, QWidget* parent)
    : QMainWindow(parent), files_(files), desktop_(desktop) {
  setObjectName("MainForm");
  setWindowTitle("XML-RPC Client");
  resize(410, 500);
  BuildFrame();
  BuildPages();
  BuildStatusBar();
  BuildMenus();
  BuildFeatures();
  qApp->installEventFilter(this);
  Guard([this] { FormCreate(); });
  GiveAccessibleNames(this);
  ShowFocusClearly(this);
}

TMainForm::~TMainForm() {
  // An exchange still running is cancelled and ended first: its notices and its end reach
  // the status bar and the log, then the settings are written.
  destroying_ = true;
  connection_->Finish();
  qApp->removeEventFilter(this);
  Guard([this] { FormDestroy(); });
}

// The tool bar panel on top and the two levels of pages: PagesRoot holds the XML-RPC page
// (the connection panel above Pages) and the Settings page.
void TMainForm::BuildFrame() {
  auto* central = new QWidget(this);
  central->setObjectName("Client");
  // The window keeps the size it was given or the user gives it: controls that need more
  // room than it has wrap or shrink, and never make the window grow.
  central->setMinimumSize(200, 150);
  setCentralWidget(central);
  auto* root = new QVBoxLayout(central);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  ToolTopPanel = MakePanel("ToolTopPanel", central);
  auto* tool_row = new QHBoxLayout(ToolTopPanel);
  tool_row->setContentsMargins(4, 1, 4, 1);
  OpenReqestFileBtn = Named(new QToolButton(ToolTopPanel), "OpenReqestFileBtn",
                            "Open and load XML-RPC Request XML file to Request tab.");
  OpenReqestFileBtn->setAutoRaise(true);
  OpenReqestFileBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  OpenReqestFileBtn->setFocusPolicy(Qt::NoFocus);
  tool_row->addWidget(OpenReqestFileBtn);
  // Bytes moved and the time so far, while an exchange runs.
  ProgressPanel = new QLabel(ToolTopPanel);
  ProgressPanel->setObjectName("ProgressPanel");
  ProgressPanel->setTextFormat(Qt::PlainText);
  ProgressPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  ProgressPanel->hide();
  tool_row->addSpacing(8);
  tool_row->addWidget(ProgressPanel, 1);
  tool_row->addStretch();
  root->addWidget(ToolTopPanel);
  // The page is there once the frame is built.
  connect(OpenReqestFileBtn, &QToolButton::clicked, this, [this] { OpenRequestFile->trigger(); });

  PagesRoot = Named(new QTabWidget(central), "PagesRoot");
  PagesRoot->setTabPosition(QTabWidget::West);
  root->addWidget(PagesRoot, 1);

  tabXMLRPC = Named(new QWidget, "tabXMLRPC");
  PagesRoot->addTab(tabXMLRPC, "XML-RPC");
  auto* xmlrpc = new QVBoxLayout(tabXMLRPC);
  xmlrpc->setContentsMargins(2, 2, 2, 2);
  // The service list and the connection fields above the pages.
  Panel2 = new TServicePanel(desktop_, Q(files_.data_dir),
                             [this](const std::function<void()>& command) { Guard(command); });
  xmlrpc->addWidget(Panel2);
  connect(Panel2, &TServicePanel::LogLine, this,
          [this](const std::string& text) { Guard([&] { WriteLog(text); }); });
  Pages = Named(new QTabWidget(tabXMLRPC), "Pages");
  xmlrpc->addWidget(Pages, 1);
}

// The pages, and what passes from one to another without reaching the server.
void TMainForm::BuildPages() {
  const TGuard guard = [this](const std::function<void()>& command) { Guard(command); };
  tabSystem = new TSystemPage(guard);
  Pages->addTab(tabSystem, "Introspection");

  tabRequest = new TRequestPage(desktop_, guard, [this] {
    return TRequestPage::TReadOptions{tabSettings->Utf8ToWide(), tabSettings->RemoveWhiteSpace()};
  });
  Pages->addTab(tabRequest, "Request");
  connect(tabRequest, &TRequestPage::Status, this, &TMainForm::ShowStatus);
  // Completion offers the method names the Introspection page lists.
  connect(tabSystem, &TSystemPage::MethodNamesChanged, tabRequest, &TRequestPage::SetMethodNames);

  tabResponse = new TResponsePage(desktop_);
  Pages->addTab(tabResponse, "Response");
  connect(tabResponse, &TResponsePage::Status, this, &TMainForm::ShowStatus);

  tabHistory = new THistoryPage(
      files_.history, desktop_, [this] { return tabSettings->HistorySettings(); }, guard);
  Pages->addTab(tabHistory, "History");
  connect(tabHistory, &THistoryPage::Unavailable, this, [this](const QString& text) {
    ShowStatus(text);
    try {
      WriteLog(S(text));
    } catch (const EInOutError&) {
      // The status bar has said it.
    }
  });
  connect(tabHistory, &THistoryPage::RequestSaved, tabRequest, &TRequestPage::FileWritten);
  connect(tabRequest, &TRequestPage::DirectoryChanged, tabHistory, &THistoryPage::SetRequestFolder);
  tabHistory->SetRequestFolder(tabRequest->Directory());
  auto in_view = [this] {
    tabHistory->SetInView(PagesRoot->currentWidget() == tabXMLRPC &&
                          Pages->currentWidget() == tabHistory);
  };
  connect(Pages, &QTabWidget::currentChanged, this, in_view);
  connect(PagesRoot, &QTabWidget::currentChanged, this, in_view);

  tabScenario = new TScenarioPage(desktop_);
  Pages->addTab(tabScenario, "Scenario");

  tabSettings = new TSettingsPage(desktop_, guard);
  PagesRoot->addTab(tabSettings, "Settings");
  connect(tabSettings, &TSettingsPage::DialectChanged, tabRequest, &TRequestPage::SetDialect);
  connect(tabSettings, &TSettingsPage::UnixSocketChanged, Panel2, &TServicePanel::ShowUnixSocket);
  connect(tabSettings, &TSettingsPage::FontFamilyChosen, this, [this](const QString& family) {
    QFont f = WindowFont();
    f.setFamily(family);
    SetWindowFont(f);
  });
  connect(tabSettings, &TSettingsPage::FontSizeChosen, this, [this](int size) {
    QFont f = WindowFont();
    f.setPointSize(size);
    SetWindowFont(f);
  });
}

TWindowTools TMainForm::Tools() {
  return TWindowTools{desktop_,
                      this,
                      [this] { return app_title_; },
                      [this](const std::function<void()>& command) { Guard(command); },
                      [this](const QString& text) { ShowStatus(text); },
                      [this](const std::string& text) { WriteLog(text); },
                      [this](QWidget* page) { Pages->setCurrentWidget(page); }};
}

// The way to the server and the features that use it; Esc and Ctrl+Enter.
void TMainForm::BuildFeatures() {
  connection_ = new TServerConnection(
      Tools(), *Panel2, *tabSettings, [this] { return tabRequest->EnvironmentFile(); },
      ProgressPanel, this);
  connect(tabSettings, &TSettingsPage::PasswordEdited, connection_,
          &TServerConnection::PasswordEdited);
  connect(tabSettings, &TSettingsPage::RememberUnticked, this,
          [this](bool proxy) { Guard([this, proxy] { connection_->ForgetPassword(proxy); }); });

  system_commands_ = new TSystemCommands(*connection_, Tools(), *tabSystem, *tabRequest,
                                         *tabResponse, *tabSettings, this);
  request_commands_ = new TRequestCommands(*connection_, Tools(), *tabRequest, *tabResponse,
                                           *tabSettings, files_.log, this);
  history_commands_ = new THistoryCommands(*connection_, Tools(), *tabHistory, *Panel2,
                                           *tabSettings, *tabRequest, files_.exe, this);
  scenario_commands_ = new TScenarioCommands(*connection_, Tools(), *tabScenario, *tabRequest,
                                             *tabResponse, *Panel2, *tabSettings, files_.log, this);
  connect(request_commands_, &TRequestCommands::Executed, scenario_commands_,
          &TScenarioCommands::Executed);
  service_commands_ =
      new TServiceCommands(Tools(), *Panel2, *tabSettings, *tabSystem, files_.service_list, this);

  CancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  CancelShortcut->setObjectName("CancelShortcut");
  CancelShortcut->setContext(Qt::WindowShortcut);
  CancelShortcut->setEnabled(false);
  connect(CancelShortcut, &QShortcut::activated, this, [this] { CancelExchange(); });
  connect(connection_, &TServerLink::WorkStarted, this,
          [this] { CancelShortcut->setEnabled(true); });
  connect(connection_, &TServerLink::WorkEnded, this, [this] {
    CancelShortcut->setEnabled(false);
    // A close asked for during the work comes once what the command does with its end is
    // done (it may go on with another exchange).
    if (close_pending_)
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (!Busy() && close_pending_ && !destroying_) close();
          },
          Qt::QueuedConnection);
  });

  ExecuteShortcut = new QShortcut(this);
  ExecuteShortcut->setObjectName("ExecuteShortcut");
  ExecuteShortcut->setKeys(QList<QKeySequence>{
      QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
      QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Enter)});
  ExecuteShortcut->setContext(Qt::WindowShortcut);
  // The Execute button's command, when the button could be pressed; never a cancel.
  connect(ExecuteShortcut, &QShortcut::activated, this, [this] {
    if (!Busy()) tabRequest->AskToExecute();
  });
}

bool TMainForm::Busy() const {
  return connection_->Busy();
}

void TMainForm::CancelExchange() {
  connection_->Cancel();
}

std::map<std::string, std::string> TMainForm::TrustedCertificates() const {
  return connection_->TrustedCertificates();
}

THttpClient& TMainForm::http() {
  return connection_->Client();
}

void TMainForm::WriteLog(const std::string& text) {
  AppendLogLine(files_.log, text);
}

void TMainForm::closeEvent(QCloseEvent* e) {
  if (Busy()) {
    // The window closes once the work has ended.
    close_pending_ = true;
    CancelExchange();
    e->ignore();
    return;
  }
  QMainWindow::closeEvent(e);
}

// ---------------------------------------------------------------------------------------
// The window's font

void TMainForm::SetWindowFont(const QFont& font) {
  window_font_ = font;
  centralWidget()->setFont(font);
}

void TMainForm::ApplyFontSize(int size) {
  size = std::clamp(size, 9, 12);
  QFont f = WindowFont();
  f.setPointSize(size);
  SetWindowFont(f);
  tabSettings->ShowFontSize(size);
}

// ---------------------------------------------------------------------------------------
// Start-up and shutdown

void TMainForm::FormCreate() {
  // The title from the version data.
  app_title_ = Q(AppTitle(files_.exe));
  setWindowTitle(app_title_);
  // Empty views and the request template; Execute waits for the first edit.
  tabSystem->ClearMethods();
  tabResponse->Clear();
  tabRequest->ResetRequestText(kRequestTemplate);
  // The settings file, not read yet.
  ini_ = std::make_unique<TIniFile>(files_.settings);
  // A first run starts in the program's sample requests, when they are there; a stored
  // directory replaces that unless it no longer exists.
  if (tabRequest->Directory().isEmpty()) {
    QString samples = Q(files_.samples);
    tabRequest->SetDirectory(QFileInfo(samples).isDir() ? samples : QDir::currentPath());
  }
  // Directory and font name, the font list, then the font size, switches, position and
  // connection.
  ReadSettings(1, 2);
  tabSettings->FillFontList(WindowFont());
  ReadSettings(3, 13);
  // The service list: loading it fills the connection fields from its first service when
  // no host was stored, so it comes after them.
  if (QFileInfo(Q(files_.service_list)).isFile()) Panel2->LoadServiceList(files_.service_list);
  // Proxy, double-click action, time limits, web links and the browser's height; the window
  // then comes back on a screen that shows it.
  ReadSettings(14, 99);
  // Remembered passwords, once the user names and hosts they belong to are known.
  connection_->RecallPasswords();
  KeepOnScreen();
  placed_pos_ = pos();
  PagesRoot->setCurrentWidget(tabXMLRPC);
  Pages->setCurrentWidget(tabSystem);
  ActionHelp->setStatusTip(Q(files_.manual));
}

TMainForm::TStartedWith TMainForm::StartedWith() const {
  return {ActionHelp->statusTip(), tabRequest->Directory(), Panel2->ServiceCount()};
}

void TMainForm::FormDestroy() {
  history_commands_->StopServing();
  // The service list goes first.
  Panel2->Clear();
  if (!ini_) return;
  connection_->RememberPasswords();
  WriteSettings();
}

// ---------------------------------------------------------------------------------------
// Commands

void TMainForm::Guard(const std::function<void()>& command) {
  try {
    command();
  } catch (const ECertificateError& e) {
    connection_->OfferTrust(e);
  } catch (const std::exception& e) {
    HandleException(e.what());
  } catch (...) {
    HandleException("Unknown error");
  }
}

void TMainForm::ActionExitExecute() {
  close();
}

void TMainForm::HandleException(const std::string& message) {
  std::string text = message;
  if (text.empty() || static_cast<unsigned char>(text.back()) > '.') text += '.';
  desktop_.ShowError(this, app_title_, Q(text));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  if (TrackHints(watched, e)) return true;
  return QMainWindow::eventFilter(watched, e);
}

}  // namespace brevandt

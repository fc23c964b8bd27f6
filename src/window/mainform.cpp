// The form's life: building the window from its pages, start-up (FormCreate), shutdown
// (FormDestroy), the guard every command runs through (a refused server certificate there
// leads to the offer to trust it), the window's font, and the commands of the Request and
// History pages and the service panel that the window runs.
#include "window/mainform.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "opml/opml.h"
#include "util/activitylog.h"
#include "util/appinfo.h"
#include "util/errors.h"
#include "util/inifile.h"
#include "util/text.h"
#include "window/pages/history_page.h"
#include "window/pages/request_page.h"
#include "window/pages/response_page.h"
#include "window/pages/service_panel.h"
#include "window/pages/settings_page.h"
#include "window/pages/system_page.h"
#include "window/passwords.h"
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
  BuildIntrospectionPage();
  BuildRequestPage();
  BuildResponsePage();
  BuildHistoryPage();
  BuildScenarioPage();
  BuildSettingsPage();
  BuildStatusBar();
  BuildMenus();
  BuildExchangeControls();
  qApp->installEventFilter(this);
  Guard([this] { FormCreate(); });
  GiveAccessibleNames(this);
  ShowFocusClearly(this);
}

TMainForm::~TMainForm() {
  // An exchange still running is cancelled and ended first: its notices and its end reach
  // the status bar and the log, then the settings are written.
  destroying_ = true;
  runner_->Finish();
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
  BuildConnectionPanel(tabXMLRPC);
  Pages = Named(new QTabWidget(tabXMLRPC), "Pages");
  xmlrpc->addWidget(Pages, 1);
}

// The service list and the connection fields; a chosen service names its way in (a
// unix-domain socket, supervisord's) and its dialect too.
void TMainForm::BuildConnectionPanel(QWidget* page) {
  Panel2 = new TServicePanel(desktop_, Q(files_.data_dir),
                             [this](const std::function<void()>& command) { Guard(command); });
  page->layout()->addWidget(Panel2);
  connect(Panel2, &TServicePanel::LogLine, this,
          [this](const std::string& text) { Guard([&] { WriteLog(text); }); });
  connect(Panel2, &TServicePanel::SaveAsServiceRequested, this,
          [this] { Guard([this] { SaveAsServiceExecute(); }); });
  connect(Panel2, &TServicePanel::ServiceChosen, this, [this](const TOpmlItem& item) {
    Guard([&] {
      tabSettings->SetUnixSocket(Q(item.Attribute("socket")));
      // The sign-in user a service names; its password is never in the list.
      if (const std::string user = item.Attribute("user"); !user.empty())
        tabSettings->SetUser(false, Q(user));
      // A value the program does not know leaves the default, and the log says so.
      for (const std::string& unknown : tabSettings->SetRequestDialect(
               item.Attribute("nil"), item.Attribute("i8"), item.Attribute("charset"),
               item.Attribute("multicall-form")))
        WriteLog(unknown);
      if (tabSettings->ClearMethodsOnHostChange()) tabSystem->ClearMethods();
    });
  });
}

void TMainForm::SaveAsServiceExecute() {
  // A connection the list has already is not added twice: its entry is shown as chosen.
  if (const int known = Panel2->FindConnection(Panel2->Host(), Panel2->Port(), Panel2->Uri(),
                                               tabSettings->UnixSocket());
      known >= 0) {
    Panel2->ShowChosen(known);
    ShowStatus("This connection is in the service list already, as \"" + Panel2->EntryText(known) +
               "\"");
    return;
  }
  const std::string file = files_.service_list;
  // The list loaded at start-up is the one written; one that cannot be written is said so
  // (an installed program reads the user's own list, which it writes).
  const bool exists = QFileInfo::exists(Q(file));
  const std::string folder = S(QFileInfo(Q(file)).absolutePath());
  if (exists ? ::access(file.c_str(), W_OK) != 0 : ::access(folder.c_str(), W_OK) != 0)
    throw EInOutError("The service list \"" + file + "\" cannot be written");
  const std::optional<QString> name =
      desktop_.AskText(this, app_title_, "Name of the new service:", Panel2->Host().trimmed());
  if (!name) return;
  if (name->trimmed().isEmpty()) throw Exception("A service needs a name");
  std::vector<std::pair<std::string, std::string>> entry = {{"text", S(name->trimmed())},
                                                            {"type", "xmlrpc"},
                                                            {"host", S(Panel2->Host())},
                                                            {"port", S(Panel2->Port())},
                                                            {"uri", S(Panel2->Uri())}};
  auto add = [&](const char* key, const QString& value) {
    if (!value.isEmpty()) entry.emplace_back(key, S(value));
  };
  add("socket", tabSettings->UnixSocket());
  // The dialect where it is not the default (the first entry of each list).
  for (const auto& attribute : tabSettings->DialectAttributes()) entry.push_back(attribute);
  add("user", tabSettings->User(false));
  const std::string before = exists ? ReadWholeFile(file) : std::string();
  const std::string after = WithServiceEntry(before, entry);
  QSaveFile out(Q(file));
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(after.data(), static_cast<qint64>(after.size())) !=
          static_cast<qint64>(after.size()) ||
      !out.commit())
    throw EInOutError("Cannot write \"" + file + "\": " + S(out.errorString()));
  Panel2->LoadServiceList(file);
  Panel2->ShowChosen(Panel2->FindConnection(Panel2->Host(), Panel2->Port(), Panel2->Uri(),
                                            tabSettings->UnixSocket()));
  ShowStatus("Saved as service \"" + name->trimmed() + "\" in " + Q(file));
}

// ---------------------------------------------------------------------------------------
// The Request page

void TMainForm::BuildRequestPage() {
  tabRequest = new TRequestPage(
      desktop_, [this](const std::function<void()>& command) { Guard(command); },
      [this] {
        return TRequestPage::TReadOptions{tabSettings->Utf8ToWide(),
                                          tabSettings->RemoveWhiteSpace()};
      });
  Pages->addTab(tabRequest, "Request");
  connect(tabRequest, &TRequestPage::Status, this, &TMainForm::ShowStatus);
  connect(tabRequest, &TRequestPage::CopyAsWanted, this,
          [this](bool python) { Guard([this, python] { CopyAsExecute(python); }); });
  // Completion offers the method names the Introspection page lists.
  connect(tabSystem, &TSystemPage::MethodNamesChanged, tabRequest, &TRequestPage::SetMethodNames);
  ConnectExchangeCommand(tabRequest->ExecuteButton(), &QPushButton::clicked,
                         &TMainForm::ExecuteRequestBtnClick);
}

void TMainForm::ExecuteRequestBtnClick() {
  // A cell being edited counts as the button's click would make it count.
  tabRequest->FinishEditing();
  // The text still holds the value before a cell that does not read: that is not what the
  // user means to send.
  if (const QString cell = tabRequest->InvalidCell(); !cell.isEmpty())
    throw Exception(S(cell) +
                    ". Correct the value before executing: the request text does not "
                    "hold it yet");
  // The text with the environment's variables, as it is sent.
  std::string typed = tabRequest->RequestText();
  const TVariables vars = Variables();
  const std::string text = SubstituteRequest(typed, vars);
  // Where the exchange is kept (the log, the history, the Wire view), a secret's text stands
  // as {{name}} again.
  kept_secrets_ = vars.SecretTexts();
  const std::vector<std::pair<std::string, std::string>> secrets = kept_secrets_;
  WriteLog(secrets.empty() ? CollapseWhitespace(text, true)
                           : CollapseWhitespace(RedactSecrets(text, secrets), true));
  PostRequest(text, "Execute", tabRequest->ExecuteButton(),
              [this, typed = std::move(typed), secrets](TPostResult& result) {
                std::unique_ptr<TXMLRPCResponse> reply = result.Reply();
                // For Add as step: the request as typed, {{name}} and all, and what came back.
                last_request_ = typed;
                last_reply_ = reply->XML();
                tabResponse->Clear();
                const std::shared_ptr<const std::string> shown =
                    ShowResponse(*reply, result.Prepared(*reply));
                // The reply's display text packed, as it is written: packing the text shown gives
                // what packing the reply gives. The reply is not copied unless a secret is taken
                // out of it.
                if (secrets.empty()) {
                  AppendPackedLogLine(LogFileName(), *shown);
                } else {
                  AppendPackedLogLine(LogFileName(), RedactSecrets(*shown, secrets));
                }
              });
}

void TMainForm::BuildResponsePage() {
  tabResponse = new TResponsePage(desktop_);
  Pages->addTab(tabResponse, "Response");
  connect(tabResponse, &TResponsePage::Status, this, &TMainForm::ShowStatus);
}

std::shared_ptr<const std::string> TMainForm::ShowResponseOn(const TXMLRPCResponse& response,
                                                             QWidget* page,
                                                             TPreparedReply* prepared) {
  std::shared_ptr<const std::string> text =
      tabResponse->ShowReply(response, prepared, tabSettings->Beep());
  Pages->setCurrentWidget(page);
  return text;
}

std::shared_ptr<const std::string> TMainForm::ShowResponse(const TXMLRPCResponse& response,
                                                           TPreparedReply* prepared) {
  return ShowResponseOn(response, tabResponse, prepared);
}

// The History page records every exchange of the window and runs one again through the
// window, as any command that starts an exchange.
void TMainForm::BuildHistoryPage() {
  tabHistory = new THistoryPage(
      files_.history, desktop_, [this] { return tabSettings->HistorySettings(); },
      [this](const std::function<void()>& command) { Guard(command); });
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
  connect(tabHistory, &THistoryPage::Exported, this,
          [this](const QString& folder) { Guard([this, folder] { OfferToServe(folder); }); });
  connect(tabRequest, &TRequestPage::DirectoryChanged, tabHistory, &THistoryPage::SetRequestFolder);
  tabHistory->SetRequestFolder(tabRequest->Directory());
  auto in_view = [this] {
    tabHistory->SetInView(PagesRoot->currentWidget() == tabXMLRPC &&
                          Pages->currentWidget() == tabHistory);
  };
  connect(Pages, &QTabWidget::currentChanged, this, in_view);
  connect(PagesRoot, &QTabWidget::currentChanged, this, in_view);
  ConnectExchangeCommand(tabHistory->RunAgainButton(), &QPushButton::clicked,
                         &TMainForm::HistoryRunAgainClick);
}

void TMainForm::HistoryRunAgainClick() {
  std::optional<THistoryEntry> e = tabHistory->EntryToRunAgain();
  if (!e) return;
  Panel2->SetTarget(Q(e->host), QString::number(e->port), Q(e->uri));
  // The way the entry went (the XML-RPC page shows a socket below the fields).
  tabSettings->SetUnixSocket(Q(e->unix_socket));
  tabRequest->SetRequestText(e->request);
  tabRequest->SetRequestInfo(Q(e->method));
  Pages->setCurrentWidget(tabRequest);
  tabRequest->ExecuteButton()->click();
}

// ---------------------------------------------------------------------------------------
// The Settings page and the window's font

void TMainForm::BuildSettingsPage() {
  tabSettings =
      new TSettingsPage(desktop_, [this](const std::function<void()>& command) { Guard(command); });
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
  passwords_ = new TPasswordKeeper(
      *tabSettings, desktop_, [this](bool proxy) { return PasswordTarget(proxy); },
      [this](const QString& text, bool log) {
        ShowStatus(text);
        if (log) WriteLog(S(text));
      },
      this);
  connect(tabSettings, &TSettingsPage::PasswordEdited, passwords_, &TPasswordKeeper::Edited);
  connect(tabSettings, &TSettingsPage::RememberUnticked, this,
          [this](bool proxy) { Guard([this, proxy] { passwords_->Forget(proxy); }); });
}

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
  passwords_->Recall();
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
  StopServing();
  // The service list goes first.
  Panel2->Clear();
  if (!ini_) return;
  passwords_->Remember();
  WriteSettings();
}

// ---------------------------------------------------------------------------------------
// Commands

void TMainForm::Guard(const std::function<void()>& command) {
  try {
    command();
  } catch (const ECertificateError& e) {
    OfferTrust(e);
  } catch (const std::exception& e) {
    HandleException(e.what());
  } catch (...) {
    HandleException("Unknown error");
  }
}

void TMainForm::HandleException(const std::string& message) {
  std::string text = message;
  if (text.empty() || static_cast<unsigned char>(text.back()) > '.') text += '.';
  desktop_.ShowError(this, app_title_, Q(text));
}

void TMainForm::ActionExitExecute() {
  close();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  if (TrackHints(watched, e)) return true;
  return QMainWindow::eventFilter(watched, e);
}

}  // namespace brevandt

#pragma once
// The main window: the frame that builds the pages (the service panel above the
// Introspection, Request, Response, History and Scenario pages, and the Settings page), the
// File and Help menus and the status bar, and keeps the settings file. Each feature runs its
// own commands (features/) and reaches the server through the window's connection, which
// runs every exchange and job one at a time.
//
// Its members are defined in one file per concern; the comments below name the file.
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/apppaths.h"

class QAction;
class QLabel;
class QShortcut;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace brevandt {

class TDesktop;
class THttpClient;
class THistoryCommands;
class THistoryPage;
class TIniFile;
class TSystemCommands;
class TRequestCommands;
class TRequestPage;
class TResponsePage;
class TScenarioCommands;
class TScenarioPage;
class TServerConnection;
class TServiceCommands;
class TServicePanel;
class TSettingsPage;
class TSystemPage;
struct TWindowSetting;
struct TWindowTools;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Creates the window and runs FormCreate. `desktop` must outlive the window.
  TMainForm(const TProgramFiles& files, TDesktop& desktop, QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TMainForm() override;

  // Runs a command so that an escaping failure is shown in the default error box and
  // never crosses the event loop; a refused server certificate leads to the offer to trust it.
  void Guard(const std::function<void()>& command);
  // Appends a line to the activity log.
  void WriteLog(const std::string& text);
  QString AppTitleText() const { return app_title_; }
  // What start-up took: the manual's path, the request folder, the services listed.
  struct TStartedWith {
    QString manual;
    QString request_folder;
    int services = 0;
  };
  TStartedWith StartedWith() const;
  // The window's font, which every control but the status bar and the menus follows.
  QFont WindowFont() const { return window_font_; }
  // True while an exchange or a job runs.
  bool Busy() const;
  // Ends the running work at once: the connection is closed, the status bar and the log
  // say so, and the command stops there. Does nothing when none runs.
  void CancelExchange();
  // Certificates trusted by fingerprint: "host:port" to a SHA-256 fingerprint.
  std::map<std::string, std::string> TrustedCertificates() const;
  // The HTTP client of single exchanges; not to be touched while work runs.
  THttpClient& http();

 signals:
  // Every text ShowStatus puts into the status bar, as it does.
  void StatusShown(const QString& text);

 protected:
  bool event(QEvent* e) override;
  // Closing during work cancels it first, then closes.
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Connects `signal` of `sender` to a command run through Guard.
  template <typename Sender, typename Signal, typename Command>
  void ConnectCommand(Sender* sender, Signal signal, Command command) {
    connect(sender, signal, this, [this, command] { Guard(command); });
  }

  // ---- Building the window, in the order the constructor calls them, and its life
  // (mainform.cpp)
  void BuildFrame();
  void BuildPages();
  void BuildFeatures();
  void BuildStatusBar();  // status_bar.cpp
  void BuildMenus();      // menus.cpp
  TWindowTools Tools();
  void FormCreate();
  void FormDestroy();
  void ActionExitExecute();
  void HandleException(const std::string& message);
  void SetWindowFont(const QFont& font);
  // A stored size, held to 9..12 (the sizes the Settings page offers).
  void ApplyFontSize(int size);

  // ---- The settings file (settings.cpp): one table of every key drives both directions.
  std::vector<TWindowSetting> SettingsTable();
  // Reads the settings whose place in the start-up order lies in [first, last] and puts
  // their values into their controls.
  void ReadSettings(int first, int last);
  // Writes every setting, in the table's order, and writes the file.
  void WriteSettings();
  // Keeps the window on a screen that shows it.
  void KeepOnScreen();

  // ---- Status bar: notices and hints (status_bar.cpp)
  void ShowStatus(const QString& text);
  void ApplicationEvents1Hint(const QString& hint);
  // The hint of `w` or of its nearest enclosing control that has one.
  QString HintAt(QWidget* w) const;
  // Follows the pointer over the window's controls and shows their hints.
  bool TrackHints(QObject* watched, QEvent* e);

  // ---- Menus (menus.cpp)
  void OpenURL(const QString& url);
  void ActionAboutExecute();

  TProgramFiles files_;
  TDesktop& desktop_;
  std::unique_ptr<TIniFile> ini_;
  QString app_title_;
  QString hint_;
  // The control under the pointer, as the enter and leave events tell (status_bar.cpp).
  QPointer<QWidget> under_pointer_;
  QFont window_font_;
  // The window's edges as the settings file gave them, and where start-up placed it (on a
  // screen that shows it); unless the user moves it, the edges are written as read.
  QPoint stored_pos_, placed_pos_;
  bool close_pending_ = false;
  bool destroying_ = false;

  // The way to the server, and the features that use it.
  TServerConnection* connection_ = nullptr;
  TSystemCommands* system_commands_ = nullptr;
  TRequestCommands* request_commands_ = nullptr;
  THistoryCommands* history_commands_ = nullptr;
  TScenarioCommands* scenario_commands_ = nullptr;
  TServiceCommands* service_commands_ = nullptr;

  // The frame and its pages.
  QWidget* ToolTopPanel;
  QToolButton* OpenReqestFileBtn;
  QTabWidget *PagesRoot, *Pages;
  QWidget* tabXMLRPC;
  TServicePanel* Panel2;
  TSystemPage* tabSystem;
  TRequestPage* tabRequest;
  TResponsePage* tabResponse;
  THistoryPage* tabHistory;
  TScenarioPage* tabScenario;
  TSettingsPage* tabSettings;
  // Status bar (status_bar.cpp): notices and hints in the middle panel.
  QStatusBar* StatusBar;
  QLabel* StatusPanels[3];
  // The exchange's progress, on the tool bar while an exchange runs.
  QLabel* ProgressPanel;
  // Esc cancels the running work; Ctrl+Enter executes the request (mainform.cpp).
  QShortcut *CancelShortcut, *ExecuteShortcut;
  // Menus and commands (menus.cpp).
  QAction *OpenRequestFile, *OpenServiceListFile, *ActionExit, *ActionHelp, *ActionXMLRPCSpec,
      *ActionXMLRPCHowTo, *ActionXMLRPCHowToJapan, *ActionXMLRPCIntro, *ActionOrvane, *ActionAbout;
  QAction *OpenItem, *OpenListItem, *ExitItem;
  QAction *SaveRequestFile, *SaveRequestFileAs, *SaveAsService;
};

}  // namespace brevandt

#pragma once
// The real main window, offscreen, with the desktop's services recorded and the program's
// files in a temporary folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/find_control.h"
#include "support/fixtures.h"
#include "window/mainform.h"
#include "window/pages/request_page.h"
#include "window/pages/settings_page.h"
#include "window/widgets/desktop.h"

namespace brevandt::test {

// add(2, 3) as the request text holds it.
inline const std::string kAddCall =
    "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n  <methodName>add</methodName>\r\n  <params>"
    "<param><value><int>2</int></value></param><param><value><int>3</int></value></param>"
    "</params>\r\n</methodCall>\r\n";

// A methodCall of `name` with `params` (param elements) on one line.
inline std::string CallText(const std::string& name, const std::string& params) {
  return "<?xml version=\"1.0\"?><methodCall><methodName>" + name + "</methodName><params>" +
         params + "</params></methodCall>";
}

// An HTTP/1.0 reply carrying `body`.
inline std::string HttpReply(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Chooses entry `index` of the list box `name` as the user does.
inline void ChooseItem(QObject& form, const char* name, int index) {
  auto* box = Find<QComboBox>(form, name);
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// Chooses the Service list's entry `index` as the user does.
inline void ChooseService(QObject& form, int index) {
  ChooseItem(form, "Service", index);
}

// The window's pages.
inline TRequestPage& RequestOf(const QObject& form) {
  return *Find<TRequestPage>(form, "tabRequest");
}
inline TSettingsPage& SettingsOf(const QObject& form) {
  return *Find<TSettingsPage>(form, "tabSettings");
}

// A QString as UTF-8 bytes, to compare with the std::string the core speaks.
inline std::string Str(const QString& s) {
  return s.toStdString();
}

class RecordingDesktop : public TDesktop {
 public:
  struct Box {
    QString caption;
    QString text;
    bool error;
  };
  void ShowError(QWidget*, const QString& caption, const QString& text) override {
    boxes.push_back({caption, text, true});
    if (on_error) on_error();
  }
  void ShowMessage(QWidget*, const QString& caption, const QString& text) override {
    boxes.push_back({caption, text, false});
  }
  void Beep() override { ++beeps; }
  bool OpenUrl(const QString& target) override {
    opened << target;
    return opens;
  }
  void SetBusyCursor(bool busy) override { busy_calls.push_back(busy); }
  QString OpenFileName(QWidget*, const QString& filter, const QString& suffix,
                       const QString&) override {
    dialogs << filter + " / " + suffix;
    if (answers.empty()) return {};
    QString a = answers.front();
    answers.pop_front();
    return a;
  }
  int ChooseItem(QWidget*, const QString& caption, const QString& label,
                 const QStringList& items) override {
    choices.push_back({caption, label, items});
    if (choice_answers.empty()) return items.isEmpty() ? -1 : 0;
    const int a = choice_answers.front();
    choice_answers.pop_front();
    return a;
  }
  // Answers the folder dialog from `folder_answers` (empty when none is left: cancelled).
  QString ChooseFolder(QWidget*, const QString& caption, const QString&) override {
    dialogs << caption;
    if (folder_answers.empty()) return {};
    QString a = folder_answers.front();
    folder_answers.pop_front();
    return a;
  }
  // Answers the save dialog from `save_answers` (empty when none is left: cancelled).
  QString SaveFileName(QWidget*, const QString& filter, const QString& suffix, const QString& dir,
                       const QString& name) override {
    save_dialogs << filter + " / " + suffix + " / " + dir + " / " + name;
    if (save_answers.empty()) return {};
    QString a = save_answers.front();
    save_answers.pop_front();
    return a;
  }
  // A question is answered from `replies` (No once they run out) and recorded.
  bool Ask(QWidget*, const QString& caption, const QString& text) override {
    questions.push_back({caption, text, false});
    if (replies.empty()) return false;
    const bool yes = replies.front();
    replies.pop_front();
    return yes;
  }
  // A line of text, answered from `text_answers` (cancelled once they run out).
  std::optional<QString> AskText(QWidget*, const QString& caption, const QString& label,
                                 const QString& suggested) override {
    text_questions << caption + " / " + label + " / " + suggested;
    if (text_answers.empty()) return std::nullopt;
    QString a = text_answers.front();
    text_answers.pop_front();
    return a;
  }
  // The secret store, in memory; `store_error` set: the store is not available.
  std::optional<QString> ReadSecret(const QString& key, QString& error) override {
    ++store_calls;
    if (!store_error.isEmpty()) {
      error = store_error;
      return std::nullopt;
    }
    auto it = secrets.find(key);
    return it == secrets.end() ? QString() : it->second;
  }
  bool WriteSecret(const QString& key, const QString& secret, QString& error) override {
    ++store_calls;
    if (!store_error.isEmpty()) {
      error = store_error;
      return false;
    }
    secrets[key] = secret;
    return true;
  }
  bool DeleteSecret(const QString& key, QString& error) override {
    ++store_calls;
    if (!store_error.isEmpty()) {
      error = store_error;
      return false;
    }
    secrets.erase(key);
    return true;
  }
  QStringList Errors() const {
    QStringList e;
    for (const auto& b : boxes)
      if (b.error) e << b.text;
    return e;
  }

  std::vector<Box> boxes;
  std::function<void()> on_error;  // runs while an error box is "shown"
  int beeps = 0;
  QStringList opened;
  bool opens = true;  // whether OpenUrl finds a program that opens the target
  std::vector<bool> busy_calls;
  QStringList dialogs;
  std::deque<QString> answers;
  struct Choice {
    QString caption, label;
    QStringList items;
  };
  std::vector<Choice> choices;
  std::deque<int> choice_answers;  // -1 cancels
  QStringList save_dialogs;
  std::deque<QString> save_answers;
  std::deque<QString> folder_answers;
  std::vector<Box> questions;
  QStringList text_questions;
  std::deque<QString> text_answers;
  std::deque<bool> replies;
  std::map<QString, QString> secrets;
  QString store_error;
  int store_calls = 0;
};

// Lets the window's event loop run until no command of `form` waits for an exchange, or
// until `limit` has passed (then the test fails). True when the window is idle.
bool WaitIdle(const TMainForm& form, std::chrono::milliseconds limit = std::chrono::seconds(60));
// Lets the event loop run until `done` holds, or `limit` has passed; returns `done()`.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    files.exe = BinPath("brevandt-xmlrpc");
    files.app_dir = dir.path().string() + "/";
    files.data_dir = files.app_dir;
    files.settings = (dir / "brevandt-xmlrpc.ini").string();
    files.log = (dir / "brevandt-xmlrpc.log").string();
    files.history = (dir / "brevandt-xmlrpc-history.sqlite").string();
    files.service_list = (dir / "service.opml").string();
    files.manual = files.app_dir + "manual/index.html";
    files.samples = files.app_dir + "samples";
  }

  // A new window, as at program start.
  TMainForm& Start() {
    form = std::make_unique<TMainForm>(files, desktop);
    form->show();
    QApplication::processEvents();
    return *form;
  }
  // Closes the window as at program exit (the settings are written).
  void Exit() { form.reset(); }

  // Runs a command as a click does and waits until its exchanges have ended.
  void WaitIdle() { brevandt::test::WaitIdle(*form); }
  void Click(QAbstractButton* button) {
    button->click();
    WaitIdle();
  }
  void Trigger(QAction* action) {
    action->trigger();
    WaitIdle();
  }
  // Executes `request` against 127.0.0.1:`port`/RPC2 as the Execute button does; no error
  // box may come.
  void ExecuteAt(int port, const std::string& request);

  // The texts of the activity log's lines.
  std::vector<std::string> LogLines() const;
  std::string LogText() const;

  static std::string BinPath(const std::string& name);

  TempDir dir;
  TProgramFiles files;
  RecordingDesktop desktop;
  std::unique_ptr<TMainForm> form;
};

}  // namespace brevandt::test

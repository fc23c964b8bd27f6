// Environments in the window: the NAME.env.yaml files of the request folder, whose variables
// Execute puts into the connection fields, the header lines and the request text.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "history/history.h"
#include "support/peers.h"
#include "util/inifile.h"
#include "window/pages/history_page.h"
#include "window/widgets/textview.h"
#include "window/window_fixture.h"

namespace brevandt::test {
namespace {

TEST_F(WindowTest, AnEnvironmentsVariablesGoIntoExecute) {
  DemoServer demo;
  std::filesystem::create_directories(dir / "requests");
  WriteFile(dir / "requests" / "local.env.yaml",
            "port: " + std::to_string(demo.port()) +
                "\npath: /RPC2\nleft: 40\nsecret: {secret: demo-key}\n");
  WriteFile(dir / "requests" / "other.env.yml", "port: 1\n");
  WriteFile(dir / "requests" / "scenario.yaml", "not an environment\n");
  TMainForm& f = Start();
  RequestOf(f).SetDirectory(Q((dir / "requests").string()));
  auto* box = Find<QComboBox>(f, "EnvironmentBox");
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->itemText(1), "local");
  EXPECT_EQ(box->itemText(2), "other");
  ChooseItem(f, "EnvironmentBox", 1);
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText("{{port}}");
  Find<QLineEdit>(f, "uri")->setText("{{ path }}");
  desktop.secrets["demo-key"] = "s3";
  RequestOf(f).SetRequestText(
      CallText("demo.add",
               "<param><value><int>{{left}}</int></value></param><param><value><int>2</int>"
               "</value></param>"));
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_NE(Find<TTextView>(f, "Response")->toPlainText().indexOf("<int>42</int>"), -1);
  // The request text keeps the reference; what was sent had the value.
  EXPECT_NE(RequestOf(f).RequestText().find("{{left}}"), std::string::npos);
  EXPECT_NE(LogText().find("<int>40</int>"), std::string::npos);

  // A secret from the desktop's store, in the text.
  RequestOf(f).SetRequestText(CallText("demo.echo", "<param><value>{{secret}}</value></param>"));
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  EXPECT_NE(Find<TTextView>(f, "Response")->toPlainText().indexOf("s3"), -1);
  // Where the exchange is kept, the secret stands as its name: the log, the Wire view and the
  // history.
  EXPECT_EQ(LogText().find("s3"), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("<value>{{secret}}</value>"), std::string::npos) << LogText();
  const QString wire = Find<QPlainTextEdit>(f, "ResponseWire")->toPlainText();
  EXPECT_EQ(wire.indexOf("s3"), -1) << Str(wire);
  EXPECT_NE(wire.indexOf("{{secret}}"), -1) << Str(wire);
  Find<THistoryPage>(f, "tabHistory")->Flush();
  THistoryStore store(files.history);
  const std::optional<THistoryEntry> kept = store.Get(store.List().front().id);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->request.find("s3"), std::string::npos) << kept->request;
  EXPECT_EQ(kept->reply.find("s3"), std::string::npos) << kept->reply;
  // The copy commands take the environment's values, but not its secrets: they stay {{name}}.
  Find<QAction>(f, "CopyAsCurl")->trigger();
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_NE(copied.indexOf("127.0.0.1:" + QString::number(demo.port()) + "/RPC2"), -1)
      << Str(copied);
  EXPECT_NE(copied.indexOf("{{secret}}"), -1) << Str(copied);
  EXPECT_EQ(copied.indexOf("s3"), -1) << Str(copied);

  // A name the environment does not define: said, nothing sent.
  const std::string log_before = LogText();
  RequestOf(f).SetRequestText(CallText("demo.echo", "<param><value>{{nobody}}</value></param>"));
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  EXPECT_EQ(desktop.Errors(),
            QStringList{"The variable \"nobody\" in the request text is not defined."});
  EXPECT_EQ(LogText(), log_before);
  desktop.boxes.clear();

  // No environment: the text goes as it is, braces and all.
  ChooseItem(f, "EnvironmentBox", 0);
  Find<QLineEdit>(f, "port")->setText(QString::number(demo.port()));
  Find<QLineEdit>(f, "uri")->setText("/RPC2");
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_NE(Find<TTextView>(f, "Response")->toPlainText().indexOf("{{nobody}}"), -1);

  // The choice is kept, and so is a port field that names a variable.
  ChooseItem(f, "EnvironmentBox", 1);
  Find<QLineEdit>(f, "port")->setText("{{port}}");
  Exit();
  EXPECT_EQ(TIniFile(files.settings).ReadString("Connection", "port", ""), "{{port}}");
  Start();
  EXPECT_EQ(Find<QComboBox>(*form, "EnvironmentBox")->currentText(), "local");
  EXPECT_EQ(Find<QLineEdit>(*form, "port")->text(), "{{port}}");
}

// An environment file made or removed in the folder shown is listed, or no longer, at once;
// the choice stays while its file is there.
TEST_F(WindowTest, EnvironmentFilesComeAndGoWhileTheFolderIsShown) {
  const std::filesystem::path folder = dir / "requests";
  std::filesystem::create_directories(folder);
  WriteFile(folder / "local.env.yaml", "port: 1\n");
  TMainForm& f = Start();
  RequestOf(f).SetDirectory(Q(folder.string()));
  auto* box = Find<QComboBox>(f, "EnvironmentBox");
  ChooseItem(f, "EnvironmentBox", 1);
  auto entries = [box] {
    QStringList e;
    for (int i = 0; i < box->count(); ++i) e << box->itemText(i);
    return e;
  };
  const struct {
    std::function<void()> change;
    QStringList listed;
    const char* chosen;
  } steps[] = {
      {[&] { WriteFile(folder / "staging.env.yaml", "port: 2\n"); },
       {"No environment", "local", "staging"},
       "local"},
      {[&] { WriteFile(folder / "a-first.env.yml", "port: 3\n"); },
       {"No environment", "a-first", "local", "staging"},
       "local"},
      {[&] { std::filesystem::remove(folder / "staging.env.yaml"); },
       {"No environment", "a-first", "local"},
       "local"},
      {[&] { std::filesystem::remove(folder / "local.env.yaml"); },
       {"No environment", "a-first"},
       "No environment"},
  };
  for (const auto& step : steps) {
    step.change();
    EXPECT_TRUE(WaitUntil([&] { return entries() == step.listed; }))
        << Str(entries().join(", ")) << " for " << Str(step.listed.join(", "));
    EXPECT_EQ(Str(box->currentText()), step.chosen);
  }
}

}  // namespace
}  // namespace brevandt::test

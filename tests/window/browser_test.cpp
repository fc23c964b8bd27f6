// The request file browser, the File menu's open command and the Help menu, through the
// real window.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "support/find_control.h"
#include "support/loopback_server.h"
#include "support/peers.h"
#include "support/process.h"
#include "version/version_info.h"
#include "window/pages/params_editor.h"
#include "window/widgets/textview.h"
#include "window/window_fixture.h"

namespace brevandt::test {
namespace {

QStringList Files(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

const std::string kListMethods =
    "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n  <methodName>system.listMethods</methodName>\r\n"
    "</methodCall>\r\n";

class BrowserTest : public WindowTest {
 protected:
  BrowserTest() {
    std::filesystem::create_directory(dir / "requests");
    WriteFile(dir / "requests" / "list.xml", kListMethods);
    WriteFile(dir / "requests" / "empty-name.xml",
              "<methodCall>\n<methodName></methodName>\n</methodCall>\n");
    WriteFile(dir / "requests" / "reply.xml",
              "<methodResponse>\n<methodName>x</methodName>\n</methodResponse>\n");
    WriteFile(dir / "requests" / "blank.xml", "");
    WriteFile(dir / "requests" / "notes.txt", "not xml");
    WriteFile(dir / "requests" / "README", "no dot in the name");
    std::filesystem::create_directory(dir / "requests" / "sub");
    WriteFile(files.settings, "[default]\nDirectoryListBox=" + (dir / "requests").string() + "\n");
  }

  // Selects a file by name, as a click does.
  void Select(const QString& name) {
    QList<QListWidgetItem*> found =
        Find<QListWidget>(*form, "FileListBox")->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << Str(name);
    Find<QListWidget>(*form, "FileListBox")->setCurrentItem(found[0]);
  }
};

TEST_F(BrowserTest, ClickShowsTheRequestInDisplayFormWithItsMethodName) {
  TMainForm& f = Start();
  EXPECT_EQ(RequestOf(f).Directory(), QString::fromStdString((dir / "requests").string()));
  EXPECT_EQ(Files(Find<QListWidget>(f, "FileListBox")),
            (QStringList{"blank.xml", "empty-name.xml", "list.xml", "reply.xml"}));
  Select("list.xml");
  EXPECT_EQ(Find<QPlainTextEdit>(f, "Request")->toPlainText(),
            "<?xml version=\"1.0\"?>  <methodCall>    <methodName>system.listMethods</methodName>  "
            "</methodCall>  ");
  EXPECT_EQ(Find<QLabel>(f, "RequestInfoLabel")->text(), "system.listMethods");
  Find<QCheckBox>(f, "RemoveXMLWhiteSpace")->setChecked(true);
  Select("reply.xml");
  EXPECT_EQ(Find<QLabel>(f, "RequestInfoLabel")->text(), "x");
  Select("list.xml");
  EXPECT_EQ(Find<QPlainTextEdit>(f, "Request")->toPlainText(),
            "<?xml version=\"1.0\"?> <methodCall> <methodName>system.listMethods</methodName> "
            "</methodCall> ");
  Select("empty-name.xml");
  EXPECT_EQ(Find<QLabel>(f, "RequestInfoLabel")->text(), "");
  Select("blank.xml");
  EXPECT_EQ(Find<QPlainTextEdit>(f, "Request")->toPlainText(), "");
  EXPECT_FALSE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(BrowserTest, DoubleClickRunsOnlyProperRequests) {
  PythonPeer peer;
  TMainForm& f = Start();
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText(QString::number(peer.port()));
  Find<QLineEdit>(f, "uri")->setText("/RPC2");
  for (const char* improper : {"empty-name.xml", "reply.xml", "blank.xml"}) {
    Select(improper);
    RequestOf(f).FileListBoxDblClick();
    WaitIdle();
    WaitIdle();
  }
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "");
  EXPECT_EQ(LogText(), "");  // nothing was executed
  Select("list.xml");
  RequestOf(f).FileListBoxDblClick();
  WaitIdle();
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_TRUE(Find<TTextView>(f, "Response")
                  ->toPlainText()
                  .contains("<string>system.listMethods</string>"));
  EXPECT_EQ(Find<QTabWidget>(f, "Pages")->currentWidget(), Find<QWidget>(f, "tabResponse"));
  EXPECT_EQ(desktop.busy_calls.size(), 2u);  // executed once
}

// Focus alone loads nothing; loading a file is one edit that Ctrl+Z takes back; Ctrl+S saves
// the text being edited to the file it came from, and the first save of a new text asks.
TEST_F(BrowserTest, FocusLoadsNothingALoadIsUndoneAndSaveKeepsTheEdit) {
  TMainForm& f = Start();
  auto* request = Find<QPlainTextEdit>(f, "Request");
  auto* list = Find<QListWidget>(f, "FileListBox");
  Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, "tabRequest"));
  request->setFocus();
  QTest::keyClicks(request, "typed");
  const QString written = request->toPlainText();
  list->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(list->hasFocus());
  EXPECT_EQ(list->currentItem(), nullptr);
  EXPECT_EQ(request->toPlainText(), written);

  Select("list.xml");
  ASSERT_NE(request->toPlainText(), written);
  request->setFocus();
  QTest::keyClick(request, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(request->toPlainText(), written);
  QTest::keyClick(request, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_TRUE(request->toPlainText().contains("system.listMethods"));

  QTest::keyClick(request, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(request, "<!-- edited -->");
  QTest::keyClick(request, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(desktop.save_dialogs.isEmpty());  // it came from a file
  EXPECT_EQ(ReadFile(dir / "requests" / "list.xml"), RequestOf(f).RequestText());
  EXPECT_NE(ReadFile(dir / "requests" / "list.xml").find("<!-- edited -->"), std::string::npos);

  RequestOf(f).SetRequestText("<methodCall><methodName>new</methodName></methodCall>");
  Find<QAction>(f, "SaveRequestFileAs")->trigger();  // cancelled: nothing written
  desktop.save_answers.push_back(QString::fromStdString((dir / "requests" / "new.xml").string()));
  Find<QAction>(f, "SaveRequestFileAs")->trigger();
  EXPECT_EQ(desktop.save_dialogs.size(), 2);
  EXPECT_EQ(ReadFile(dir / "requests" / "new.xml"), RequestOf(f).RequestText());
  EXPECT_TRUE(Files(list).contains("new.xml"));
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
}

// Saving never rewrites a file's layout or line ends unasked: a file merely selected (shown
// packed) is written over only when the user says so, and an edited file keeps its LF lines.
TEST_F(BrowserTest, SaveAsksBeforeWritingAnUneditedFileAndKeepsItsLineEnds) {
  const std::string lf_call =
      "<?xml version=\"1.0\"?>\n<methodCall>\n  <methodName>demo.echo</methodName>\n  <params>\n"
      "    <param><value><int>1</int></value></param>\n  </params>\n</methodCall>\n";
  WriteFile(dir / "requests" / "lf.xml", lf_call);
  TMainForm& f = Start();
  Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, "tabRequest"));
  Select("lf.xml");
  auto* request = Find<QPlainTextEdit>(f, "Request");
  request->setFocus();
  QTest::keyClick(request, Qt::Key_S, Qt::ControlModifier);  // answered No
  ASSERT_EQ(desktop.questions.size(), 1u);
  EXPECT_TRUE(desktop.questions[0].text.contains("has not been edited"))
      << Str(desktop.questions[0].text);
  EXPECT_EQ(ReadFile(dir / "requests" / "lf.xml"), lf_call);

  // An edit in the parameters table: the text and the file change, the LF lines stay.
  RequestOf(f).SetRequestText(lf_call);
  Find<QPushButton>(f, "ParamsBtn")->click();
  auto* table = Find<TParamsEditor>(f, "ParamsEditor");
  ASSERT_TRUE(WaitUntil([&] { return !table->Pending() && table->Table()->rowCount() == 1; }));
  table->Table()->item(0, TParamsEditor::kValue)->setText("2");
  request->setFocus();
  QTest::keyClick(request, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(desktop.questions.size(), 1u);  // edited: no question
  const std::string saved = ReadFile(dir / "requests" / "lf.xml");
  EXPECT_NE(saved.find("<int>2</int>"), std::string::npos) << saved;
  EXPECT_EQ(saved.find('\r'), std::string::npos) << saved;
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
}

TEST_F(BrowserTest, FilterEntries) {
  TMainForm& f = Start();
  EXPECT_EQ(Find<QComboBox>(f, "FilterComboBox")->count(), 2);
  EXPECT_EQ(Find<QComboBox>(f, "FilterComboBox")->itemText(0), "XML-RPC Request file(*.xml)");
  EXPECT_EQ(Find<QComboBox>(f, "FilterComboBox")->itemText(1), "All files(*.*)");
  ChooseItem(f, "FilterComboBox", 1);
  EXPECT_EQ(RequestOf(f).FileMask(), "*.*");
  EXPECT_EQ(
      Files(Find<QListWidget>(f, "FileListBox")),
      (QStringList{"blank.xml", "empty-name.xml", "list.xml", "notes.txt", "README", "reply.xml"}));
  ChooseItem(f, "FilterComboBox", 0);
  EXPECT_EQ(Files(Find<QListWidget>(f, "FileListBox")).size(), 4);
}

// A desktop that opens items with one click.
class SingleClickStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_ItemView_ActivateItemOnSingleClick) return 1;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

TEST_F(BrowserTest, OnlyADoubleClickOrEnterExecutesAFile) {
  TMainForm& f = Start();
  // Left to the program's end: the list may use its style until it goes.
  static QStyle* const single_click = new SingleClickStyle;
  Find<QListWidget>(f, "FileListBox")->setStyle(single_click);
  Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, "tabRequest"));
  QApplication::processEvents();
  QList<QListWidgetItem*> found =
      Find<QListWidget>(f, "FileListBox")->findItems("list.xml", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  const QPoint at = Find<QListWidget>(f, "FileListBox")->visualItemRect(found[0]).center();
  // Without a host, an execution shows "Host name is required." after logging the request.
  QTest::mouseClick(Find<QListWidget>(f, "FileListBox")->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(Find<QLabel>(f, "RequestInfoLabel")->text(),
            "system.listMethods");  // selected and shown
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(LogText(), "");
  QTest::keyClick(Find<QListWidget>(f, "FileListBox"), Qt::Key_Return);
  EXPECT_EQ(desktop.Errors(), QStringList{"Host name is required."});
  QTest::mouseDClick(Find<QListWidget>(f, "FileListBox")->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(desktop.Errors().size(), 2);
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(BrowserTest, FilesAndFoldersThatCannotBeRead) {
  TMainForm& f = Start();
  Select("list.xml");
  const QString before = Find<QPlainTextEdit>(f, "Request")->toPlainText();
  std::filesystem::remove(dir / "requests" / "reply.xml");
  Select("reply.xml");
  ASSERT_EQ(desktop.Errors().size(), 1);
  EXPECT_TRUE(desktop.Errors()[0].contains("reply.xml"));
  EXPECT_EQ(Find<QPlainTextEdit>(f, "Request")->toPlainText(), before);
  EXPECT_EQ(Find<QLabel>(f, "RequestInfoLabel")->text(), "system.listMethods");

  desktop.boxes.clear();
  std::filesystem::remove(dir / "requests" / "sub");
  f.Guard([&] {
    RequestOf(f).SetDirectory(QString::fromStdString((dir / "requests" / "sub").string()));
  });
  EXPECT_EQ(desktop.Errors().size(), 1);
  EXPECT_EQ(RequestOf(f).Directory(), QString::fromStdString((dir / "requests").string()));
  f.Guard([&] {
    RequestOf(f).SetDirectory(QString::fromStdString((dir / "requests").string()) + "/..");
  });
  EXPECT_EQ(RequestOf(f).Directory(), QString::fromStdString(dir.path().string()));
  EXPECT_TRUE(Find<QComboBox>(f, "DriveComboBox")->count() >= 1);
  EXPECT_GE(Find<QComboBox>(f, "DriveComboBox")->currentIndex(), 0);
}

TEST_F(BrowserTest, OpenRequestFileKeepsTheTextAsItIs) {
  TMainForm& f = Start();
  Find<QLabel>(f, "RequestInfoLabel")->setText("label");
  desktop.answers.push_back(QString::fromStdString((dir / "requests" / "list.xml").string()));
  Find<QAction>(f, "OpenRequestFile")->trigger();
  EXPECT_EQ(RequestOf(f).RequestText(), kListMethods);
  EXPECT_EQ(Find<QTabWidget>(f, "Pages")->currentWidget(), Find<QWidget>(f, "tabRequest"));
  EXPECT_EQ(Find<QLabel>(f, "RequestInfoLabel")->text(), "label");
  EXPECT_EQ(desktop.dialogs.back(), "XML-RPC Rrequest File(*.xml)|*.xml|All Files|*.* / xml");
  RequestOf(f).SetRequestText("x");
  Find<QToolButton>(f, "OpenReqestFileBtn")->click();  // cancelled
  EXPECT_EQ(RequestOf(f).RequestText(), "x");
}

TEST_F(WindowTest, HelpLinksOpenTheirCurrentTarget) {
  TMainForm& f = Start();
  Find<QAction>(f, "ActionHelp")->trigger();
  EXPECT_EQ(desktop.opened.back(), QString::fromStdString(files.app_dir + "manual/index.html"));
  for (QAction* a : {Find<QAction>(f, "ActionXMLRPCSpec"), Find<QAction>(f, "ActionXMLRPCHowTo"),
                     Find<QAction>(f, "ActionXMLRPCHowToJapan"),
                     Find<QAction>(f, "ActionXMLRPCIntro"), Find<QAction>(f, "ActionOrvane")}) {
    a->trigger();
    EXPECT_EQ(desktop.opened.back(), a->statusTip());
    EXPECT_TRUE(a->statusTip().startsWith("http")) << Str(a->objectName());
    a->setStatusTip("http://changed.example/" + a->objectName());
    a->trigger();
    EXPECT_EQ(desktop.opened.back(), "http://changed.example/" + a->objectName());
  }
  EXPECT_TRUE(Find<QAction>(f, "ActionOrvane")->text().endsWith(" XML-RPC"));
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(WindowTest, AboutBox) {
  TMainForm& f = Start();
  Find<QAction>(f, "ActionAbout")->trigger();
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_FALSE(desktop.boxes[0].error);
  EXPECT_EQ(desktop.boxes[0].caption, "Brevandt XML-RPC Client ver.1.10");
  const QStringList lines = desktop.boxes[0].text.split("\r\n");
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "Brevandt XML-RPC Client ver.1.10 build:1.1.0.181");
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(lines[2].startsWith("compiled ")) << Str(lines[2]);
  EXPECT_GT(lines[2].size(), 12);
}

}  // namespace
}  // namespace brevandt::test

namespace brevandt::test {
namespace {

// A first run beside the program: the browser starts in the sample requests, and a
// double-click runs one against the demo server.
TEST_F(WindowTest, FirstRunSamplesAgainstTheDemoServer) {
  DemoServer demo;
  const std::string port = std::to_string(demo.port());
  const std::string bin = BinPath("brevandt-xmlrpc");
  files.app_dir = bin.substr(0, bin.rfind('/') + 1);
  files.samples = files.app_dir + "samples";
  TMainForm& f = Start();
  EXPECT_EQ(RequestOf(f).Directory().toStdString(), files.app_dir + "samples");
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText(QString::fromStdString(port));
  Find<QLineEdit>(f, "uri")->setText("/RPC2");
  QList<QListWidgetItem*> add =
      Find<QListWidget>(f, "FileListBox")->findItems("demo.add.xml", Qt::MatchExactly);
  ASSERT_EQ(add.size(), 1);
  Find<QListWidget>(f, "FileListBox")->setCurrentItem(add[0]);
  EXPECT_EQ(Find<QLabel>(f, "RequestInfoLabel")->text(), "demo.add");
  RequestOf(f).FileListBoxDblClick();
  WaitIdle();
  EXPECT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
  EXPECT_TRUE(Find<TTextView>(f, "Response")->toPlainText().contains("<int>5</int>"))
      << Find<TTextView>(f, "Response")->toPlainText().toStdString();
  QList<QListWidgetItem*> improper =
      Find<QListWidget>(f, "FileListBox")->findItems("not-a-request.xml", Qt::MatchExactly);
  ASSERT_EQ(improper.size(), 1);
  Find<QListWidget>(f, "FileListBox")->setCurrentItem(improper[0]);
  Find<TTextView>(f, "Response")->clear();
  RequestOf(f).FileListBoxDblClick();
  WaitIdle();
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "");
}

}  // namespace
}  // namespace brevandt::test

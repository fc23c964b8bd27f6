// Start-up, settings, request execution and the activity log, through the real window.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <tuple>

#include "support/find_control.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "util/inifile.h"
#include "window/widgets/request_editor.h"
#include "window/widgets/textview.h"
#include "window/window_fixture.h"

namespace brevandt::test {
namespace {

// Drives the main window through its named controls and compares what it shows, logs, reports in
// boxes and writes to its settings file. A test prepares files where needed, calls Start, sets
// controls and often clicks Execute against a Python peer or a scripted loopback server; settings
// tests then call Exit and read the file or Start again. The fixture's files and desktop outlive a
// restart, so a second Start reads what the first Exit wrote, and boxes and beeps add up until
// cleared. PointAt fills the connection fields and needs a started window.
class MainFormTest : public WindowTest {
 protected:
  // Dereferences form, so call it only after Start. Both overloads use the same host and path;
  // just the port differs, taken from the running server.
  void PointAt(const PythonPeer& peer) {
    Find<QLineEdit>(*form, "host")->setText("127.0.0.1");
    Find<QLineEdit>(*form, "port")->setText(QString::number(peer.port()));
    Find<QLineEdit>(*form, "uri")->setText("/RPC2");
  }
  void PointAt(const LoopbackServer& server) {
    Find<QLineEdit>(*form, "host")->setText("127.0.0.1");
    Find<QLineEdit>(*form, "port")->setText(QString::number(server.Port()));
    Find<QLineEdit>(*form, "uri")->setText("/RPC2");
  }
};

TEST_F(MainFormTest, FirstRunWithoutSettings) {
  TMainForm& f = Start();
  EXPECT_EQ(f.windowTitle(), "Brevandt XML-RPC Client ver.1.10");
  EXPECT_EQ(f.AppTitleText(), "Brevandt XML-RPC Client ver.1.10");
  EXPECT_EQ(Find<QLineEdit>(f, "host")->text(), "");
  EXPECT_EQ(Find<QLineEdit>(f, "uri")->text(), "");
  EXPECT_EQ(Find<QLineEdit>(f, "port")->text(), "80");
  EXPECT_EQ(Find<QLineEdit>(f, "ProxyHost")->text(), "");
  EXPECT_EQ(Find<QLineEdit>(f, "ProxyPort")->text(), "8080");
  EXPECT_EQ(f.pos(), QPoint(0, 0));
  // The family is the name the window asks for, not the font Qt finds for it, so it holds even
  // though the font list further down selects nothing.
  EXPECT_EQ(f.WindowFont().family(), "Microsoft Sans Serif");
  EXPECT_EQ(f.WindowFont().pointSize(), 9);
  EXPECT_EQ(Find<QComboBox>(f, "FontSize")->currentText(), "9");
  EXPECT_TRUE(Find<QCheckBox>(f, "chkBeep")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(f, "UTF8ToWideConversion")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(f, "RemoveXMLWhiteSpace")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(f, "ClearMethodNameListByHostChange")->isChecked());
  EXPECT_EQ(SettingsOf(f).DefaultActionIndex(), 0);
  EXPECT_EQ(Find<QTabWidget>(f, "PagesRoot")->currentWidget(), Find<QWidget>(f, "tabXMLRPC"));
  EXPECT_EQ(Find<QTabWidget>(f, "Pages")->currentWidget(), Find<QWidget>(f, "tabSystem"));
  EXPECT_FALSE(Find<QGroupBox>(f, "Introspects")->isEnabled());
  EXPECT_EQ(Find<QLabel>(f, "RequestInfoLabel")->text(), "");
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "");
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(), "");
  // The template, nine lines each ending in CR LF, with Execute off until the first edit.
  EXPECT_EQ(RequestOf(f).RequestText(), kRequestTemplate);
  EXPECT_FALSE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
  // The font list: installed families and "Default", sorted without regard to case.
  QStringList fonts;
  for (int i = 0; i < Find<QComboBox>(f, "FontNameList")->count(); ++i)
    fonts << Find<QComboBox>(f, "FontNameList")->itemText(i);
  EXPECT_TRUE(fonts.contains("Default"));
  // Windows marks the vertical variant of a font with a leading '@'; such names must not get into
  // the list.
  for (const QString& name : fonts) EXPECT_FALSE(name.startsWith('@'));
  // Comparing neighbours is enough to prove the order of the whole list, and LE lets names that
  // differ only in case stand side by side.
  for (int i = 1; i < fonts.size(); ++i)
    EXPECT_LE(fonts[i - 1].compare(fonts[i], Qt::CaseInsensitive), 0);
  // The design font is not installed here: nothing is selected.
  EXPECT_EQ(Find<QComboBox>(f, "FontNameList")->currentIndex(), -1);
  EXPECT_EQ(Find<QAction>(f, "ActionHelp")->statusTip(),
            QString::fromStdString(files.app_dir + "manual/index.html"));
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_FALSE(std::filesystem::exists(files.settings));  // nothing read creates it
}

// Once the window has settled (the request text has been checked), Execute still waits for
// the first edit, Ctrl+Enter sends nothing, and the status bar's three panels are empty.
TEST_F(MainFormTest, AtStartExecuteWaitsForTheFirstEditAndTheStatusBarIsEmpty) {
  TMainForm& f = Start();
  // The spy has to be connected before the event loop runs, or the signal could pass unseen. wait
  // runs the loop and returns false if no signal arrives within 5000 ms.
  QSignalSpy checked(Find<TRequestEditorHelp>(f, "RequestEditorHelp"),
                     &TRequestEditorHelp::NoProblem);
  ASSERT_TRUE(checked.wait(5000));
  EXPECT_FALSE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
  // A shortcut reaches the window only while it is active. Without this wait the key press might
  // go nowhere, and the empty log would prove nothing.
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  QTest::keyClick(&f, Qt::Key_Return, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(desktop.boxes.empty());
  // isVisibleTo asks whether the panel would show if the request page did. isVisible would be
  // false in any case, because another page is in front.
  EXPECT_FALSE(Find<QLabel>(f, "RequestProblemPanel")->isVisibleTo(&RequestOf(f)));
  // Nor does the parameters editor call the template wrong: it says what it waits for.
  Find<QTabWidget>(f, "Pages")->setCurrentWidget(&RequestOf(f));
  Find<QPushButton>(f, "ParamsBtn")->click();
  QApplication::processEvents();
  auto* params = Find<QLabel>(f, "ParamsMessage");
  EXPECT_TRUE(params->text().startsWith("Write a call")) << Str(params->text());
  EXPECT_TRUE(params->styleSheet().isEmpty()) << Str(params->styleSheet());
  Find<QPushButton>(f, "ParamsBtn")->click();

  QList<QLabel*> panels;
  // Hidden labels are left out, since the count of three is meant for what the user sees.
  for (QLabel* l : Find<QStatusBar>(f, "StatusBar")->findChildren<QLabel*>())
    if (l->isVisibleTo(&f)) panels << l;
  ASSERT_EQ(panels.size(), 3);
  for (QLabel* l : panels) EXPECT_EQ(l->text(), "") << Str(l->objectName());
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel0")->width(), 50);
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel2")->width(), 50);
  EXPECT_GT(Find<QLabel>(f, "StatusPanel1")->width(), 200);

  // The first edit lets it run (with no host: the request is logged, then refused).
  Find<QPlainTextEdit>(f, "Request")->appendPlainText(" ");
  // The added blank leaves the call the same and still enables Execute: what counts is that the
  // text was edited, not what was typed.
  EXPECT_TRUE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
  QTest::keyClick(&f, Qt::Key_Return, Qt::ControlModifier);
  // The whole list is compared, so one key press must give exactly one error. The single log line
  // shows the order of work: the request is logged first, then the host is checked.
  EXPECT_EQ(desktop.Errors(), QStringList{"Host name is required."});
  EXPECT_EQ(LogLines().size(), 1u);
}

// An untouched first run writes the settings file key by key in the write order: each key at
// the end of its section, each section where its first key is written; nothing else.
TEST_F(MainFormTest, AnUntouchedFirstRunWritesTheSettingsInTheirOrder) {
  // Asked before Exit, while there is a window to answer. The folder depends on the machine, so it
  // cannot be a literal in the text below.
  const QString folder = RequestOf(Start()).Directory();
  Exit();
  // The whole text is compared, so an extra key such as ConnectTimeout, a missing line or another
  // order fails. Check boxes are written as 1 or 0, in the state a first run shows them.
  EXPECT_EQ(ReadFile(files.settings), "[default]\nDirectoryListBox=" + Str(folder) +
                                          "\nDefaultAction=0\n"
                                          "[config]\nFontSize=9\nFontName=Microsoft Sans Serif\n"
                                          "Beep=1\nRemoveXMLWhiteSpace=0\nUTF8ToWideConversion=0\n"
                                          "ClearMethodNameListByHostChange=1\n"
                                          "[Position]\nResponseMsgHeight=80\nTop=0\nLeft=0\n"
                                          "[Proxy]\nhost=\nport=8080\n"
                                          "[Connection]\nhost=\nuri=\nport=80\n");
}

TEST_F(MainFormTest, EverySettingSurvivesExitAndStart) {
  TMainForm& f = Start();
  // The values differ from those of a first run, for example 8081 against 80 and font size 11
  // against 9, so a setting that was lost and fell back to its default is noticed.
  Find<QLineEdit>(f, "host")->setText("example.org");
  Find<QLineEdit>(f, "uri")->setText("/xmlrpc");
  Find<QLineEdit>(f, "port")->setText("8081");
  Find<QLineEdit>(f, "ProxyHost")->setText("proxy.local");
  Find<QLineEdit>(f, "ProxyPort")->setText("3128");
  Find<QCheckBox>(f, "chkBeep")->setChecked(false);
  Find<QCheckBox>(f, "UTF8ToWideConversion")->setChecked(true);
  Find<QCheckBox>(f, "RemoveXMLWhiteSpace")->setChecked(true);
  Find<QCheckBox>(f, "ClearMethodNameListByHostChange")->setChecked(false);
  Find<QRadioButton>(f, "DefaultAction2")->click();
  ChooseItem(f, "FontSize", Find<QComboBox>(f, "FontSize")->findText("11"));
  ChooseItem(f, "FontNameList", Find<QComboBox>(f, "FontNameList")->findText("Default"));
  Find<QLineEdit>(f, "ConnectTimeout")->setText("5");
  Find<QLineEdit>(f, "ReadTimeout")->setText("7");
  // The splitter has its real geometry only once its page is shown and laid out, hence the page
  // change and processEvents before setSizes.
  Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, "tabResponse"));
  QApplication::processEvents();
  Find<QSplitter>(f, "Splitter1")->setSizes({120, 200});
  f.move(30, 40);
  QApplication::processEvents();
  // setSizes shares out the room there is in proportion, so the result need not be one of the
  // numbers given. The height is therefore measured here and expected again after the restart.
  const int msg_height = Find<QPlainTextEdit>(f, "ResponseMsg")->height();
  const QString folder = RequestOf(f).Directory();
  Exit();
  // ASSERT, because a failed save would make the checks on the second window fail in a row for one
  // and the same reason.
  ASSERT_TRUE(desktop.boxes.empty());

  TMainForm& g = Start();
  EXPECT_EQ(Find<QLineEdit>(g, "host")->text(), "example.org");
  EXPECT_EQ(Find<QLineEdit>(g, "uri")->text(), "/xmlrpc");
  EXPECT_EQ(Find<QLineEdit>(g, "port")->text(), "8081");
  EXPECT_EQ(Find<QLineEdit>(g, "ProxyHost")->text(), "proxy.local");
  EXPECT_EQ(Find<QLineEdit>(g, "ProxyPort")->text(), "3128");
  EXPECT_FALSE(Find<QCheckBox>(g, "chkBeep")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(g, "UTF8ToWideConversion")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(g, "RemoveXMLWhiteSpace")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(g, "ClearMethodNameListByHostChange")->isChecked());
  EXPECT_EQ(SettingsOf(g).DefaultActionIndex(), 2);
  EXPECT_EQ(g.WindowFont().pointSize(), 11);
  EXPECT_EQ(Find<QComboBox>(g, "FontSize")->currentText(), "11");
  EXPECT_EQ(g.WindowFont().family(), "Default");
  EXPECT_EQ(Find<QComboBox>(g, "FontNameList")->currentText(), "Default");
  EXPECT_EQ(Find<QLineEdit>(g, "ConnectTimeout")->text(), "5");
  EXPECT_EQ(Find<QLineEdit>(g, "ReadTimeout")->text(), "7");
  // The page has to be in front and laid out again before its height can be compared with the one
  // measured in the first window.
  Find<QTabWidget>(g, "Pages")->setCurrentWidget(Find<QWidget>(g, "tabResponse"));
  QApplication::processEvents();
  EXPECT_EQ(Find<QPlainTextEdit>(g, "ResponseMsg")->height(), msg_height);
  EXPECT_EQ(g.pos(), QPoint(30, 40));
  EXPECT_EQ(RequestOf(g).Directory(), folder);
}

TEST_F(MainFormTest, SettingsFileRules) {
  // Section and key names are spelled here in another case than the window writes them ([Config],
  // beep, HOST), so finding the values shows that the lookup ignores case.
  WriteFile(files.settings,
            "[Config]\nbeep=0\nFontSize=20\n[CONNECTION]\nPort=0x1F90\nHOST= ' h ' \n"
            "[proxy]\nport=abc\n[default]\nDirectoryListBox=/no/such/folder\nDefaultAction=7\n");
  TMainForm& f = Start();
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_FALSE(Find<QCheckBox>(f, "chkBeep")->isChecked());
  // 20 is held to 12, the top of the range; the 5 tried at the end of this test comes back as 9.
  EXPECT_EQ(f.WindowFont().pointSize(), 12);
  EXPECT_EQ(Find<QComboBox>(f, "FontSize")->currentText(), "12");
  // 0x1F90 is read as hexadecimal: 4096 + 15 * 256 + 9 * 16 = 8080. The proxy port below shows the
  // same number for another reason, as its default.
  EXPECT_EQ(Find<QLineEdit>(f, "port")->text(), "8080");
  // Blanks outside the quotes are dropped and then the quotes themselves, so the inner blanks stay
  // and the host is three characters long.
  EXPECT_EQ(Find<QLineEdit>(f, "host")->text(), " h ");
  EXPECT_EQ(Find<QLineEdit>(f, "ProxyPort")->text(), "8080");  // "abc" does not convert
  EXPECT_EQ(SettingsOf(f).DefaultActionIndex(), -1);           // no such entry: none selected
  // The two ports are saved by different rules. ProxyPort is written as typed, so abc reaches the
  // file, while port is written as 80 when its text, here x, is no number.
  Find<QLineEdit>(f, "ProxyPort")->setText("abc");
  Find<QLineEdit>(f, "port")->setText("x");
  Exit();
  const std::string ini = ReadFile(files.settings);
  // The value is written under the window's own spelling, and the old beep line must be gone, so
  // that the key does not stand in the file twice.
  EXPECT_NE(ini.find("Beep=0"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("beep=0"), std::string::npos) << ini;
  TIniFile saved(files.settings);
  EXPECT_EQ(saved.ReadString("Proxy", "port", ""), "abc");
  EXPECT_EQ(saved.ReadString("Connection", "port", ""), "80");

  // Replaces the whole file, so the values saved above play no part in this second start.
  WriteFile(files.settings, "[config]\nFontSize=5\n[Position]\nResponseMsgHeight=123\n");
  EXPECT_EQ(Start().WindowFont().pointSize(), 9);
  Exit();  // the Response page was never shown: its split stays as it was
  EXPECT_EQ(TIniFile(files.settings).ReadInteger("Position", "ResponseMsgHeight", 0), 123);
}

// An untouched start and exit writes each key from its control: a value the control
// converted or held to its range when it was read is written as the control took it; the
// window's edges, which start-up may have moved onto a screen, as read; and the window's size
// never.
TEST_F(MainFormTest, AnUntouchedExitWritesEachKeyByItsRule) {
  // Each value tries one rule: 20 is out of range, abc and yes are no numbers, 0x1 is hexadecimal,
  // the quotes are to be stripped, and the position lies far off a usual screen.
  WriteFile(files.settings,
            "[config]\nFontSize=20\nBeep=abc\nRemoveXMLWhiteSpace=yes\nUTF8ToWideConversion=0x1\n"
            "[Connection]\nport=0x1F90\nhost= 'h' \n[Proxy]\nport=abc\n"
            "[Position]\nTop=-5000\nLeft=99999\nResponseMsgHeight=0\nWidth=900\nHeight=700\n"
            "[default]\nDefaultAction=7\n");
  TMainForm& f = Start();
  EXPECT_EQ(f.size(), QSize(410, 500));  // a stored size is not the window's
  Exit();
  TIniFile kept(files.settings);
  // Beep=abc and RemoveXMLWhiteSpace=yes do not convert, so the boxes take their defaults, on and
  // off, and are written as 1 and 0. DefaultAction=7 selects nothing and becomes -1, and a height
  // of 0 becomes 1. Top and Left come back as read, wherever the window really stood. The fallback
  // "?" tells a key that is absent from one that is empty.
  for (const auto& [section, key, value] :
       std::vector<std::tuple<const char*, const char*, const char*>>{
           {"config", "FontSize", "12"},
           {"config", "Beep", "1"},
           {"config", "RemoveXMLWhiteSpace", "0"},
           {"config", "UTF8ToWideConversion", "1"},
           {"Connection", "port", "8080"},
           {"Connection", "host", "h"},
           {"Proxy", "port", "8080"},
           {"Position", "Top", "-5000"},
           {"Position", "Left", "99999"},
           {"Position", "ResponseMsgHeight", "1"},
           {"default", "DefaultAction", "-1"},
           // Untouched keys the file never had stay out of it.
           {"Connection", "ConnectTimeout", "?"},
           {"Links", "XMLRPCSpec", "?"}})
    EXPECT_EQ(kept.ReadString(section, key, "?"), value) << section << " " << key;
  // Keys of the window's size are left as the file had them: the window never writes them.
  EXPECT_EQ(kept.ReadString("Position", "Width", "?"), "900");

  // The user's last choice is what is written, also where it equals what start-up made of
  // the file's value.
  WriteFile(files.settings, "[config]\nFontSize=20\n");
  TMainForm& g = Start();
  // The control already stands at 12, because start-up held 20 to the range. Going to 11 first
  // makes the way back to 12 a real change by the user.
  ChooseItem(g, "FontSize", Find<QComboBox>(g, "FontSize")->findText("11"));
  ChooseItem(g, "FontSize", Find<QComboBox>(g, "FontSize")->findText("12"));
  g.move(20, 30);
  Exit();
  TIniFile chosen(files.settings);
  EXPECT_EQ(chosen.ReadString("config", "FontSize", "?"), "12");
  // Once the window has been moved, its real position is written, unlike the untouched start
  // above, where the file's own numbers came back.
  EXPECT_EQ(chosen.ReadString("Position", "Left", "?"), "20");
  EXPECT_EQ(chosen.ReadString("Position", "Top", "?"), "30");
}

// The window opens at 410 by 500 and keeps that size whatever it shows: a larger font, long
// notices and a method name in the Execute row never make it grow, and its pages fit.
TEST_F(MainFormTest, TheWindowNeverResizesItself) {
  PythonPeer peer;
  TMainForm& f = Start();
  EXPECT_EQ(f.size(), QSize(410, 500));
  // Each page is brought to the front before it is measured, so that its layout is up to date. A
  // page whose minimum width exceeded that of Pages would press the window to grow.
  for (const char* page : {"tabSystem", "tabRequest", "tabResponse", "tabHistory", "tabScenario"}) {
    Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, page));
    QApplication::processEvents();
    EXPECT_LE(Find<QWidget>(f, page)->minimumSizeHint().width(), Find<QWidget>(f, "Pages")->width())
        << page;
  }
  ChooseItem(f, "FontSize", Find<QComboBox>(f, "FontSize")->findText("12"));
  PointAt(peer);
  // 300 characters without a break are far wider than a 410 pixel window, so the request and the
  // echoed reply both strain the layout.
  RequestOf(f).SetRequestText(
      CallText("echo", "<param><value>" + std::string(300, 'x') + "</value></param>"));
  // Repeated because a later Execute starts from what the one before left on show. processEvents
  // lets pending layout work finish before the size is read.
  for (int i = 0; i < 3; ++i) {
    Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
    QApplication::processEvents();
    EXPECT_EQ(f.size(), QSize(410, 500));
  }
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  Exit();
  EXPECT_FALSE(TIniFile(files.settings).ValueExists("Position", "Width"));
  EXPECT_FALSE(TIniFile(files.settings).ValueExists("Position", "Height"));
}

// A settings file marked read-only in a folder that takes files is not replaced: exit says it
// cannot be written, naming it.
TEST_F(MainFormTest, AReadOnlySettingsFileIsNotReplaced) {
  WriteFile(files.settings, "[config]\nBeep=0\n");
  // By default permissions replaces all the mode bits, so no write bit is left for anyone. The
  // folder stays writable: a new file could still be moved into this one's place, and that is what
  // must not happen.
  std::filesystem::permissions(files.settings, std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
  TMainForm& f = Start();
  EXPECT_FALSE(Find<QCheckBox>(f, "chkBeep")->isChecked());
  // A changed field gives Exit something to save, so an unchanged file at the end cannot be put
  // down to there being nothing to write.
  Find<QLineEdit>(f, "host")->setText("example.org");
  Exit();
  ASSERT_EQ(desktop.Errors().size(), 1);
  // Only the start is compared, which leaves room for a reason after the path.
  EXPECT_TRUE(desktop.Errors()[0].startsWith("Cannot write the settings file \"" +
                                             QString::fromStdString(files.settings) + "\""))
      << Str(desktop.Errors()[0]);
  EXPECT_EQ(ReadFile(files.settings), "[config]\nBeep=0\n");
}

// A settings file that can be read and not written is read; at exit the settings go to the
// user's copy, and the log says where.
TEST_F(MainFormTest, AReadOnlySettingsFileIsReadAndTheUsersCopyWritten) {
  WriteFile(files.settings, "[config]\nBeep=0\n");
  // Set before Start, with only the folder made. The copy itself does not exist yet, so Beep=0 can
  // come only from the main file.
  files.settings_copy = (dir / "user" / "brevandt-xmlrpc.ini").string();
  std::filesystem::create_directory(dir / "user");
  // Replacing the file goes through a new file beside it, which cannot be made here.
  std::filesystem::create_directory(files.settings + ".tmp-" + std::to_string(::getpid()));
  TMainForm& f = Start();
  EXPECT_FALSE(Find<QCheckBox>(f, "chkBeep")->isChecked());
  Find<QLineEdit>(f, "host")->setText("example.org");
  Exit();
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_EQ(ReadFile(files.settings), "[config]\nBeep=0\n");
  TIniFile copy(files.settings_copy);
  // The default is true, so false must come from a Beep=0 carried over into the copy. It holds
  // what was read from the main file as well as the host changed here.
  EXPECT_FALSE(copy.ReadBool("config", "Beep", true));
  EXPECT_EQ(copy.ReadString("Connection", "host", ""), "example.org");
  EXPECT_NE(LogText().find("the settings are kept in " + files.settings_copy), std::string::npos)
      << LogText();
}

TEST_F(MainFormTest, ExecuteShowsAReplyAndLogsTheExchange) {
  PythonPeer peer;
  TMainForm& f = Start();
  PointAt(peer);
  RequestOf(f).SetRequestText(kAddCall);
  // Setting the text from code counts as an edit too, unlike the template that is there at the
  // start.
  ASSERT_TRUE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_EQ(Find<QTabWidget>(f, "Pages")->currentWidget(), Find<QWidget>(f, "tabResponse"));
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(),
            "<?xml version='1.0'?> <methodResponse> <params> <param> <value><int>5</int></value> "
            "</param> </params> </methodResponse> ");
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(), "");
  EXPECT_EQ(desktop.beeps, 1);
  // Busy goes on once and off once, in that order; a missing false or a second pair fails.
  EXPECT_EQ(desktop.busy_calls, (std::vector<bool>{true, false}));
  EXPECT_NE(Find<TTextView>(f, "Response")->palette().color(QPalette::Text), QColor(Qt::red));

  std::vector<std::string> log = LogLines();
  // Guards the fixed indexes below, which reach log[4]. Nothing is logged before the first
  // Execute, so the front line is its packed request.
  ASSERT_GE(log.size(), 8u);
  EXPECT_EQ(
      log.front(),
      "<?xml version=\"1.0\"?> <methodCall> <methodName>add</methodName> <params><param><value>"
      "<int>2</int></value></param><param><value><int>3</int></value></param></params> "
      "</methodCall> ");
  EXPECT_EQ(log[1], "TCP [Connecting to 127.0.0.1.]");
  EXPECT_EQ(log[2], "TCP [Connected.]");
  // Both notices count the bytes of kAddCall itself, the text as it was set, and not those of the
  // one-line form at the front of the log.
  EXPECT_EQ(log[3], "TCP Write start. [MAX " + std::to_string(kAddCall.size()) + " bytes]");
  EXPECT_EQ(log[4], "TCP Writing... " + std::to_string(kAddCall.size()) + " bytes");
  EXPECT_EQ(log.back(),
            "<?xml version='1.0'?> <methodResponse> <params> <param> <value><int>5</int></value> "
            "</param> </params> </methodResponse> ");
  for (const auto& line : log) EXPECT_EQ(line.find("end."), std::string::npos) << line;
  // The status bar keeps the last notice.
  EXPECT_TRUE(Find<QLabel>(f, "StatusPanel1")->text().startsWith("TCP "))
      << Str(Find<QLabel>(f, "StatusPanel1")->text());
}

TEST_F(MainFormTest, AFaultIsRedWithItsLineAndThreeBeeps) {
  PythonPeer peer;
  TMainForm& f = Start();
  PointAt(peer);
  RequestOf(f).SetRequestText("<methodCall><methodName>fail</methodName></methodCall>");
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  // The code and the text of the fault are joined into one line for ResponseMsg, while the reply
  // itself turns red in Response.
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(), "#4 : Too many parameters");
  EXPECT_EQ(Find<TTextView>(f, "Response")->palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_EQ(desktop.beeps, 3);
  // The next reply that is no fault restores the colour and beeps once.
  RequestOf(f).SetRequestText(kAddCall);
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(), "");
  // Compared with the application's palette rather than a fixed colour, so the check holds under a
  // dark theme as well.
  EXPECT_EQ(Find<TTextView>(f, "Response")->palette().color(QPalette::Text),
            QApplication::palette().color(QPalette::WindowText));
  // beeps is a running total that is not reset here: 3 for the fault and 1 for the good reply make
  // 4. With chkBeep off the third Execute leaves it at 4.
  EXPECT_EQ(desktop.beeps, 4);
  // Without beeping, none.
  Find<QCheckBox>(f, "chkBeep")->setChecked(false);
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  EXPECT_EQ(desktop.beeps, 4);
}

TEST_F(MainFormTest, InvalidConnectionFieldsAreReportedAndNothingIsSent) {
  // Blanks alone count as no host and as no end point, so a test for an empty string would not be
  // enough. For the port, a word, a negative number and an empty field share one message.
  struct Case {
    const char *host, *port, *uri, *message;
  } cases[] = {
      {"   ", "80", "/", "Host name is required."}, {"h", "abc", "/", "Port is required."},
      {"h", "-1", "/", "Port is required."},        {"h", "", "/", "Port is required."},
      {"h", "80", " ", "End Point is required."},
  };
  TMainForm& f = Start();
  Find<TTextView>(f, "Response")->setPlainText("previous");
  for (const auto& c : cases) {
    Find<QLineEdit>(f, "host")->setText(c.host);
    Find<QLineEdit>(f, "port")->setText(c.port);
    Find<QLineEdit>(f, "uri")->setText(c.uri);
    const std::size_t before = LogLines().size();
    desktop.boxes.clear();
    // The request is still the untouched template, which keeps Execute off. Enabling the button by
    // hand lets the click get as far as the checks of the fields.
    Find<QPushButton>(f, "ExecuteRequestBtn")->setEnabled(true);
    Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
    ASSERT_EQ(desktop.boxes.size(), 1u) << c.message;
    EXPECT_EQ(desktop.boxes[0].text, c.message);
    EXPECT_EQ(desktop.boxes[0].caption, "Brevandt XML-RPC Client ver.1.10");
    EXPECT_TRUE(desktop.boxes[0].error);
    EXPECT_EQ(LogLines().size(), before + 1) << c.message;  // the packed request only
  }
  // Still empty after all five cases: the fields are checked before the window is marked busy.
  EXPECT_TRUE(desktop.busy_calls.empty());
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "previous");
}

TEST_F(MainFormTest, ARedirectIsReportedAndChangesNothing) {
  // The first reply puts <a/> on show, so that there is something a redirect could overwrite; the
  // second reply answers the next Execute.
  LoopbackServer server({Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<a/>"),
                         Script::Reply("HTTP/1.1 302 Found\r\nLocation: http://elsewhere/x\r\n"
                                       "Content-Length: 0\r\n\r\n")});
  TMainForm& f = Start();
  PointAt(server);
  RequestOf(f).SetRequestText(kAddCall);
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  ASSERT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "<a/>");
  const std::size_t before = LogLines().size();
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  // The redirect is not followed but reported as an error, made of the reply's status line with a
  // full stop added.
  EXPECT_EQ(desktop.Errors(), QStringList{"HTTP/1.1 302 Found."});
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "<a/>");
  const std::vector<std::string> log = LogLines();
  // Keeps only the lines that the second Execute added. The cast is there because iterator
  // arithmetic takes a signed offset.
  std::vector<std::string> added(log.begin() + static_cast<long>(before), log.end());
  const std::string notice = "TCP HTTP Redirect to http://elsewhere/x. [1 reqs.]";
  EXPECT_NE(std::find(added.begin(), added.end(), notice), added.end());
  // A successful Execute ends the log with its reply. After the redirect the last line must not
  // repeat the <a/> that is still on show.
  EXPECT_EQ(added.back().find("<a/>"), std::string::npos);
  EXPECT_NE(Str(Find<QLabel>(f, "StatusPanel1")->text()).find("TCP"), std::string::npos);
  EXPECT_EQ(desktop.busy_calls.back(), false);
}

TEST_F(MainFormTest, AnEmptyReplyShowsAnEmptyLine) {
  LoopbackServer server({Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
  TMainForm& f = Start();
  PointAt(server);
  // Planted so that an empty view afterwards means the empty reply replaced the text, not that
  // nothing was done.
  Find<TTextView>(f, "Response")->setPlainText("old");
  RequestOf(f).SetRequestText(kAddCall);
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "");
  // An empty document still consists of one line, so the count is 1 and not 0.
  EXPECT_EQ(Find<TTextView>(f, "Response")->LineCount(), 1);
}

TEST_F(MainFormTest, ExecuteFollowsTheRequestText) {
  TMainForm& f = Start();
  // Clearing is an edit as well, yet Execute is off afterwards: the text has to be non-empty, not
  // just changed.
  Find<QPlainTextEdit>(f, "Request")->clear();
  EXPECT_FALSE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
  Find<QPlainTextEdit>(f, "Request")->setFocus();
  // A real key press goes through the editor as typing does. One letter is enough, so enabling
  // Execute does not wait for the text to be a valid call.
  QTest::keyClick(Find<QPlainTextEdit>(f, "Request"), Qt::Key_A);
  EXPECT_TRUE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
  QTest::keyClick(Find<QPlainTextEdit>(f, "Request"), Qt::Key_Backspace);
  EXPECT_FALSE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
}

TEST_F(MainFormTest, HintsShowInTheStatusBar) {
  TMainForm& f = Start();
  // Sends the event straight to the control without moving the pointer, so it also reaches
  // controls on a page that is not in front, such as FontSize on the settings page.
  auto enter = [](QWidget* w) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w, &e);
  };
  enter(Find<QLineEdit>(f, "host"));
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(), "[Required] Set XML-RPC Server host name.");
  enter(Find<QComboBox>(f, "FontSize"));  // no hint of its own: the settings page's
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(), "Connection etc. settings here.");
  // When no hint is found the panel is emptied. Keeping the last text would describe a control the
  // pointer has left.
  enter(Find<TTextView>(f, "Response"));  // nothing on the way up has one
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(), "");
  Find<QAction>(f, "ActionXMLRPCSpec")->showStatusText(&f);  // a highlighted menu entry
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(),
            Find<QAction>(f, "ActionXMLRPCSpec")->statusTip());
  // Without this check the comparison above would also pass with two empty texts.
  EXPECT_FALSE(Find<QAction>(f, "ActionXMLRPCSpec")->statusTip().isEmpty());
}

// The pointer moves from a control with a hint of its own onto the group box around it,
// which has none: the hint is the page's, the nearest enclosing control with one.
TEST_F(MainFormTest, LeavingAControlShowsTheHintAroundIt) {
  TMainForm& f = Start();
  // Real pointer moves need the page in front and laid out, unlike events sent directly to a
  // control.
  Find<QTabWidget>(f, "PagesRoot")->setCurrentWidget(Find<QWidget>(f, "tabSettings"));
  QApplication::processEvents();
  // Three pixels in from the lower right corner. The ASSERT makes sure that no child lies there,
  // since the pointer would then enter that child and not the box.
  const QPoint empty_spot(Find<QGroupBox>(f, "GroupBox2")->width() - 3,
                          Find<QGroupBox>(f, "GroupBox2")->height() - 3);
  ASSERT_EQ(Find<QGroupBox>(f, "GroupBox2")->childAt(empty_spot), nullptr);
  QTest::mouseMove(Find<QCheckBox>(f, "chkBeep"), Find<QCheckBox>(f, "chkBeep")->rect().center());
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(), "Beep on Request execute and etc.");
  QTest::mouseMove(Find<QGroupBox>(f, "GroupBox2"), empty_spot);
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(), "Connection etc. settings here.");
  // Back onto a control with its own hint, then onto the XML-RPC page, which has none.
  QTest::mouseMove(Find<QCheckBox>(f, "RemoveXMLWhiteSpace"),
                   Find<QCheckBox>(f, "RemoveXMLWhiteSpace")->rect().center());
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(),
            "Strip the Request and the Response white spaces.");
  Find<QTabWidget>(f, "PagesRoot")->setCurrentWidget(Find<QWidget>(f, "tabXMLRPC"));
  QApplication::processEvents();
  QTest::mouseMove(Find<QLineEdit>(f, "host"), Find<QLineEdit>(f, "host")->rect().center());
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(), "[Required] Set XML-RPC Server host name.");
  // Two pixels in from the corner of Panel2, checked for children in the same way. Without a hint
  // on the panel or around it, the text shown for host has to go.
  const QPoint beside_fields(Find<QWidget>(f, "Panel2")->width() - 2,
                             Find<QWidget>(f, "Panel2")->height() - 2);
  ASSERT_EQ(Find<QWidget>(f, "Panel2")->childAt(beside_fields), nullptr);
  QTest::mouseMove(Find<QWidget>(f, "Panel2"), beside_fields);
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(), "");
}

TEST_F(MainFormTest, ExitCommandAndShortcuts) {
  TMainForm& f = Start();
  EXPECT_EQ(Find<QAction>(f, "OpenRequestFile")->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(Find<QAction>(f, "ActionExit")->shortcut(), QKeySequence("Alt+F4"));
  EXPECT_EQ(Find<QAction>(f, "ActionHelp")->shortcut(), QKeySequence("F1"));
  // trigger runs the action as choosing it from the menu would. The window is closed but not yet
  // destroyed, so f can still be asked whether it is visible.
  Find<QAction>(f, "ActionExit")->trigger();
  EXPECT_FALSE(f.isVisible());
}

// F1 and the Help menu say so when nothing can open the manual or a page.
TEST_F(MainFormTest, HelpSaysSoWhenNothingOpensTheManual) {
  TMainForm& f = Start();
  // From here on the test's desktop refuses to open things. The manual does not exist either, and
  // the message names that cause together with the full path.
  desktop.opens = false;
  QTest::keyClick(&f, Qt::Key_F1);
  ASSERT_EQ(desktop.boxes.size(), 1);
  EXPECT_EQ(desktop.boxes[0].text, "The manual is not installed: " +
                                       QString::fromStdString(files.manual) + " is missing.");
  // The manual's folder may not exist yet, so it is made first. With the file in place, the F1 at
  // the end no longer meets a missing manual.
  std::filesystem::create_directories(std::filesystem::path(files.manual).parent_path());
  WriteFile(files.manual, "<html></html>");
  Find<QAction>(f, "ActionXMLRPCHowTo")->trigger();
  ASSERT_EQ(desktop.boxes.size(), 2);
  EXPECT_EQ(desktop.boxes[1].text,
            "No program on this desktop could open https://tldp.org/HOWTO/XML-RPC-HOWTO/.");
  // The status bar gets the same text as the box, so the reason can still be read after the box is
  // closed.
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(), desktop.boxes[1].text);
  desktop.opens = true;
  QTest::keyClick(&f, Qt::Key_F1);
  // Still 2: with the manual in place and a desktop that opens it, F1 adds no box.
  EXPECT_EQ(desktop.boxes.size(), 2);
}

TEST_F(MainFormTest, AnUnwritableSettingsFileIsReportedAtExit) {
  // The folder is not created, so neither the file nor a new one beside it can be made. Start
  // takes the absent file for a first run, and the failure shows up at Exit, as one error.
  files.settings = (dir / "missing-folder" / "brevandt-xmlrpc.ini").string();
  Start();
  Exit();
  ASSERT_EQ(desktop.Errors().size(), 1);
  EXPECT_TRUE(desktop.Errors()[0].contains("brevandt-xmlrpc.ini")) << Str(desktop.Errors()[0]);
}

}  // namespace
}  // namespace brevandt::test

// Exchanges off the window's thread, through the real window: the window stays live while a
// server takes its time, Cancel and Esc end an exchange, closing during one cancels it and
// exits, notices arrive in order on the window's thread, and what the window keeps of its
// size and of the Request page's split.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include "support/find_control.h"
#include "support/loopback_server.h"
#include "support/peers.h"
#include "support/process.h"
#include "util/inifile.h"
#include "window/widgets/textview.h"
#include "window/window_fixture.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt::test {
namespace {

using namespace std::chrono_literals;

std::string SleepCall(int seconds) {
  return "<?xml version=\"1.0\"?><methodCall><methodName>demo.sleep</methodName><params><param>"
         "<value><int>" +
         std::to_string(seconds) + "</int></value></param></params></methodCall>";
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

class ExchangeTest : public WindowTest {
 protected:
  void PointAt(int port) {
    Find<QLineEdit>(*form, "host")->setText("127.0.0.1");
    Find<QLineEdit>(*form, "port")->setText(QString::number(port));
    Find<QLineEdit>(*form, "uri")->setText("/RPC2");
  }
  // Records every status bar notice and whether it came on the window's thread.
  void RecordNotices() {
    QObject::connect(form.get(), &TMainForm::StatusShown, form.get(), [this](const QString& t) {
      shown.push_back(t.toStdString());
      if (QThread::currentThread() != qApp->thread()) ++off_thread;
    });
  }
  // Until the request has gone out and the reply is awaited.
  bool WaitForTheReply() {
    return WaitUntil([this] {
      return Find<QLabel>(*form, "ProgressPanel")->isVisible() &&
             Find<QLabel>(*form, "ProgressPanel")->text().startsWith("Waiting for the reply");
    });
  }

  std::vector<std::string> shown;
  int off_thread = 0;
};

// The reply is read on the exchange's thread with the switches as they stood at the start;
// what the window shows and logs is still what the switches say when the exchange ends:
// the display text (converted as QString::fromUtf8 converts it, a byte order mark and bytes
// that are not UTF-8 included) and the packed display text in the log.
TEST_F(ExchangeTest, TheReplyIsShownAndLoggedUnderTheSwitchesAtItsEnd) {
  const std::string body =
      "\xEF\xBB\xBF<r>caf\xC3\xA9 \xF0\x9F\x98\x80\t\t x\r\n\xE4\xB8\xAD &lt;\xEF\xBB\xBF</r>";
  const std::string not_utf8 = "<r>\xFF\xFE bytes \xC3 cut\r\n\r\n</r>";
  struct Case {
    std::string body;
    bool utf8_before, pack_before, utf8_after, pack_after;
  } cases[] = {
      {body, false, false, false, false},   {body, false, false, true, true},
      {body, true, true, false, true},      {not_utf8, false, false, false, false},
      {not_utf8, false, true, true, false},
  };
  Start();
  Find<QCheckBox>(*form, "chkBeep")->setChecked(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(&c - cases));
    const std::string reply =
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    LoopbackServer server({Script().AwaitRequest().Sleep(300ms).Send(reply).Close()});
    PointAt(server.Port());
    RequestOf(*form).SetRequestText("<methodCall><methodName>x</methodName></methodCall>");
    Find<QCheckBox>(*form, "UTF8ToWideConversion")->setChecked(c.utf8_before);
    Find<QCheckBox>(*form, "RemoveXMLWhiteSpace")->setChecked(c.pack_before);
    Find<QPushButton>(*form, "ExecuteRequestBtn")->click();
    ASSERT_TRUE(WaitForTheReply());
    Find<QCheckBox>(*form, "UTF8ToWideConversion")->setChecked(c.utf8_after);
    Find<QCheckBox>(*form, "RemoveXMLWhiteSpace")->setChecked(c.pack_after);
    WaitIdle();
    ASSERT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
    const std::string display = XmlRpcDisplayText(c.body, c.utf8_after, c.pack_after);
    EXPECT_EQ(Find<TTextView>(*form, "Response")->toPlainText(), QString::fromUtf8(display));
    Find<TTextView>(*form, "Response")->SelectAll();
    EXPECT_EQ(Find<TTextView>(*form, "Response")->SelectedText(), QString::fromUtf8(display));
    EXPECT_EQ(LogLines().back(), XmlRpcDisplayText(c.body, c.utf8_after, true));
  }
}

TEST_F(ExchangeTest, TheWindowStaysLiveWhileTheServerTakesItsTime) {
  DemoServer demo;
  TMainForm& f = Start();
  PointAt(demo.port());
  RecordNotices();
  RequestOf(f).SetRequestText(SleepCall(3));
  Find<TTextView>(f, "Response")->setPlainText("previous");

  Find<QPushButton>(f, "ExecuteRequestBtn")->click();
  ASSERT_TRUE(f.Busy());
  // Execute is now Cancel; the other commands that would start an exchange wait.
  EXPECT_EQ(Find<QPushButton>(f, "ExecuteRequestBtn")->text(), "Cancel");
  EXPECT_TRUE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
  for (QPushButton* b :
       {Find<QPushButton>(f, "listMethodsBtn"), Find<QPushButton>(f, "BothBtn"),
        Find<QPushButton>(f, "methodHelpBtn"), Find<QPushButton>(f, "methodSignatureBtn")})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  for (QAction* a : {Find<QAction>(f, "HelpSignature1"), Find<QAction>(f, "methodHelp1"),
                     Find<QAction>(f, "methodSignature1")})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_EQ(desktop.busy_calls, std::vector<bool>{true});

  // While the server sleeps: pages switch and repaint, and the time so far goes on.
  ASSERT_TRUE(WaitForTheReply()) << Find<QLabel>(f, "ProgressPanel")->text().toStdString();
  const QString progress = Find<QLabel>(f, "ProgressPanel")->text();
  for (QWidget* page : {Find<QWidget>(f, "tabRequest"), Find<QWidget>(f, "tabResponse"),
                        Find<QWidget>(f, "tabSystem")}) {
    PaintCounter paints(page);
    Find<QTabWidget>(f, "Pages")->setCurrentWidget(page);
    EXPECT_TRUE(WaitUntil([&] { return paints.count > 0; }, 2s))
        << page->objectName().toStdString();
    EXPECT_EQ(Find<QTabWidget>(f, "Pages")->currentWidget(), page);
  }
  Find<QTabWidget>(f, "PagesRoot")->setCurrentWidget(Find<QWidget>(f, "tabSettings"));
  QTest::qWait(50);
  EXPECT_EQ(Find<QTabWidget>(f, "PagesRoot")->currentWidget(), Find<QWidget>(f, "tabSettings"));
  Find<QTabWidget>(f, "PagesRoot")->setCurrentWidget(Find<QWidget>(f, "tabXMLRPC"));
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "previous");
  EXPECT_TRUE(WaitUntil([&] { return Find<QLabel>(f, "ProgressPanel")->text() != progress; }, 2s));
  EXPECT_TRUE(f.Busy());

  // Once it ends, everything happens as after any Execute.
  WaitIdle();
  EXPECT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
  EXPECT_TRUE(Find<TTextView>(f, "Response")->toPlainText().contains("<int>3</int>"));
  EXPECT_EQ(Find<QTabWidget>(f, "Pages")->currentWidget(), Find<QWidget>(f, "tabResponse"));
  EXPECT_EQ(desktop.beeps, 1);
  EXPECT_EQ(desktop.busy_calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(Find<QPushButton>(f, "ExecuteRequestBtn")->text(), "E&xecute");
  EXPECT_TRUE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(f, "listMethodsBtn")->isEnabled());
  EXPECT_TRUE(Find<QAction>(f, "HelpSignature1")->isEnabled());
  EXPECT_FALSE(Find<QLabel>(f, "ProgressPanel")->isVisible());

  // Every notice reached the status bar on the window's thread, in the order of the log
  // (where the ends of transfers are not written).
  EXPECT_EQ(off_thread, 0);
  std::vector<std::string> logged_notices;
  for (const std::string& s : shown)
    if (s != "TCP Read end." && s != "TCP Write end.") logged_notices.push_back(s);
  const std::vector<std::string> log = LogLines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), SleepCall(3));
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end() - 1), logged_notices);
  EXPECT_NE(log.back().find("<int>3</int>"), std::string::npos);
  EXPECT_EQ(shown.front(), "TCP [Connecting to 127.0.0.1.]");
  EXPECT_NE(std::find(shown.begin(), shown.end(), "TCP Write end."), shown.end());
}

TEST_F(ExchangeTest, CancelAndEscEndAnExchangeAtOnce) {
  LoopbackServer server({Script().AwaitRequest().Stall(), Script().AwaitRequest().Stall(),
                         Script().AwaitRequest().Stall()});
  TMainForm& f = Start();
  PointAt(server.Port());
  RequestOf(f).SetRequestText(SleepCall(1));
  Find<TTextView>(f, "Response")->setPlainText("previous");
  Find<QPlainTextEdit>(f, "ResponseMsg")->setPlainText("kept");

  // Cancel: the button that started the exchange.
  Find<QPushButton>(f, "ExecuteRequestBtn")->click();
  ASSERT_TRUE(WaitForTheReply());
  const auto asked = std::chrono::steady_clock::now();
  Find<QPushButton>(f, "ExecuteRequestBtn")->click();
  ASSERT_TRUE(brevandt::test::WaitIdle(*form, 10s));  // the server would hold it for a minute
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  EXPECT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "previous");
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(), "kept");
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(), "Exchange cancelled.");
  EXPECT_EQ(LogLines().back(), "Exchange cancelled.");
  EXPECT_EQ(desktop.busy_calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(Find<QPushButton>(f, "ExecuteRequestBtn")->text(), "E&xecute");
  EXPECT_EQ(desktop.beeps, 0);

  // Esc, during "Help & Signature": the help call ends and the signature is never asked.
  Find<QListWidget>(f, "MethodNameList")->addItem("m");
  Find<QListWidget>(f, "MethodNameList")->setCurrentRow(0);
  Find<QGroupBox>(f, "Introspects")->setEnabled(true);
  Find<QPushButton>(f, "BothBtn")->click();
  EXPECT_EQ(Find<QPushButton>(f, "BothBtn")->text(), "Cancel");
  EXPECT_FALSE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
  ASSERT_TRUE(WaitForTheReply());
  f.activateWindow();
  QTest::keyClick(Find<QListWidget>(f, "MethodNameList"), Qt::Key_Escape);
  ASSERT_TRUE(brevandt::test::WaitIdle(*form, 10s));
  EXPECT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText().split('\n'),
            (QStringList{"", "[Help of m]"}));
  EXPECT_EQ(Find<QPushButton>(f, "BothBtn")->text(), "Help && Signature");
  EXPECT_EQ(LogLines().back(), "Exchange cancelled.");
  EXPECT_NE(server.Received(1).find("system.methodHelp"), std::string::npos);
  QTest::qWait(100);
  EXPECT_EQ(server.Accepted(), 2u);
  // Execute follows the request text again (the help request is in it now).
  EXPECT_TRUE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
  EXPECT_EQ(Find<QListWidget>(f, "MethodNameList")->count(), 1);
}

TEST_F(ExchangeTest, ClosingDuringAnExchangeCancelsItAndExits) {
  LoopbackServer server({Script().AwaitRequest().Stall(), Script().AwaitRequest().Stall()});
  TMainForm& f = Start();
  PointAt(server.Port());
  RequestOf(f).SetRequestText(SleepCall(1));
  Find<QLineEdit>(f, "ReadTimeout")->setText("33");
  Find<QPushButton>(f, "ExecuteRequestBtn")->click();
  ASSERT_TRUE(WaitForTheReply());
  f.close();  // as the close box does
  EXPECT_TRUE(WaitUntil([&] { return !f.isVisible(); }, 10s));
  EXPECT_FALSE(f.Busy());
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(LogLines().back(), "Exchange cancelled.");
  Exit();
  EXPECT_EQ(TIniFile(files.settings).ReadInteger("Connection", "ReadTimeout", 0), 33);

  // Ending the program while an exchange runs does the same.
  TMainForm& g = Start();
  RequestOf(g).SetRequestText(SleepCall(1));
  Find<QLineEdit>(g, "TotalTimeout")->setText("44");
  Find<QPushButton>(g, "ExecuteRequestBtn")->click();
  ASSERT_TRUE(WaitForTheReply());
  Exit();
  EXPECT_EQ(LogLines().back(), "Exchange cancelled.");
  EXPECT_EQ(TIniFile(files.settings).ReadInteger("Connection", "TotalTimeout", 0), 44);
  EXPECT_EQ(desktop.busy_calls, (std::vector<bool>{true, false, true, false}));
}

// The log failing in the middle of an exchange ends it with the log's message, as a failure;
// behind the failure's box the commands are back already.
TEST_F(ExchangeTest, ALogThatFailsDuringTheExchangeEndsIt) {
  LoopbackServer server({Script()
                             .AwaitRequest()
                             .Sleep(500ms)
                             .Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<a/>")
                             .Close()});
  TMainForm& f = Start();
  PointAt(server.Port());
  RequestOf(f).SetRequestText(SleepCall(1));
  Find<TTextView>(f, "Response")->setPlainText("previous");
  Find<QPushButton>(f, "ExecuteRequestBtn")->click();
  ASSERT_TRUE(WaitForTheReply());
  std::filesystem::remove(files.log);
  std::filesystem::create_directory(files.log);  // no longer a file that can be appended to
  QString caption_behind_the_box;
  bool others_enabled = false;
  desktop.on_error = [&] {
    caption_behind_the_box = Find<QPushButton>(f, "ExecuteRequestBtn")->text();
    others_enabled = Find<QPushButton>(f, "listMethodsBtn")->isEnabled();
  };
  WaitIdle();
  ASSERT_EQ(desktop.Errors().size(), 1);
  EXPECT_EQ(caption_behind_the_box, "E&xecute");
  EXPECT_TRUE(others_enabled);
  EXPECT_TRUE(desktop.Errors()[0].contains("brevandt-xmlrpc.log")) << Str(desktop.Errors()[0]);
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "previous");
  EXPECT_NE(Find<QLabel>(f, "StatusPanel1")->text(), "Exchange cancelled.");
  EXPECT_EQ(desktop.busy_calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(Find<QPushButton>(f, "ExecuteRequestBtn")->text(), "E&xecute");
}

TEST_F(ExchangeTest, ProgressSaysHowMuchOfTheReplyHasCome) {
  const std::string body = "<a>" + std::string(99993, 'x') + "</a>";
  LoopbackServer server(
      {Script()
           .AwaitRequest()
           .Send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + body.substr(0, 50000))
           .Sleep(1500ms)
           .Send(body.substr(50000))
           .Close()});
  TMainForm& f = Start();
  PointAt(server.Port());
  RequestOf(f).SetRequestText(SleepCall(1));
  Find<QPushButton>(f, "ExecuteRequestBtn")->click();
  EXPECT_TRUE(WaitUntil([&] {
    const QString t = Find<QLabel>(f, "ProgressPanel")->text();
    return t.startsWith("Received ") && t.contains(" of 97.7 KB, ");
  })) << Find<QLabel>(f, "ProgressPanel")->text().toStdString();
  WaitIdle();
  EXPECT_FALSE(Find<QLabel>(f, "ProgressPanel")->isVisible());
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText().size(), 100000);
}

TEST_F(ExchangeTest, CtrlEnterExecutesFromAnywhere) {
  LoopbackServer server({Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<a/>"),
                         Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<b/>")});
  TMainForm& f = Start();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  PointAt(server.Port());
  RequestOf(f).SetRequestText(SleepCall(1));
  const std::string request = RequestOf(f).RequestText();
  Find<QLineEdit>(f, "host")->setFocus();
  QTest::keyClick(Find<QLineEdit>(f, "host"), Qt::Key_Return, Qt::ControlModifier);
  WaitIdle();
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "<a/>");
  // From the request text itself, which keeps its text; and from the Settings page.
  Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, "tabRequest"));
  Find<QPlainTextEdit>(f, "Request")->setFocus();
  QTest::keyClick(Find<QPlainTextEdit>(f, "Request"), Qt::Key_Enter,
                  Qt::ControlModifier | Qt::KeypadModifier);
  WaitIdle();
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "<b/>");
  EXPECT_EQ(RequestOf(f).RequestText(), request);
  EXPECT_EQ(server.Accepted(), 2u);
  EXPECT_TRUE(desktop.boxes.empty());
}

// The split above the request text is kept; the window's size is not (it opens at its own);
// a window whose stored place is off every screen comes back on one.
TEST_F(ExchangeTest, TheSplitIsKeptAndTheWindowStaysOnAScreen) {
  const std::string bin = BinPath("brevandt-xmlrpc");
  files.samples = bin.substr(0, bin.rfind('/') + 1) + "samples";
  TMainForm& f = Start();
  Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, "tabRequest"));
  QApplication::processEvents();
  // At its lowest, the browser still shows two file names of the samples.
  Find<QSplitter>(f, "Splitter2")->setSizes({1, 1000});
  QApplication::processEvents();
  ASSERT_GE(Find<QListWidget>(f, "FileListBox")->count(), 2);
  EXPECT_LE(Find<QListWidget>(f, "FileListBox")
                ->visualItemRect(Find<QListWidget>(f, "FileListBox")->item(1))
                .bottom(),
            Find<QListWidget>(f, "FileListBox")->viewport()->height());
  Find<QSplitter>(f, "Splitter2")->setSizes({170, 200});
  QApplication::processEvents();
  const int browser = Find<QWidget>(f, "ExplolorPanel")->height();
  f.resize(600, 560);
  Exit();
  TIniFile ini(files.settings);
  EXPECT_FALSE(ini.ValueExists("Position", "Width"));
  EXPECT_EQ(ini.ReadInteger("Position", "RequestBrowserHeight", 0), browser);

  TMainForm& g = Start();
  EXPECT_EQ(g.size(), QSize(410, 500));
  Find<QTabWidget>(g, "Pages")->setCurrentWidget(Find<QWidget>(g, "tabRequest"));
  QApplication::processEvents();
  EXPECT_EQ(Find<QWidget>(g, "ExplolorPanel")->height(), browser);
  Exit();

  // A height the window is too small to show is kept as stored, whatever sizes the window
  // and the pages go through meanwhile.
  WriteFile(files.settings, "[Position]\nRequestBrowserHeight=235\n");
  TMainForm& k = Start();
  auto* pages = Find<QTabWidget>(k, "Pages");
  pages->setCurrentWidget(Find<QWidget>(k, "tabRequest"));
  QApplication::processEvents();
  EXPECT_LT(Find<QWidget>(k, "ExplolorPanel")->height(), 235);
  pages->setCurrentWidget(Find<QWidget>(k, "tabHistory"));
  k.resize(1100, 850);
  QApplication::processEvents();
  pages->setCurrentWidget(Find<QWidget>(k, "tabRequest"));
  QApplication::processEvents();
  Exit();
  EXPECT_EQ(TIniFile(files.settings).ReadInteger("Position", "RequestBrowserHeight", 0), 235);

  // A place off every screen: back on the primary one, its top left corner in sight.
  WriteFile(files.settings, "[Position]\nTop=-5000\nLeft=9000\n");
  TMainForm& h = Start();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(h.pos())) << h.pos().x() << "," << h.pos().y();
}

}  // namespace
}  // namespace brevandt::test

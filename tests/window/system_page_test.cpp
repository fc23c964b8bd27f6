// The System page (the server's method list, help and signatures) and the service list, through
// the real window.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <vector>

#include "support/find_control.h"
#include "support/loopback_server.h"
#include "support/peers.h"
#include "support/process.h"
#include "window/widgets/textview.h"
#include "window/window_fixture.h"
#include "xmlrpc/introspection.h"

namespace brevandt::test {
namespace {

QStringList Items(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Headings and nameless services count as entries too, so a position in the result is the same
// index that ChooseService() takes.
QStringList Entries(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

std::string Reply(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The text goes into the XML unescaped, so it must not hold "<" or "&". Fault(3, "listing denied")
// is expected to show as "#3 : listing denied".
std::string Fault(int code, const std::string& text) {
  return "<?xml version='1.0'?><methodResponse><fault><value><struct><member><name>faultCode</name>"
         "<value><int>" +
         std::to_string(code) +
         "</int></value></member><member><name>faultString</name><value><string>" + text +
         "</string></value></member></struct></value></fault></methodResponse>";
}

class MethodListTest : public WindowTest {
 protected:
  // Fills the fields of the current form, so Start() has to come first.
  void PointAt(int port) {
    Find<QLineEdit>(*form, "host")->setText("127.0.0.1");
    Find<QLineEdit>(*form, "port")->setText(QString::number(port));
    Find<QLineEdit>(*form, "uri")->setText("/RPC2");
  }
};

// The list is compared whole and in order. "add" at row 0 and "echo" at row 1 are also what the
// help and signature checks below rely on.
const QStringList kPythonMethods = {"add",
                                    "echo",
                                    "fail",
                                    "hello",
                                    "login",
                                    "records",
                                    "system.listMethods",
                                    "system.methodHelp",
                                    "system.methodSignature",
                                    "system.multicall",
                                    "whoami"};

TEST_F(MethodListTest, AgainstPythonsServer) {
  PythonPeer peer;
  TMainForm& f = Start();
  PointAt(peer.port());
  // Listing must leave the request editor alone, while help and signature put their own request
  // there. The text is held to compare after the listing only.
  const std::string request_before = RequestOf(f).RequestText();
  Find<QPlainTextEdit>(f, "ResponseMsg")->setPlainText("kept");

  Click(Find<QPushButton>(f, "listMethodsBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_EQ(Items(Find<QListWidget>(f, "MethodNameList")), kPythonMethods);
  // Listing selects the first name, which is why the help button below works without a choice
  // being made.
  EXPECT_EQ(Find<QListWidget>(f, "MethodNameList")->currentRow(), 0);
  EXPECT_TRUE(Find<QGroupBox>(f, "Introspects")->isEnabled());
  EXPECT_EQ(Find<QTabWidget>(f, "Pages")->currentWidget(), Find<QWidget>(f, "tabSystem"));
  EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(), "");
  EXPECT_EQ(RequestOf(f).RequestText(), request_before);
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(), "kept");
  EXPECT_TRUE(Find<TTextView>(f, "Response")
                  ->toPlainText()
                  .contains("<string>system.listMethods</string>"));
  EXPECT_EQ(desktop.beeps, 1);

  Click(Find<QPushButton>(f, "methodHelpBtn"));
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(),
            "Add two integers. Returns their sum.");
  EXPECT_EQ(Find<QTabWidget>(f, "Pages")->currentWidget(), Find<QWidget>(f, "tabResponse"));
  EXPECT_EQ(RequestOf(f).RequestText(), MethodHelpRequest("add"));
  EXPECT_FALSE(Find<TTextView>(f, "Response")->toPlainText().contains('\n'));

  Click(Find<QPushButton>(f, "methodSignatureBtn"));
  // Python's server answers system.methodSignature with the plain string "signatures not
  // supported" and not an array, so the string stands where the return type would and gets the
  // "return " prefix.
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(),
            "return signatures not supported");

  Find<QListWidget>(f, "MethodNameList")->setCurrentRow(1);
  desktop.beeps = 0;
  Click(Find<QPushButton>(f, "BothBtn"));
  // Each of the two parts is an empty line, a title and the answer, so the combined command gives
  // 2 x 3 = 6 lines.
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText().split('\n'),
            (QStringList{"", "[Help of echo]", "Return the value unchanged.", "",
                         "[Signature of echo]", "return signatures not supported"}));
  const QStringList response = Find<TTextView>(f, "Response")->toPlainText().split('\n');
  // The Response view has the same frame with raw replies in place of the texts, at positions 2
  // and 5. The size is asserted first because those positions are read directly.
  ASSERT_EQ(response.size(), 6);
  EXPECT_EQ(response.mid(0, 2), (QStringList{"", "[Help of echo]"}));
  EXPECT_TRUE(response[2].contains("Return the value unchanged."));
  EXPECT_EQ(response.mid(3, 2), (QStringList{"", "[Signature of echo]"}));
  EXPECT_TRUE(response[5].contains("signatures not supported"));
  EXPECT_EQ(desktop.beeps, 2);
  // Help is called first and signature second, so the editor is left with the request sent last.
  EXPECT_EQ(RequestOf(f).RequestText(), MethodSignatureRequest("echo"));
  EXPECT_EQ(Find<QListWidget>(f, "MethodNameList")->currentRow(),
            1);  // calls leave the list and its choice alone
}

// The four scripts are used up in order by four calls: listing, help, signature, signature. A
// click added or moved here changes which reply the later calls get.
TEST_F(MethodListTest, FaultsAndASignatureWithParameters) {
  // One signature in the usual form, an array of arrays. In the inner array int, int, string the
  // first is the return type and the rest are parameters, which gives "return int", "param#1 int",
  // "param#2 string".
  const std::string signature =
      "<?xml version='1.0'?><methodResponse><params><param><value><array><data><value><array><data>"
      "<value><string>int</string></value><value><string>int</string></value><value><string>string"
      "</string></value></data></array></value></data></array></value></param></params></"
      "methodResponse>";
  LoopbackServer server(
      {Script::Reply(Reply(Fault(3, "listing denied"))), Script::Reply(Reply(Fault(4, "no help"))),
       Script::Reply(Reply(Fault(5, "no signature"))), Script::Reply(Reply(signature))});
  TMainForm& f = Start();
  PointAt(server.Port());
  Click(Find<QPushButton>(f, "listMethodsBtn"));
  // The fault's string value is the one name read.
  EXPECT_EQ(Items(Find<QListWidget>(f, "MethodNameList")), QStringList{"listing denied"});
  // A fault still counts as an answer from the server: the group is enabled, so the name just read
  // can be asked about.
  EXPECT_TRUE(Find<QGroupBox>(f, "Introspects")->isEnabled());
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(), "#3 : listing denied");
  EXPECT_EQ(desktop.beeps, 3);

  Click(Find<QPushButton>(f, "methodHelpBtn"));
  // The fault line comes first. Then the fault's string is also read as the answer, so help prints
  // "no help" again and signature prints its string after "return ".
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText().split('\n'),
            (QStringList{"#4 : no help", "no help"}));
  EXPECT_EQ(Find<TTextView>(f, "Response")->palette().color(QPalette::Text), QColor(Qt::red));
  Click(Find<QPushButton>(f, "methodSignatureBtn"));
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText().split('\n'),
            (QStringList{"#5 : no signature", "return no signature"}));
  Click(Find<QPushButton>(f, "methodSignatureBtn"));
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText().split('\n'),
            (QStringList{"return int", "param#1 int", "param#2 string"}));
}

// The server has a single script, for the listing. The final count of accepted connections then
// proves that the three buttons opened none.
TEST_F(MethodListTest, NoChoiceNoCall) {
  LoopbackServer server({Script::Reply(
      Reply("<methodResponse><params><param><value><array><data><value><string>a</string></value>"
            "<value><string>b</string></value></data></array></value></param></params></"
            "methodResponse>"))});
  TMainForm& f = Start();
  PointAt(server.Port());
  Click(Find<QPushButton>(f, "listMethodsBtn"));
  ASSERT_EQ(Items(Find<QListWidget>(f, "MethodNameList")), (QStringList{"a", "b"}));
  Find<QPushButton>(f, "ClearMetodNamesBtn")->click();
  EXPECT_EQ(Find<QListWidget>(f, "MethodNameList")->count(), 0);
  // Clearing by this button leaves the group enabled, so the three buttons can still be pressed
  // and the check for a chosen name has to stop them. A change of host, tested in
  // ChoosingAService, disables the group instead.
  EXPECT_TRUE(Find<QGroupBox>(f, "Introspects")->isEnabled());
  Find<TTextView>(f, "Response")->setPlainText("before");
  for (QPushButton* b :
       {Find<QPushButton>(f, "methodHelpBtn"), Find<QPushButton>(f, "methodSignatureBtn"),
        Find<QPushButton>(f, "BothBtn")}) {
    // Emptied for each button, so the single box found afterwards belongs to the click just made.
    desktop.boxes.clear();
    Click(b);
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, "Select method name first!");
    EXPECT_FALSE(desktop.boxes[0].error);
  }
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "before");
  EXPECT_EQ(server.Accepted(), 1u);
}

// A double-click or Enter on a method name runs the action chosen on the Settings page.
TEST_F(MethodListTest, DoubleClickAndContextMenuRunTheChosenAction) {
  PythonPeer peer;
  TMainForm& f = Start();
  PointAt(peer.port());
  Click(Find<QPushButton>(f, "listMethodsBtn"));
  auto* list = Find<QListWidget>(f, "MethodNameList");
  list->setCurrentRow(0);
  // Action 0 runs help and signature together, 1 help, 2 signature. Neighbouring cases show
  // different texts, so a text left by the case before cannot pass for a new one.
  const struct {
    int action;
    bool enter;  // else a double-click
    const char* shows;
  } cases[] = {{1, false, "Add two integers. Returns their sum."},
               {2, true, "return signatures not supported"},
               {0, true, "\n[Help of add]"},
               {1, true, "Add two integers. Returns their sum."}};
  for (const auto& c : cases) {
    // The QByteArray behind constData() is a temporary that lives to the end of the full
    // expression, so the pointer is valid during Find(). It must not be kept in a variable.
    Find<QRadioButton>(f, QString("DefaultAction%1").arg(c.action).toUtf8().constData())->click();
    if (c.enter) {
      list->setFocus();
      QTest::keyClick(list, Qt::Key_Return);
    } else {
      emit list->itemDoubleClicked(list->currentItem());
    }
    // Neither way of starting goes through Click(), so the wait for the reply is made here.
    WaitIdle();
    // Only the start is compared, because action 0 has a signature part after the help part. Its
    // text begins with an empty line, hence the newline in the expected value.
    EXPECT_TRUE(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText().startsWith(c.shows))
        << c.action << (c.enter ? " Enter" : " double-click");
  }
  // The menu entries run their own commands whatever radio button is set: the last case left it on
  // 1, help, and signature still runs below.
  Trigger(Find<QAction>(f, "methodHelp1"));
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(),
            "Add two integers. Returns their sum.");
  Trigger(Find<QAction>(f, "methodSignature1"));
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(),
            "return signatures not supported");
  Trigger(Find<QAction>(f, "HelpSignature1"));
  EXPECT_TRUE(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText().contains("[Signature of add]"));
  EXPECT_TRUE(desktop.boxes.empty());
}

// While a call runs, the button of the command that started it reads "Cancel" and cancels it,
// also when the command came from the list (its default action) or the list's menu; every
// other command of every page waits.
TEST_F(MethodListTest, TheButtonOfTheRunningCommandCancelsIt) {
  // Each of the three cases uses one script that takes the request and then does not answer, so
  // the call stays open until it is cancelled.
  LoopbackServer server(std::vector<Script>(3, Script().AwaitRequest().Stall()));
  TMainForm& f = Start();
  PointAt(server.Port());
  auto* list = Find<QListWidget>(f, "MethodNameList");
  list->addItem("m");
  list->setCurrentRow(0);
  Find<QGroupBox>(f, "Introspects")->setEnabled(true);
  // With action 2 chosen, the double-click has to turn the signature button into "Cancel", though
  // that button was not pressed.
  Find<QRadioButton>(f, "DefaultAction2")->click();
  const struct {
    const char* how;
    // The starters use Qt's plain trigger() and click(), with no wait, because control must come
    // back while the call is still open.
    std::function<void()> start;
    const char* button;
  } cases[] = {
      {"double-click", [&] { emit list->itemDoubleClicked(list->currentItem()); },
       "methodSignatureBtn"},
      {"menu entry", [&] { Find<QAction>(f, "methodHelp1")->trigger(); }, "methodHelpBtn"},
      {"button", [&] { Find<QPushButton>(f, "BothBtn")->click(); }, "BothBtn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    auto* button = Find<QPushButton>(f, c.button);
    const QString caption = button->text();
    c.start();
    ASSERT_TRUE(WaitUntil([&] { return Find<QLabel>(f, "ProgressPanel")->isVisible(); }));
    EXPECT_EQ(button->text(), "Cancel");
    EXPECT_TRUE(button->isEnabled());
    for (const char* other : {"listMethodsBtn", "ExecuteRequestBtn", "HistoryRunAgainBtn",
                              "ScenarioRun", "NewRequestBtn"})
      EXPECT_FALSE(Find<QPushButton>(f, other)->isEnabled()) << other;
    button->click();
    // The qualified name takes the namespace's function with a form and a limit, not the
    // WaitIdle() without arguments used elsewhere. With the limit, a cancel that has no effect
    // fails the test instead of hanging it.
    ASSERT_TRUE(brevandt::test::WaitIdle(f, std::chrono::seconds(10)));
    EXPECT_EQ(button->text(), caption);
    EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(), "Exchange cancelled.");
    EXPECT_TRUE(Find<QPushButton>(f, "listMethodsBtn")->isEnabled());
  }
  EXPECT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
}

TEST_F(MethodListTest, AFailedCallIsLoggedAndShown) {
  LoopbackServer server({Script::Reply(
      Reply("<methodResponse><params><param><value><array><data><value><string>a</string></value>"
            "</data></array></value></param></params></methodResponse>"))});
  TMainForm& f = Start();
  PointAt(server.Port());
  Click(Find<QPushButton>(f, "listMethodsBtn"));
  server.Stop();
  Find<QLineEdit>(f, "port")->setText("1");  // nothing listens there
  Click(Find<QPushButton>(f, "listMethodsBtn"));
  EXPECT_EQ(desktop.Errors(), QStringList{"Socket Error # 10061\r\nConnection refused."});
  // A failed listing keeps the names read before and leaves the group usable.
  EXPECT_EQ(Items(Find<QListWidget>(f, "MethodNameList")), QStringList{"a"});
  EXPECT_TRUE(Find<QGroupBox>(f, "Introspects")->isEnabled());
  EXPECT_NE(LogText().find("Socket Error # 10061\r\nConnection refused.\r\n"), std::string::npos);
  Find<QLineEdit>(f, "port")->setText("");
  desktop.boxes.clear();
  Click(Find<QPushButton>(f, "BothBtn"));
  EXPECT_EQ(desktop.Errors(), QStringList{"Port is required."});
  // The title is written ahead of the call, so it remains when the call fails. The failure also
  // ends the pair: no signature part follows, and there is one error box instead of two.
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText().split('\n'),
            (QStringList{"", "[Help of a]"}));
  EXPECT_EQ(LogLines().back(), "Port is required");
}

// ---------------------------------------------------------------------------------------

const char* kServices =
    "<?xml version='1.0' encoding='UTF-8'?>\n<opml "
    "version='1.0'><head><title>t</title></head><body>\n"
    "<outline type='xmlrpc' text=' Demo ' host='127.0.0.1' port='8765' uri='/RPC2'/>\n"
    "<outline text='Local'>\n"
    "  <outline type='xmlrpc' text='No port' host='h2' uri='/x'/>\n"
    "  <outline type='XMLRPC' text='Upper'/>\n"
    "</outline>\n"
    "<outline type='xmlrpc' host='h3' port='1' uri='/'/>\n"
    "</body></opml>\n";

// In the combo box names are trimmed, nested outlines are listed flat in document order, and an
// outline whose type is not exactly "xmlrpc" becomes a heading. So "Upper" with type XMLRPC is a
// heading like "Local", and the nameless service still has an entry, the empty one at index 4.
TEST_F(MethodListTest, ServiceListFillsTheConnectionOnAFirstRun) {
  WriteFile(files.service_list, kServices);
  TMainForm& f = Start();
  EXPECT_EQ(Entries(Find<QComboBox>(f, "Service")),
            (QStringList{"Demo", " ---  Local  --- ", "No port", " ---  Upper  --- ", ""}));
  EXPECT_EQ(Find<QComboBox>(f, "Service")->currentIndex(), 0);
  EXPECT_EQ(Find<QLineEdit>(f, "host")->text(), "127.0.0.1");
  EXPECT_EQ(Find<QLineEdit>(f, "port")->text(), "8765");
  EXPECT_EQ(Find<QLineEdit>(f, "uri")->text(), "/RPC2");
  Exit();
  // Once a host is saved, later starts select nothing and keep it.
  TMainForm& g = Start();
  EXPECT_EQ(Find<QComboBox>(g, "Service")->currentIndex(), -1);
  EXPECT_EQ(Find<QLineEdit>(g, "host")->text(), "127.0.0.1");
}

TEST_F(MethodListTest, ChoosingAService) {
  WriteFile(files.service_list, kServices);
  // A saved host makes this a later start, so no service is selected and the first choice below is
  // the test's own.
  WriteFile(files.settings, "[Connection]\nhost=kept\n");
  TMainForm& f = Start();
  Find<QListWidget>(f, "MethodNameList")->addItem("m");
  Find<QGroupBox>(f, "Introspects")->setEnabled(true);
  Find<QCheckBox>(f, "ClearMethodNameListByHostChange")->setChecked(false);
  ChooseService(f, 2);
  EXPECT_EQ(Find<QLineEdit>(f, "host")->text(), "h2");
  EXPECT_EQ(Find<QLineEdit>(f, "port")->text(), "");  // absent: empty, not 80
  EXPECT_EQ(Find<QLineEdit>(f, "uri")->text(), "/x");
  EXPECT_EQ(Find<QListWidget>(f, "MethodNameList")->count(), 1);
  EXPECT_TRUE(Find<QGroupBox>(f, "Introspects")->isEnabled());
  ChooseService(f, 1);  // a heading changes nothing
  EXPECT_EQ(Find<QLineEdit>(f, "host")->text(), "h2");
  Find<QCheckBox>(f, "ClearMethodNameListByHostChange")->setChecked(true);
  // Index 4 is the service without a name, and its host h3 differs from h2. With the box checked
  // the names go and the group is disabled with them.
  ChooseService(f, 4);
  EXPECT_EQ(Find<QLineEdit>(f, "host")->text(), "h3");
  EXPECT_EQ(Find<QListWidget>(f, "MethodNameList")->count(), 0);
  EXPECT_FALSE(Find<QGroupBox>(f, "Introspects")->isEnabled());
}

// Edited fields no longer show the service they came from; "Save as service..." adds the
// connection (socket, dialect and sign-in user, never the password) to the service list,
// and choosing it later puts all of it back.
TEST_F(MethodListTest, EditedFieldsShowAndSaveAsServiceAddsTheConnection) {
  WriteFile(files.service_list,
            "<opml version=\"1.0\"><body>\n<outline text=\"demo\" type=\"xmlrpc\" "
            "host=\"127.0.0.1\" port=\"8765\" uri=\"/RPC2\"/>\n</body></opml>\n");
  TMainForm& f = Start();
  auto* service = Find<QComboBox>(f, "Service");
  ChooseService(f, 0);
  EXPECT_EQ(service->currentText(), "demo");
  auto* uri = Find<QLineEdit>(f, "uri");
  // Real key events make the field emit textEdited, which setText() does not. End puts the cursor
  // after "/RPC2", so the field becomes "/RPC2x".
  uri->setFocus();
  QTest::keyClick(uri, Qt::Key_End);
  QTest::keyClicks(uri, "x");
  EXPECT_EQ(service->currentIndex(), -1);
  EXPECT_EQ(service->placeholderText(), "demo (edited)");
  // The fields are compared with the service by value: "/RPC2x" less its last letter equals the
  // listed uri, and the entry is shown again.
  QTest::keyClick(uri, Qt::Key_Backspace);
  EXPECT_EQ(service->currentText(), "demo");  // matches again

  // The cursor is still at the end, so the path becomes "/RPC2/other", the value expected after
  // the restart.
  QTest::keyClicks(uri, "/other");
  Find<QLineEdit>(f, "UnixSocket")->setText((dir / "sock").c_str());
  Find<QComboBox>(f, "NilStyle")->setCurrentIndex(1);
  Find<QComboBox>(f, "MulticallForm")->setCurrentIndex(2);
  Find<QLineEdit>(f, "ServerUser")->setText("alice");
  Find<QLineEdit>(f, "ServerPassword")->setText("s3cret-pw");
  // No answer is queued, which counts as a cancelled question; the list must stay as it was.
  Find<QToolButton>(f, "SaveServiceBtn")->click();  // the name is asked: cancelled
  EXPECT_EQ(Entries(service), QStringList({"demo"}));
  desktop.text_answers.push_back("mine");
  Find<QToolButton>(f, "SaveServiceBtn")->click();
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_EQ(Entries(service), QStringList({"demo", "mine"}));
  EXPECT_EQ(service->currentText(), "mine");
  EXPECT_EQ(ReadFile(files.service_list).find("s3cret-pw"), std::string::npos);
  const QString nil = Find<QComboBox>(f, "NilStyle")->currentText();

  // The fields are moved away from "mine" before Exit(). The uri, socket and user that the second
  // form shows can then only come from the service list, not from the saved connection.
  ChooseService(f, 0);
  Find<QLineEdit>(f, "UnixSocket")->clear();
  Find<QLineEdit>(f, "ServerUser")->clear();
  Exit();
  TMainForm& g = Start();
  ChooseService(g, 1);
  EXPECT_EQ(Find<QLineEdit>(g, "uri")->text(), "/RPC2/other");
  EXPECT_EQ(Find<QLineEdit>(g, "port")->text(), "8765");
  EXPECT_EQ(Find<QLineEdit>(g, "UnixSocket")->text(), QString((dir / "sock").c_str()));
  EXPECT_EQ(Find<QComboBox>(g, "NilStyle")->currentText(), nil);
  EXPECT_EQ(Find<QComboBox>(g, "MulticallForm")->currentText(), "bare");
  EXPECT_EQ(Find<QLineEdit>(g, "ServerUser")->text(), "alice");
}

// "Save as service..." on a connection the list has already adds nothing and asks nothing: it
// shows that entry. A new entry is listed at the top level, under no heading.
TEST_F(MethodListTest, SaveAsServiceNeitherDoublesAnEntryNorFilesItUnderAHeading) {
  // The file is compared with this text byte for byte after the first save, which shows that its
  // content was left alone.
  const std::string list =
      "<?xml version=\"1.0\"?>\n<opml version=\"1.0\">\n  <body>\n"
      "    <outline type=\"xmlrpc\" text=\"demo\" host=\"127.0.0.1\" port=\"8765\" "
      "uri=\"/RPC2\"/>\n"
      "    <outline text=\"Local servers\">\n"
      "      <outline type=\"xmlrpc\" text=\"python\" host=\"127.0.0.1\" port=\"8000\" "
      "uri=\"/RPC2\"/>\n    </outline>\n  </body>\n</opml>\n";
  WriteFile(files.service_list, list);
  TMainForm& f = Start();
  auto* service = Find<QComboBox>(f, "Service");
  auto* save = Find<QToolButton>(f, "SaveServiceBtn");
  const QStringList listed = {"demo", " ---  Local servers  --- ", "python"};
  ASSERT_EQ(Entries(service), listed);

  // The same address typed by hand, not chosen from the list.
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText("8000");
  Find<QLineEdit>(f, "uri")->setText("/RPC2");
  // With no entry selected, the match has to be found from the field values alone.
  service->setCurrentIndex(-1);
  save->click();
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_TRUE(desktop.text_questions.isEmpty());
  EXPECT_EQ(ReadFile(files.service_list), list);
  EXPECT_EQ(Entries(service), listed);
  EXPECT_EQ(Str(service->currentText()), "python");
  EXPECT_EQ(Str(Find<QLabel>(f, "StatusPanel1")->text()),
            "This connection is in the service list already, as \"python\"");

  // A new one: at the top level; saved again, it is not added a second time.
  Find<QLineEdit>(f, "port")->setText("9001");
  desktop.text_answers.push_back("mine");
  save->click();
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  // The box is flat, so an entry after a heading reads as part of its group. "mine" therefore goes
  // after "demo" and before the heading, not to the end.
  const QStringList with_mine = {"demo", "mine", " ---  Local servers  --- ", "python"};
  EXPECT_EQ(Entries(service), with_mine);
  EXPECT_EQ(Str(service->currentText()), "mine");
  // Saving the unchanged connection again must find "mine" itself: the number of questions stays
  // at 1 and the file stays the same.
  const std::string saved = ReadFile(files.service_list);
  save->click();
  EXPECT_EQ(desktop.text_questions.size(), 1);
  EXPECT_EQ(ReadFile(files.service_list), saved);
  EXPECT_EQ(Entries(service), with_mine);
  Exit();
  // The second start reads the file afresh, so the order is proved to be in the file and not just
  // in the box. The pointers taken above belong to the form that was exited, hence *form below.
  Start();
  EXPECT_EQ(Entries(Find<QComboBox>(*form, "Service")), with_mine);
}

TEST_F(MethodListTest, OpeningServiceLists) {
  WriteFile(files.service_list, kServices);
  WriteFile(dir / "other.opml",
            "<opml><body><outline type='xmlrpc' text='Other' host='o'/></body></opml>");
  WriteFile(files.settings, "[Connection]\nhost=kept\n");
  TMainForm& f = Start();
  const std::string missing = (dir / "missing.opml").string();
  // The queued answer is the file name the dialog returns. A missing file is reported in the log
  // alone, and the five entries stay.
  desktop.answers.push_back(QString::fromStdString(missing));
  Find<QAction>(f, "OpenServiceListFile")->trigger();
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(Find<QComboBox>(f, "Service")->count(), 5);
  EXPECT_EQ(LogLines().back(), missing + " is not eixsts.");
  EXPECT_EQ(desktop.dialogs.back(),
            "XML-RPC Service List OPML File(*.opml)|*.opml|All Files|*.* / opml");

  desktop.answers.push_back(QString::fromStdString((dir / "other.opml").string()));
  Find<QToolButton>(f, "OpenServiceListFileBtn")->click();
  EXPECT_EQ(Entries(Find<QComboBox>(f, "Service")), QStringList{"Other"});
  EXPECT_EQ(Find<QComboBox>(f, "Service")->currentIndex(), -1);
  EXPECT_EQ(Find<QLineEdit>(f, "host")->text(), "kept");
  // The queue of answers is empty by now, so the dialog returns no file and the opened list stays.
  Find<QAction>(f, "OpenServiceListFile")->trigger();  // cancelled
  EXPECT_EQ(Entries(Find<QComboBox>(f, "Service")), QStringList{"Other"});
}

}  // namespace
}  // namespace brevandt::test

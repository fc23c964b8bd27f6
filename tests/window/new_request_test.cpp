// "New request" on the Introspection page: a call written from the method's signature, against
// the demo server, Python's xmlrpc.server and hand-made replies.
#include <gtest/gtest.h>
#include <QComboBox>
#include "support/find_control.h"
#include "util/inifile.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include "support/loopback_server.h"
#include "support/peers.h"
#include "support/process.h"
#include "window/window_fixture.h"

namespace brevandt::test {
namespace {

// Builds the server's answer to a signature query: one array holding an array of type names for
// each signature. The return type comes first, so {"int", "int", "string"} is later offered as
// "int m(int, string)". The names go into the XML unescaped, so they must not hold markup
// characters.
std::string Signatures(const std::vector<std::vector<std::string>>& sigs) {
  std::string s = "<methodResponse><params><param><value><array><data>";
  for (const auto& sig : sigs) {
    s += "<value><array><data>";
    for (const auto& t : sig) s += "<value><string>" + t + "</string></value>";
    s += "</data></array></value>";
  }
  return s + "</data></array></value></param></params></methodResponse>";
}

class NewRequestTest : public WindowTest {
 protected:
  // Puts the window in the state New request needs without listing the methods first: server
  // address set, group enabled, one method in the list. It works on form, so Start() has to run
  // before it.
  void PointAt(int port, const QString& method) {
    Find<QLineEdit>(*form, "host")->setText("127.0.0.1");
    Find<QLineEdit>(*form, "port")->setText(QString::number(port));
    Find<QLineEdit>(*form, "uri")->setText("/RPC2");
    Find<QGroupBox>(*form, "Introspects")->setEnabled(true);
    Find<QListWidget>(*form, "MethodNameList")->clear();
    Find<QListWidget>(*form, "MethodNameList")->addItem(method);
    // Adding the item is not relied on to select it; with no method selected the button only
    // answers "Select method name first!".
    Find<QListWidget>(*form, "MethodNameList")->setCurrentRow(0);
  }
};

TEST_F(NewRequestTest, ACallFromTheDemoServersSignature) {
  DemoServer demo;
  TMainForm& f = Start();
  Find<QPushButton>(f, "listMethodsBtn")->setEnabled(true);
  PointAt(demo.port(), "demo.add");
  Click(Find<QPushButton>(f, "NewRequestBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
  EXPECT_EQ(Find<QTabWidget>(f, "Pages")->currentWidget(), Find<QWidget>(f, "tabRequest"));
  EXPECT_TRUE(Find<QPlainTextEdit>(f, "Request")->hasFocus());  // ready for typing
  // Each of the two int parameters starts as 0. The return type is part of the signature but is
  // not written into the call.
  EXPECT_EQ(RequestOf(f).RequestText(),
            "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n  <methodName>demo.add</methodName>\r\n"
            "  <params>\r\n    <param>\r\n      <value><int>0</int></value>\r\n    </param>\r\n"
            "    <param>\r\n      <value><int>0</int></value>\r\n    </param>\r\n  </params>\r\n"
            "</methodCall>\r\n");
  // Nothing was asked here, unlike with the two-signature reply in the next test.
  EXPECT_TRUE(desktop.choices.empty());
  // The call written is one the server takes.
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  EXPECT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(), "");
}

TEST_F(NewRequestTest, SeveralSignaturesOfferAChoice) {
  // Each click on New request queries the server again, so the same reply is scripted once for
  // each of the three clicks below.
  const std::string reply =
      HttpReply(Signatures({{"int", "int", "string"},
                            {"struct", "boolean", "double", "dateTime.iso8601", "base64", "array",
                             "struct", "i8", "nil", "strange"}}));
  LoopbackServer server({Script::Reply(reply), Script::Reply(reply), Script::Reply(reply)});
  TMainForm& f = Start();
  PointAt(server.Port(), "m");
  RequestOf(f).SetRequestText("kept");
  // Used up in order, one for each click: -1 cancels, 1 takes the second signature and 0 the
  // first.
  desktop.choice_answers = {-1, 1, 0};
  Click(Find<QPushButton>(f, "NewRequestBtn"));
  ASSERT_EQ(desktop.choices.size(), 1u);
  EXPECT_EQ(desktop.choices[0].items, QStringList({"int m(int, string)",
                                                   "struct m(boolean, double, dateTime.iso8601, "
                                                   "base64, array, struct, i8, nil, strange)"}));
  EXPECT_EQ(RequestOf(f).RequestText(), "kept");  // cancelled
  Click(Find<QPushButton>(f, "NewRequestBtn"));
  std::string text = RequestOf(f).RequestText();
  // The second signature has no string parameter, so the empty string can only come from
  // "strange": an unknown type is written as a string. For array and struct only the opening tag
  // is looked for, not how an empty one is laid out.
  for (const char* typed :
       {"<boolean>0</boolean>", "<double>0.0</double>",
        "<dateTime.iso8601>19700101T00:00:00</dateTime.iso8601>", "<base64></base64>", "<array>",
        "<struct>", "<i8>0</i8>", "<nil/>", "<string></string>"})
    EXPECT_NE(text.find(typed), std::string::npos) << typed << "\n" << text;
  Click(Find<QPushButton>(f, "NewRequestBtn"));
  text = RequestOf(f).RequestText();
  // The second signature has no int parameter, so finding one shows that the text was replaced by
  // a call for the first signature.
  EXPECT_NE(text.find("<int>0</int>"), std::string::npos) << text;
  EXPECT_NE(text.find("<string></string>"), std::string::npos) << text;
  EXPECT_TRUE(desktop.boxes.empty());
}

// A service's dialect (its entry's nil, i8 and charset) is how New request writes the call;
// the choices are kept in the settings file once used.
TEST_F(NewRequestTest, AServicesDialect) {
  // The parameters are nil and i8, the two types whose spelling the dialect changes.
  const std::string reply = HttpReply(Signatures({{"int", "nil", "i8"}}));
  LoopbackServer server({Script::Reply(reply)});
  // Written before Start(), since the dialect is expected in the boxes as soon as the window is
  // up, with no service chosen by hand. The entry names no port; PointAt supplies it.
  WriteFile(files.service_list,
            "<opml version='1.0'><body><outline type='xmlrpc' text='Apache' host='127.0.0.1' "
            "uri='/RPC2' nil='ex:nil' i8='int' charset='ISO-8859-1'/></body></opml>");
  TMainForm& f = Start();
  EXPECT_EQ(Find<QComboBox>(f, "NilStyle")->currentText(), "ex:nil");
  EXPECT_EQ(Find<QComboBox>(f, "I8Style")->currentText(), "int");
  EXPECT_EQ(Find<QComboBox>(f, "RequestCharset")->currentText(), "ISO-8859-1");
  PointAt(server.Port(), "m");
  Click(Find<QPushButton>(f, "NewRequestBtn"));
  // All three choices show: the charset in the XML declaration, nil as ex:nil together with the
  // namespace its prefix needs, and i8 written as int.
  EXPECT_EQ(RequestOf(f).RequestText(),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
            "<methodCall xmlns:ex=\"http://ws.apache.org/xmlrpc/namespaces/extensions\">\r\n"
            "  <methodName>m</methodName>\r\n  <params>\r\n    <param>\r\n"
            "      <value><ex:nil/></value>\r\n    </param>\r\n    <param>\r\n"
            "      <value><int>0</int></value>\r\n    </param>\r\n  </params>\r\n"
            "</methodCall>\r\n");
  Exit();
  TIniFile ini(files.settings);
  EXPECT_EQ(ini.ReadString("Request", "NilStyle", ""), "ex:nil");
  EXPECT_EQ(ini.ReadString("Request", "Charset", ""), "ISO-8859-1");
}

// How the server writes its multicall replies: a choice beside the dialect's, set by a
// service's multicall-form, carried in the dialect, kept in the settings file only once it is
// not auto; it fits the Settings page of the window at its first size.
TEST_F(NewRequestTest, TheMulticallReplyForm) {
  // The services table below refers to these entries by position, from 0. "Standard" has a
  // capital, so the form must be recognised whatever its case, while "sideways" matches none of
  // the forms.
  WriteFile(files.service_list,
            "<opml version='1.0'><body>"
            "<outline type='xmlrpc' text='Plain' host='127.0.0.1' uri='/RPC2'/>"
            "<outline type='xmlrpc' text='supervisord' host='127.0.0.1' uri='/RPC2' "
            "multicall-form='bare'/>"
            "<outline type='xmlrpc' text='Standard' host='127.0.0.1' uri='/RPC2' "
            "multicall-form='Standard'/>"
            "<outline type='xmlrpc' text='Strange' host='127.0.0.1' uri='/RPC2' "
            "multicall-form='sideways'/>"
            "</body></opml>");
  TMainForm& f = Start();
  // Kept from before any page is switched, to compare with the size after the Settings page is
  // shown.
  const QSize first = f.size();
  EXPECT_EQ(first.height(), 500);
  auto* box = Find<QComboBox>(f, "MulticallForm");
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->itemText(0), "auto");
  EXPECT_EQ(box->itemText(1), "standard");
  EXPECT_EQ(box->itemText(2), "bare");
  using Form = xmlrpc::Dialect::MulticallForm;
  // The order matters. The unknown form follows "standard", so auto has to be set again and not
  // just left over. Entry 0, which has no multicall-form, comes last after "bare", and so leaves
  // auto in place for the settings file check further down.
  const struct {
    int service;
    const char* shown;
    Form form;
  } services[] = {{1, "bare", Form::Bare},
                  {2, "standard", Form::Standard},
                  {3, "auto", Form::Auto},  // not known: the default, and the log says so
                  {1, "bare", Form::Bare},
                  {0, "auto", Form::Auto}};
  for (const auto& c : services) {
    SCOPED_TRACE(c.service);
    ChooseService(f, c.service);
    EXPECT_EQ(Str(box->currentText()), c.shown);
    EXPECT_EQ(SettingsOf(f).RequestDialect().multicall, c.form);
  }
  EXPECT_NE(LogText().find("The service's multicall-form \"sideways\" is not known"),
            std::string::npos);
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));

  // The Settings page takes it without growing the window or scrolling sideways.
  Find<QTabWidget>(f, "PagesRoot")->setCurrentWidget(&SettingsOf(f));
  // Lets the layout settle, so that the size and the scroll bar are those of the page now shown.
  QApplication::processEvents();
  EXPECT_EQ(f.size(), first);
  EXPECT_FALSE(Find<QScrollArea>(f, "SettingsScroll")->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(box->isVisibleTo(&f));

  // At auto the settings file has no key for it; otherwise it keeps the choice.
  Exit();
  // Holds because the loop above ended on entry 0, which put the form back to auto.
  EXPECT_FALSE(TIniFile(files.settings).ValueExists("Request", "MulticallForm"));
  // From here the window is reached through form, because f was bound to the one before Exit().
  Start();
  ChooseService(*form, 1);
  Exit();
  EXPECT_EQ(TIniFile(files.settings).ReadString("Request", "MulticallForm", ""), "bare");
  // The test chooses no service this time, so "bare" has to survive the restart by itself.
  Start();
  EXPECT_EQ(Find<QComboBox>(*form, "MulticallForm")->currentText(), "bare");
  EXPECT_EQ(SettingsOf(*form).RequestDialect().multicall, Form::Bare);
}

// Three outcomes: a server that offers no signatures still gives a call, with empty params; a
// fault is reported and leaves the request text alone; and with no method selected the user is
// told to pick one.
TEST_F(NewRequestTest, WithoutASignatureOrWithAFault) {
  PythonPeer peer;  // answers "signatures not supported"
  TMainForm& f = Start();
  PointAt(peer.port(), "add");
  Click(Find<QPushButton>(f, "NewRequestBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
  EXPECT_EQ(RequestOf(f).RequestText(),
            "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n  <methodName>add</methodName>\r\n"
            "  <params>\r\n  </params>\r\n</methodCall>\r\n");

  LoopbackServer server({Script::Reply(HttpReply(
      "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>-32601"
      "</int></value></member><member><name>faultString</name><value>no such method</value>"
      "</member></struct></value></fault></methodResponse>"))});
  PointAt(server.Port(), "gone");
  // A marker text, to show that the fault does not overwrite the request.
  RequestOf(f).SetRequestText("kept");
  Click(Find<QPushButton>(f, "NewRequestBtn"));
  EXPECT_EQ(desktop.Errors(),
            QStringList({"The signature of gone is not known: #-32601 : no such method."}));
  EXPECT_EQ(RequestOf(f).RequestText(), "kept");
  // Drops the fault's message, so that the count below covers only the next click.
  desktop.boxes.clear();
  // Clearing the list also removes the selection. The server's single scripted reply is already
  // used, so this click has to be answered without a query.
  Find<QListWidget>(f, "MethodNameList")->clear();
  Click(Find<QPushButton>(f, "NewRequestBtn"));
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].text, "Select method name first!");
}

}  // namespace
}  // namespace brevandt::test

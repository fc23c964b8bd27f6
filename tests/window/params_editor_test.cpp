// The parameters editor of the Request page: the call as a table, read from the request text
// and written back into it, through the real window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <tuple>
#include <vector>

#include "exchange/variables.h"
#include "support/find_control.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "window/pages/params_editor.h"
#include "window/widgets/request_editor.h"
#include "window/widgets/textview.h"
#include "window/window_fixture.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"

namespace brevandt::test {
namespace {

using xmlrpc::Member;
using xmlrpc::Value;

// Every type, with a struct and an array that nest, as a hand-written call: an untyped value,
// a comment and blank lines that the indented writer would not write.
const char* const kHandWritten =
    "<?xml version=\"1.0\"?>\r\n"
    "<methodCall><methodName>demo.all</methodName>\r\n"
    "<!-- every type -->\r\n"
    "<params>\r\n"
    "<param><value><i4>-7</i4></value></param>\r\n"
    "<param><value><i8>9000000000</i8></value></param>\r\n"
    "<param><value><boolean>1</boolean></value></param>\r\n"
    "<param><value>  untyped &amp; kept </value></param>\r\n"
    "<param><value><double>1.5</double></value></param>\r\n"
    "<param><value><dateTime.iso8601>20261215T08:00:00</dateTime.iso8601></value></param>\r\n"
    "<param><value><base64>SGVsbG8=</base64></value></param>\r\n"
    "<param><value><struct><member><name>a</name><value><array><data><value><int>1</int>"
    "</value></data></array></value></member></struct></value></param>\r\n"
    "<param><value><array><data><value><string>x</string></value><value><nil/></value>"
    "</data></array></value></param>\r\n"
    "<param><value><nil/></value></param>\r\n"
    "</params></methodCall>\r\n";

std::string HttpReply(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A text as the request memo gives it back: each line ended by CR LF.
std::string Lines(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class ParamsEditorTest : public WindowTest {
 protected:
  TMainForm& Open(const std::string& text) {
    TMainForm& f = Start();
    Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, "tabRequest"));
    RequestOf(f).SetRequestText(text);
    Find<QPushButton>(f, "ParamsBtn")->click();
    ed = Find<TParamsEditor>(f, "ParamsEditor");
    EXPECT_TRUE(ed->isVisible());
    return f;
  }
  QTableWidget* Table() const { return ed->Table(); }
  QString Cell(int row, int column) const { return Table()->item(row, column)->text(); }
  void Edit(int row, int column, const QString& text) { Table()->item(row, column)->setText(text); }
  // The call the request text holds now.
  xmlrpc::Message Call() const { return xmlrpc::ReadMessage(RequestOf(*form).RequestText()); }
  // Lets the editor read a changed text, as it does once the text rests.
  void Settle() {
    ASSERT_TRUE(WaitUntil([this] { return !ed->Pending(); }));
  }

  TParamsEditor* ed = nullptr;
};

TEST_F(ParamsEditorTest, TheTableShowsTheCallAndEditsWriteIt) {
  TMainForm& f = Open(kHandWritten);
  EXPECT_EQ(ed->Method()->text(), "demo.all");
  EXPECT_FALSE(ed->Message()->isVisible());
  const std::vector<std::pair<QString, QString>> shown = {{"int", "-7"},
                                                          {"i8", "9000000000"},
                                                          {"boolean", "true"},
                                                          {"string", "  untyped & kept "},
                                                          {"double", "1.5"},
                                                          {"dateTime.iso8601", "20261215T08:00:00"},
                                                          {"base64", "SGVsbG8="},
                                                          {"struct", "{\"a\":[1]}"},
                                                          {"array", "[\"x\",null]"},
                                                          {"nil", ""}};
  ASSERT_EQ(Table()->rowCount(), static_cast<int>(shown.size()));
  for (int r = 0; r < Table()->rowCount(); ++r) {
    EXPECT_EQ(Cell(r, TParamsEditor::kType), shown[r].first) << r;
    EXPECT_EQ(Cell(r, TParamsEditor::kValue), shown[r].second) << r;
  }
  // Showing and reading the call wrote nothing.
  EXPECT_EQ(RequestOf(f).RequestText(), kHandWritten);

  // Each edit writes the whole call, indented, with the other parameters as they were (the
  // i8 inside nothing, the struct's int inside its array).
  xmlrpc::Message before = Call();
  struct Case {
    int row, column;
    QString text;
    Value want;
  } cases[] = {
      {0, TParamsEditor::kValue, " 42 ", Value::Int(42)},
      {1, TParamsEditor::kValue, "-9223372036854775808", Value::I8(INT64_MIN)},
      {2, TParamsEditor::kValue, "False", Value::Boolean(false)},
      {3, TParamsEditor::kValue, "<b> & \"q\"", Value::String("<b> & \"q\"")},
      {4, TParamsEditor::kValue, "-2.5e-3", Value::Double(-0.0025)},
      {5, TParamsEditor::kValue, "2026-12-15T08:00:00Z", Value::DateTime("2026-12-15T08:00:00Z")},
      {6, TParamsEditor::kValue, "AAH/", Value::Base64(std::string("\0\1\xff", 3))},
      {7, TParamsEditor::kValue, "{\"n\": {\"base64\": \"SGk=\"}, \"d\": 2.0, \"z\": null}",
       Value::Struct({{"n", Value::Base64("Hi")}, {"d", Value::Double(2)}, {"z", Value::Nil()}})},
      {8, TParamsEditor::kValue, "[1, [true], {\"dateTime.iso8601\": \"20260101T00:00:00\"}]",
       Value::Array({Value::Int(1), Value::Array({Value::Boolean(true)}),
                     Value::DateTime("20260101T00:00:00")})},
      // A new type keeps the text where it reads as that type, else starts from nothing.
      {0, TParamsEditor::kType, "string", Value::String("42")},
      {0, TParamsEditor::kType, "double", Value::Double(42)},
      {3, TParamsEditor::kType, "int", Value::Int(0)},
      {9, TParamsEditor::kType, "struct", Value::Struct()},
      {8, TParamsEditor::kType, "nil", Value::Nil()},
  };
  for (const Case& c : cases) {
    Edit(c.row, c.column, c.text);
    before.params[c.row] = c.want;
    const xmlrpc::Message now = Call();
    EXPECT_EQ(now.params, before.params) << c.text.toStdString() << "\n"
                                         << RequestOf(f).RequestText();
    EXPECT_FALSE(ed->Message()->isVisible()) << ed->Message()->text().toStdString();
  }
  EXPECT_EQ(RequestOf(f).RequestText(), Lines(xmlrpc::WriteCall("demo.all", before.params)));
  EXPECT_FALSE(ed->Pending());  // its own writing is not read back

  // The method name, adding, moving and removing parameters.
  ed->Method()->setText("demo.other");
  Table()->setCurrentCell(1, TParamsEditor::kValue);
  ed->AddButton()->click();  // after the current one
  Edit(2, TParamsEditor::kValue, "new");
  ed->UpButton()->click();
  ed->UpButton()->click();
  ed->DownButton()->click();
  EXPECT_EQ(Table()->currentRow(), 1);
  Table()->setCurrentCell(0, TParamsEditor::kValue);
  ed->RemoveButton()->click();
  std::vector<Value> want = before.params;
  want.insert(want.begin() + 2, Value::String("new"));
  std::swap(want[1], want[2]);
  want.erase(want.begin());
  EXPECT_EQ(Call().method_name, "demo.other");
  EXPECT_EQ(Call().params, want);

  // The same from the keyboard, in the table.
  Table()->setFocus();
  Table()->setCurrentCell(0, TParamsEditor::kValue);
  QTest::keyClick(Table(), Qt::Key_Insert);
  QTest::keyClick(Table(), Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(Call().params[0], Value::String(""));
  QTest::keyClick(Table(), Qt::Key_Down, Qt::AltModifier);
  QTest::keyClick(Table(), Qt::Key_Delete);
  EXPECT_EQ(Call().params, want);

  // Undo in the text takes an edit back, and the table follows.
  Find<QPlainTextEdit>(f, "Request")->undo();
  Settle();
  EXPECT_EQ(Table()->rowCount(), static_cast<int>(want.size()) + 1);
  // Tab leaves the table for the next control; it does not walk its cells.
  Table()->setFocus();
  QTest::keyClick(Table(), Qt::Key_Tab);
  EXPECT_FALSE(Table()->hasFocus());
}

TEST_F(ParamsEditorTest, AValueThatDoesNotReadLeavesTheTextAlone) {
  const std::string call =
      Lines(xmlrpc::WriteCall("m", {Value::Int(1), Value::Boolean(true), Value::Double(1),
                                    Value::DateTime("20260101T00:00:00"), Value::Base64("x"),
                                    Value::Struct(), Value::Array(), Value::String("s")}));
  TMainForm& f = Open(call);
  QStringList originals;
  for (int r = 0; r < Table()->rowCount(); ++r) originals << Cell(r, TParamsEditor::kValue);
  const struct {
    int row;
    QString text, says;
  } bad[] = {
      {0, "12x", "not an integer"},
      {0, "3000000000", "outside the 32-bit range (choose i8)"},
      {1, "yes", "not a boolean"},
      {2, "1e999", "out of the double range"},
      {2, "nan", "not a number"},
      {3, "20260230T00:00:00", "not a date and time"},
      {4, "***", "not base64"},
      {5, "[1]", "not a JSON object"},
      {5, "{\"a\": ", "not JSON"},
      {6, "{}", "not a JSON array"},
      {7, QString("bell ") + QChar(7), ""},
  };
  for (const auto& b : bad) {
    Edit(b.row, TParamsEditor::kValue, b.text);
    EXPECT_EQ(RequestOf(f).RequestText(), call) << b.text.toStdString();
    const QString message = ed->Message()->text();
    EXPECT_TRUE(ed->Message()->isVisible());
    EXPECT_TRUE(message.startsWith(QString("Parameter %1 (").arg(b.row + 1)))
        << message.toStdString();
    EXPECT_TRUE(message.contains(b.says)) << message.toStdString();
    EXPECT_FALSE(Table()->item(b.row, TParamsEditor::kValue)->toolTip().isEmpty());
    // Other edits wait too while a cell does not read.
    ed->Method()->setText("other");
    EXPECT_EQ(RequestOf(f).RequestText(), call);
    ed->Method()->setText("m");
    Edit(b.row, TParamsEditor::kValue, originals[b.row]);
    EXPECT_EQ(RequestOf(f).RequestText(), call);
  }
  EXPECT_TRUE(desktop.boxes.empty());
  // Execute refuses while a cell does not read, naming it, and sends nothing.
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText("1");
  Edit(0, TParamsEditor::kValue, "20x");
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  ASSERT_EQ(desktop.Errors().size(), 1);
  EXPECT_TRUE(desktop.Errors()[0].startsWith("Parameter 1 (int): ")) << Str(desktop.Errors()[0]);
  EXPECT_TRUE(desktop.Errors()[0].contains("Correct the value")) << Str(desktop.Errors()[0]);
  EXPECT_EQ(LogLines().size(), 0u);  // nothing was sent, nothing logged
  desktop.boxes.clear();
  // Corrected, the cell writes again.
  Edit(0, TParamsEditor::kValue, "12x");
  Edit(0, TParamsEditor::kValue, "12");
  EXPECT_FALSE(ed->Message()->isVisible());
  EXPECT_EQ(Call().params[0], Value::Int(12));
}

TEST_F(ParamsEditorTest, ATextThatDoesNotReadKeepsTheTableStill) {
  TMainForm& f = Open(xmlrpc::WriteCall("m", {Value::Int(1), Value::String("a")}));
  // Typing into the text is read once it rests.
  const std::string broken =
      "<methodCall><methodName>m</methodName>\r\n<params><param><value><int>1</int></value>"
      "</param>\r\n<param><value><int>x</int></value></param></params></methodCall>\r\n";
  RequestOf(f).SetRequestText(broken);
  EXPECT_TRUE(ed->Pending());
  Settle();
  const QString message = ed->Message()->text();
  EXPECT_TRUE(message.startsWith("The request text does not read as a call: line 3, column"))
      << message.toStdString();
  EXPECT_TRUE(message.contains("params[1]")) << message.toStdString();
  EXPECT_EQ(Table()->rowCount(), 2);
  EXPECT_EQ(Cell(1, TParamsEditor::kValue), "a");
  // The table takes no edit that would overwrite the text it could not read.
  Edit(0, TParamsEditor::kValue, "5");
  ed->Method()->setText("n");
  EXPECT_FALSE(ed->AddButton()->isEnabled());
  ed->AddParam();
  EXPECT_EQ(RequestOf(f).RequestText(), broken);

  RequestOf(f).SetRequestText(xmlrpc::WriteResponse({Value::Int(1)}));
  Settle();
  EXPECT_EQ(ed->Message()->text(), "The request text is a methodResponse, not a methodCall.");

  // Read again once it reads; an edit that meets a change still waiting is dropped for it.
  RequestOf(f).SetRequestText(xmlrpc::WriteCall("p", {Value::Nil()}));
  Settle();
  EXPECT_FALSE(ed->Message()->isVisible());
  EXPECT_EQ(ed->Method()->text(), "p");
  EXPECT_TRUE(ed->AddButton()->isEnabled());
  const std::string typed = Lines(xmlrpc::WriteCall("q", {}));
  RequestOf(f).SetRequestText(typed);
  ed->AddParam();
  EXPECT_EQ(RequestOf(f).RequestText(), typed);
  EXPECT_EQ(Table()->rowCount(), 0);

  // Hidden, the editor reads nothing; shown again, it reads what the text is then.
  Find<QPushButton>(f, "ParamsBtn")->click();
  RequestOf(f).SetRequestText(broken);
  EXPECT_FALSE(ed->Pending());
  RequestOf(f).SetRequestText(xmlrpc::WriteCall("r", {Value::Int(3)}));
  Find<QPushButton>(f, "ParamsBtn")->click();
  EXPECT_EQ(ed->Method()->text(), "r");
  EXPECT_EQ(Cell(0, TParamsEditor::kValue), "3");
  EXPECT_TRUE(desktop.boxes.empty());
}

// A parameter that holds a {{name}} reference shows as it is written and takes no edits in its
// cells; every edit of the table writes it back exactly as it stood (never a placeholder), and
// the send puts the environment's variables in.
TEST_F(ParamsEditorTest, AParameterHoldingAVariableIsWrittenBackAsItStood) {
  const struct {
    std::string xml;
    QString type, shown;
  } held[] = {
      {"<value><int>{{count}}</int></value>", "int", "{{count}}"},
      {"<value><i4>\r\n  {{ count }}\r\n</i4></value>", "int", "{{ count }}"},
      {"<value><boolean>{{flag}}</boolean></value>", "boolean", "{{flag}}"},
      {"<value><struct>\r\n  <member><name>k</name><value><double>{{ratio}}</double></value>"
       "</member>\r\n  <member><name>s</name><value>x y</value></member>\r\n</struct></value>",
       "struct",
       "<value><struct><member><name>k</name><value><double>{{ratio}}</double></value></member>"
       "<member><name>s</name><value>x y</value></member></struct></value>"},
      {"<value>{{who}}</value>", "string", "{{who}}"},
      {"<value><string>Hello, {{who}}</string></value>", "string", "Hello, {{who}}"},
  };
  // Between an int and a string that are edited as ever.
  std::string text =
      "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>demo.vars</methodName>"
      "\r\n<params>\r\n<param><value><int>7</int></value></param>\r\n";
  for (const auto& h : held) text += "<param>" + h.xml + "</param>\r\n";
  text += "<param><value>plain</value></param>\r\n</params></methodCall>\r\n";
  TMainForm& f = Open(text);
  ASSERT_FALSE(ed->Message()->isVisible()) << Str(ed->Message()->text());
  ASSERT_EQ(Table()->rowCount(), static_cast<int>(std::size(held)) + 2);
  for (int i = 0; i < static_cast<int>(std::size(held)); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Cell(i + 1, TParamsEditor::kType), held[i].type);
    EXPECT_EQ(Cell(i + 1, TParamsEditor::kValue), held[i].shown);
    for (int column : {TParamsEditor::kType, TParamsEditor::kValue})
      EXPECT_FALSE(Table()->item(i + 1, column)->flags() & Qt::ItemIsEditable);
    const QString tip = Table()->item(i + 1, TParamsEditor::kValue)->toolTip();
    EXPECT_TRUE(tip.contains("edit it in the request text")) << Str(tip);
    EXPECT_TRUE(tip.contains("{{")) << Str(tip);
  }
  EXPECT_TRUE(Table()->item(0, TParamsEditor::kValue)->flags() & Qt::ItemIsEditable);
  // The request text's check takes them too.
  auto* help = Find<TRequestEditorHelp>(f, "RequestEditorHelp");
  help->CheckNow();
  EXPECT_FALSE(help->LastProblem().has_value()) << Str(help->LastProblem()->message);
  EXPECT_EQ(RequestOf(f).RequestText(), text);

  // The params' <value> elements in the text, in order.
  auto elements = [&] {
    const std::string now = RequestOf(f).RequestText();
    std::vector<xmlrpc::ParamSource> sources;
    ReadRequestTemplate(now, &sources);
    std::vector<std::string> out;
    for (const auto& s : sources) out.push_back(now.substr(s.begin, s.end - s.begin));
    return out;
  };
  std::vector<std::string> want = {"<value><int>8</int></value>"};
  for (const auto& h : held) want.push_back(h.xml);
  want.push_back("<value><string>plain</string></value>");
  Edit(0, TParamsEditor::kValue, "8");
  EXPECT_EQ(elements(), want);
  EXPECT_EQ(ReadRequestTemplate(RequestOf(f).RequestText()).method_name, "demo.vars");
  // Their cells take no edit, even one put in by hand.
  const std::string before = RequestOf(f).RequestText();
  Edit(1, TParamsEditor::kValue, "5");
  Edit(3, TParamsEditor::kType, "string");
  EXPECT_EQ(RequestOf(f).RequestText(), before);
  EXPECT_EQ(Cell(1, TParamsEditor::kValue), "{{count}}");
  EXPECT_EQ(Cell(3, TParamsEditor::kType), "boolean");
  // Moved and beside removed and added rows, each stays as it stood.
  Table()->setCurrentCell(1, TParamsEditor::kValue);
  ed->DownButton()->click();
  std::swap(want[1], want[2]);
  EXPECT_EQ(elements(), want);
  Table()->setCurrentCell(0, TParamsEditor::kValue);
  ed->RemoveButton()->click();
  want.erase(want.begin());
  EXPECT_EQ(elements(), want);
  ed->Method()->setText("demo.other");
  EXPECT_EQ(elements(), want);

  // {{name}} typed into a typed cell is taken the same way, whatever the type.
  const struct {
    QString type;
    std::string name, text;  // the variable, and its text in the environment
    Value sent;
  } typed[] = {
      {"int", "n", "3", Value::Int(3)},
      {"i8", "big", "9000000000", Value::I8(9000000000)},
      {"boolean", "no", "0", Value::Boolean(false)},
      {"double", "d", "2.5", Value::Double(2.5)},
      {"dateTime.iso8601", "when", "20260101T08:00:00", Value::DateTime("20260101T08:00:00")},
      {"base64", "blob", "SGk=", Value::Base64("Hi")},
  };
  Table()->setCurrentCell(Table()->rowCount() - 1, TParamsEditor::kValue);
  for (const auto& t : typed) {
    SCOPED_TRACE(Str(t.type));
    ed->AddButton()->click();
    const int row = Table()->currentRow();
    Edit(row, TParamsEditor::kType, t.type);
    Edit(row, TParamsEditor::kValue, " {{" + Q(t.name) + "}} ");
    EXPECT_FALSE(ed->Message()->isVisible()) << Str(ed->Message()->text());
    EXPECT_EQ(Str(Cell(row, TParamsEditor::kValue)), "{{" + t.name + "}}");
    EXPECT_FALSE(Table()->item(row, TParamsEditor::kValue)->flags() & Qt::ItemIsEditable);
    want.push_back("<value><" + Str(t.type) + ">{{" + t.name + "}}</" + Str(t.type) + "></value>");
    EXPECT_EQ(elements(), want);
  }
  // As anywhere else, a reference inside a value is no whole value.
  ed->AddButton()->click();
  Edit(Table()->currentRow(), TParamsEditor::kType, "int");
  Edit(Table()->currentRow(), TParamsEditor::kValue, "1{{v}}");
  EXPECT_TRUE(ed->Message()->text().contains("not an integer")) << Str(ed->Message()->text());
  ed->RemoveButton()->click();
  EXPECT_EQ(elements(), want);

  // Sent with an environment, every reference has its variable's value.
  LoopbackServer server({Script::Reply(HttpReply(
      "<methodResponse><params><param><value>ok</value></param></params></methodResponse>"))});
  std::filesystem::create_directories(dir / "requests");
  std::string environment = "count: 5\nflag: 1\nratio: 0.5\nwho: Ann\n";
  for (const auto& t : typed) environment += t.name + ": " + t.text + "\n";
  WriteFile(dir / "requests" / "local.env.yaml", environment);
  RequestOf(f).SetDirectory(Q((dir / "requests").string()));
  ChooseItem(f, "EnvironmentBox", 1);
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText(QString::number(server.Port()));
  Find<QLineEdit>(f, "uri")->setText("/RPC2");
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  const std::string received = server.Received(0);
  const xmlrpc::Message sent = xmlrpc::ReadMessage(received.substr(received.find("<?xml")));
  ASSERT_EQ(sent.params.size(), want.size());
  const std::vector<Value> first = {
      Value::Int(5),
      Value::Int(5),
      Value::Boolean(true),
      Value::Struct({{"k", Value::Double(0.5)}, {"s", Value::String("x y")}}),
      Value::String("Ann"),
      Value::String("Hello, Ann"),
      Value::String("plain")};
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(sent.params[i], first[i]) << i;
  for (std::size_t i = 0; i < std::size(typed); ++i)
    EXPECT_EQ(sent.params[first.size() + i], typed[i].sent) << i;
}

TEST_F(ParamsEditorTest, ExecuteSendsTheTextAsItStands) {
  // A hand-written text shown in the table goes out byte for byte.
  const std::string reply = HttpReply(
      "<methodResponse><params><param><value>ok</value></param></params>"
      "</methodResponse>");
  LoopbackServer server({Script::Reply(reply)});
  TMainForm& f = Open(kHandWritten);
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText(QString::number(server.Port()));
  Find<QLineEdit>(f, "uri")->setText("/RPC2");
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
  const std::string received = server.Received(0);
  ASSERT_GE(received.size(), std::string(kHandWritten).size());
  EXPECT_EQ(received.substr(received.size() - std::string(kHandWritten).size()), kHandWritten);

  // A call written in the table, against Python's xmlrpc.server.
  PythonPeer peer;
  Find<QLineEdit>(f, "port")->setText(QString::number(peer.port()));
  Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, "tabRequest"));
  RequestOf(f).SetRequestText(xmlrpc::WriteCall("echo", {Value::Nil()}));
  Settle();
  Edit(0, TParamsEditor::kType, "struct");
  Edit(0, TParamsEditor::kValue, "{\"id\": 7, \"tags\": [\"a\", \"b\"]}");
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(), "");
  const std::string shown = Find<TTextView>(f, "Response")->toPlainText().toStdString();
  EXPECT_NE(shown.find("id"), std::string::npos) << shown;
  EXPECT_NE(shown.find("7"), std::string::npos) << shown;
  EXPECT_NE(shown.find("b"), std::string::npos) << shown;
}

// A key that executes while a cell is being edited takes the cell's new text first, as the
// button (which takes the focus) does: a value that reads is sent, one that does not is
// refused before anything is sent.
TEST_F(ParamsEditorTest, ExecutingByKeyTakesTheCellBeingEdited) {
  PythonPeer peer;
  TMainForm& f = Open(xmlrpc::WriteCall("echo", {Value::Int(1)}));
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText(QString::number(peer.port()));
  Find<QLineEdit>(f, "uri")->setText("/RPC2");
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  Settle();
  for (const auto& [typed, key, sent] :
       std::vector<std::tuple<QString, QKeyCombination, const char*>>{
           {"42", QKeyCombination(Qt::ControlModifier, Qt::Key_Return), "42"},
           {"43", QKeyCombination(Qt::AltModifier, Qt::Key_X), "43"},
           {"4x", QKeyCombination(Qt::ControlModifier, Qt::Key_Return), nullptr}}) {
    Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, "tabRequest"));
    Table()->setFocus();
    Table()->setCurrentCell(0, TParamsEditor::kValue);
    QTest::keyClick(Table(), Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, Table());
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, key.key(), key.keyboardModifiers());
    // Alt+X clicks the button a moment later.
    const QString want = sent ? QString("<int>%1</int>").arg(sent) : QString();
    ASSERT_TRUE(WaitUntil([&] {
      return !f.Busy() && (!desktop.boxes.empty() ||
                           (sent && Find<TTextView>(f, "Response")->toPlainText().contains(want)));
    })) << Str(typed);
    if (sent) {
      ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
      EXPECT_TRUE(Find<TTextView>(f, "Response")->toPlainText().contains(want)) << Str(typed);
    } else {
      ASSERT_EQ(desktop.Errors().size(), 1);
      EXPECT_TRUE(desktop.Errors()[0].startsWith("Parameter 1 (int)")) << Str(desktop.Errors()[0]);
    }
  }
}

TEST_F(ParamsEditorTest, ALargeCall) {
  // A long value shows its start and is edited in the text; the method name of a large
  // call goes into the text once it is typed.
  std::vector<Value> items;
  for (int i = 0; i < 30000; ++i) items.push_back(Value::Int(i));
  TMainForm& f = Open(Lines(xmlrpc::WriteCall("big", {Value::Array(items), Value::Int(1)})));
  ASSERT_GT(RequestOf(f).RequestText().size(), TParamsEditor::kMaxUndoText);
  QTableWidgetItem* cell = Table()->item(0, TParamsEditor::kValue);
  EXPECT_EQ(cell->text().size(), TParamsEditor::kMaxCellText + 1);
  EXPECT_FALSE(cell->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(cell->toolTip().contains("edit it in the request text")) << Str(cell->toolTip());
  const std::string before = RequestOf(f).RequestText();
  ed->Method()->setText("big.renamed");
  EXPECT_EQ(RequestOf(f).RequestText(), before);
  EXPECT_TRUE(ed->Message()->text().contains("when you press Enter"));
  emit ed->Method()->editingFinished();
  EXPECT_EQ(Call().method_name, "big.renamed");
  EXPECT_FALSE(ed->Message()->isVisible());
  // The long value is written whole; a new type starts from the whole value.
  Edit(1, TParamsEditor::kType, "string");
  Edit(0, TParamsEditor::kType, "base64");
  EXPECT_EQ(Call().params, std::vector<Value>({Value::Base64(""), Value::String("1")}));
}

TEST_F(ParamsEditorTest, ItsSettingIsWrittenOnlyOnceInUse) {
  Start();
  const std::string text = RequestOf(*form).RequestText();
  Exit();
  EXPECT_EQ(ReadFile(files.settings).find("ParamsEditor"), std::string::npos);

  TMainForm& f = Start();
  EXPECT_EQ(RequestOf(f).RequestText(), text);
  EXPECT_FALSE(Find<QPushButton>(f, "ParamsBtn")->isChecked());
  Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, "tabRequest"));
  Find<QPushButton>(f, "ParamsBtn")->click();
  // The template is no call yet: the editor says what it waits for, not that the text is
  // wrong, and leaves it.
  EXPECT_TRUE(Find<TParamsEditor>(f, "ParamsEditor")->Message()->text().startsWith("Write a call"));
  EXPECT_EQ(RequestOf(f).RequestText(), text);
  Exit();
  EXPECT_NE(ReadFile(files.settings).find("ParamsEditor=1"), std::string::npos);
  EXPECT_TRUE(Find<QPushButton>(Start(), "ParamsBtn")->isChecked());
}

}  // namespace
}  // namespace brevandt::test

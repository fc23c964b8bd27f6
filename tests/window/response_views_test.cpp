// The Response page's views (Text, Values, XML) through the real window, against Python's
// xmlrpc.server and hand-made replies.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <ostream>

#include "exchange/value_path.h"
#include "support/find_control.h"
#include "support/hostile_cases.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "window/pages/response_views.h"
#include "window/pages/values_view.h"
#include "window/pages/xml_view.h"
#include "window/widgets/textview.h"
#include "window/window_fixture.h"

// Failures show texts as text.
static void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace brevandt::test {
namespace {

// The length is counted from the body in bytes, which is what Content-Length means, so a body with
// UTF-8 text in it is announced correctly as well.
std::string HttpReply(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Shared helpers for tests that send a call through the window and then read one reply in several
// views. A test starts the window, gets a reply with ExecuteAt and switches the mode; the Values
// view is then checked through its model and the other views through their text.
class ResponseViewsTest : public WindowTest {
 protected:
  // Looked up in the current window on each call, because a test may start the window again.
  // Within one window the model object stays the same from reply to reply, so tests keep a
  // reference to it across calls.
  TValuesModel& Model() { return *Find<TResponseViews>(*form, "ResponseViews")->Values()->Model(); }
  // Name, type and value of a row.
  std::string Row(const QModelIndex& at) {
    std::string out;
    // The columns are read through siblings of the given index, so an index in any column of the
    // row gives the same text.
    for (int c = 0; c < TValuesModel::kColumns; ++c) {
      if (c) out += " | ";
      out += at.sibling(at.row(), c).data().toString().toStdString();
    }
    return out;
  }
};

TEST_F(ResponseViewsTest, ValuesOfStructsArraysAndFaultsFromPython) {
  PythonPeer peer;
  TMainForm& f = Start();
  EXPECT_EQ(Find<TResponseViews>(f, "ResponseViews")->Mode(), "Text");
  ExecuteAt(peer.port(), CallText("records", "<param><value><int>3</int></value></param>"));
  // Not read as values while the Text view is shown.
  EXPECT_EQ(Model().rowCount(), 0);
  // Kept to show that changing the view leaves the text of the reply as it was.
  const QString text = Find<TTextView>(f, "Response")->toPlainText();

  // Switching to Values reads the reply that is already there; no second call is made.
  Find<TResponseViews>(f, "ResponseViews")->Selector()->setCurrentText("Values");
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), text);
  TValuesModel& m = Model();
  ASSERT_EQ(m.rowCount(), 1);
  const QModelIndex top = m.index(0, 0);
  // The row is labelled by its place in the message, params[0], while paths to copy start at
  // "result" for the same value.
  EXPECT_EQ(Row(top), "params[0] | array | 3 items");
  const QModelIndex rec = m.index(2, 0, top);
  EXPECT_EQ(Row(rec), "[2] | struct | 2 members: id=2, name=Record 2");  // which record
  EXPECT_EQ(Row(m.index(0, 0, rec)), "id | int | 2");
  EXPECT_EQ(Row(m.index(1, 0, rec)), "name | string | Record 2");
  EXPECT_EQ(m.PathOf(m.index(1, 0, rec)), "result[2].name");

  // Find goes in reading order from the current row and wraps round.
  TValuesView& v = *Find<TResponseViews>(f, "ResponseViews")->Values();
  // The search ignores case and looks at values here and at member names below. Each search goes
  // on from the current row and leaves that row out: from result[1].name, "NAME" goes to
  // result[2].name, the third of three, and the next one wraps round to result[0].name.
  v.FindEdit()->setText("record 1");
  v.FindNext();
  EXPECT_EQ(m.PathOf(v.Tree()->currentIndex()), "result[1].name");
  EXPECT_EQ(Find<QLabel>(f, "ValuesFindCount")->text(), "1 of 1");
  v.FindEdit()->setText("NAME");
  v.FindNext();
  EXPECT_EQ(m.PathOf(v.Tree()->currentIndex()), "result[2].name");
  EXPECT_EQ(Find<QLabel>(f, "ValuesFindCount")->text(), "3 of 3");
  v.FindNext();
  EXPECT_EQ(m.PathOf(v.Tree()->currentIndex()), "result[0].name");
  EXPECT_EQ(Find<QLabel>(f, "ValuesFindCount")->text(), "1 of 3");
  v.FindEdit()->setText("nowhere");
  v.FindNext();
  EXPECT_EQ(Find<QLabel>(f, "ValuesFindCount")->text(), "No match");
  // Going to a match opens the rows above it. The failed search has not moved the current row, so
  // the path copied next is still result[0].name.
  EXPECT_TRUE(v.Tree()->isExpanded(m.index(0, 0, top)));
  v.CopyPath();
  EXPECT_EQ(QApplication::clipboard()->text(), "result[0].name");
  v.CopyValue();
  // A plain value is copied as its bare text, without quotes; a struct, below, is copied as
  // indented JSON.
  EXPECT_EQ(QApplication::clipboard()->text(), "Record 0");
  v.Tree()->setCurrentIndex(m.index(1, 0, top));
  v.CopyValue();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "{\n  \"id\": 1,\n  \"name\": \"Record 1\"\n}");
  v.CollapseAll();
  EXPECT_FALSE(v.Tree()->isExpanded(top));
  v.ExpandAll();
  EXPECT_TRUE(v.Tree()->isExpanded(rec));

  // A struct with every scalar type, echoed.
  ExecuteAt(peer.port(),
            CallText("echo",
                     "<param><value><struct>"
                     "<member><name>b</name><value><boolean>1</boolean></value></member>"
                     "<member><name>d</name><value><double>1.5</double></value></member>"
                     "<member><name>s</name><value>two\nlines</value></member>"
                     "<member><name>t</name><value><dateTime.iso8601>20261215T08:00:00"
                     "</dateTime.iso8601></value></member>"
                     "<member><name>x</name><value><base64>SGVsbG8=</base64></value></member>"
                     "<member><name>e</name><value><array><data/></array></value></member>"
                     "</struct></value></param>"));
  ASSERT_EQ(m.rowCount(), 1);
  const QModelIndex s = m.index(0, 0);
  // The summary names the first three members only. The line break in s becomes a space here,
  // while the member's own row shows a sign for it, so that both stay on one line.
  EXPECT_EQ(Row(s), "params[0] | struct | 6 members: b=true, d=1.5, s=two lines");
  QStringList rows;
  for (int i = 0; i < m.rowCount(s); ++i) rows << QString::fromStdString(Row(m.index(i, 0, s)));
  EXPECT_EQ(rows, QStringList({"b | boolean | true", "d | double | 1.5",
                               QString("s | string | two") + QChar(0x21B5) + "lines",
                               "t | dateTime.iso8601 | 20261215T08:00:00",
                               "x | base64 | SGVsbG8=", "e | array | 0 items"}));

  // A fault: its code and string at the top; the Text view stays as it always was.
  ExecuteAt(peer.port(), CallText("fail", ""));
  // A fault has no struct row above it: its code and its string are the two top rows, which is why
  // the parent here is the root.
  ASSERT_EQ(m.rowCount(), 2);
  EXPECT_EQ(Row(m.index(0, 0)), "faultCode | int | 4");
  EXPECT_EQ(Row(m.index(1, 0)), "faultString | string | Too many parameters");
  EXPECT_EQ(Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText(), "#4 : Too many parameters");
  EXPECT_NE(Find<TTextView>(f, "Response")->toPlainText().indexOf("Too many parameters"), -1);
  // Saved as JSON: the fault as its object.
  const std::string json_file = (dir / "reply.json").string();
  // The answer for the save dialog has to be queued before the click, since the dialog asks for it
  // during the click. The saved file ends with a newline, which the copied JSON above does not.
  desktop.save_answers.push_back(QString::fromStdString(json_file));
  Find<QToolButton>(f, "ValuesSaveJson")->click();
  EXPECT_EQ(ReadFile(json_file),
            "{\n  \"faultCode\": 4,\n  \"faultString\": \"Too many parameters\"\n}\n");

  // The XML view: indented, an element a line.
  Find<TResponseViews>(f, "ResponseViews")->SetMode("XML");
  const QString xml = Find<TResponseViews>(f, "ResponseViews")->Xml()->toPlainText();
  EXPECT_NE(xml.indexOf("\n  <fault>\n    <value>\n      <struct>\n"), -1) << xml.toStdString();
  // The indent is two spaces a level. The int lies under methodResponse, fault, value, struct,
  // member and value, six levels, hence twelve spaces. An element that holds only text stays on
  // one line with it.
  EXPECT_NE(xml.indexOf("\n            <int>4</int>\n"), -1) << xml.toStdString();
}

// Ctrl+F finds in every view and says which match of how many; Enter goes on, wrapping round.
TEST_F(ResponseViewsTest, CtrlFFindsInEveryView) {
  PythonPeer peer;
  TMainForm& f = Start();
  ExecuteAt(peer.port(), CallText("records", "<param><value><int>3</int></value></param>"));
  auto* views = Find<TResponseViews>(f, "ResponseViews");
  auto* field = Find<QLineEdit>(f, "ResponseFind");
  auto* count = Find<QLabel>(f, "ResponseFindCount");
  // Each count stands for one press of Enter, so a list longer than the number of matches tests
  // the wrap: three records give 1, 2, 3 and then 1 again. A single match stays "1 of 1" however
  // often Enter is pressed.
  const struct {
    const char* mode;
    const char* sought;
    QStringList counts;  // after each Enter
  } cases[] = {
      {"Text", "record", {"1 of 3", "2 of 3", "3 of 3", "1 of 3"}},
      {"XML", "RECORD", {"1 of 3", "2 of 3"}},
      {"Table", "record 2", {"1 of 1", "1 of 1"}},
      {"Wire", "content-length", {"1 of 2", "2 of 2", "1 of 2"}},
      {"Text", "nowhere", {"No match"}},
  };
  for (const auto& c : cases) {
    views->SetMode(c.mode);
    QApplication::processEvents();
    // The shortcut is sent to the views with the focus on them, so the check that the field has it
    // afterwards shows that Ctrl+F moved it there and not that it was left from the round before.
    views->setFocus();
    QTest::keyClick(views, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(field->hasFocus()) << c.mode;
    field->setText(c.sought);
    for (const QString& expected : c.counts) {
      QTest::keyClick(field, Qt::Key_Return);
      EXPECT_EQ(count->text(), expected) << c.mode << " " << c.sought;
    }
  }
  // The Values view finds with its own field.
  views->SetMode("Values");
  QTest::keyClick(views, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(views->Values()->FindEdit()->hasFocus());
  // The shared field is hidden in this view, so there are never two find fields to choose between.
  EXPECT_FALSE(field->isVisible());
}

// Copy path, the name's hint and Capture as variable name a value as a scenario does: the
// path copied, read by a scenario's path reader, finds that very value, whatever its members
// are called; and the Values view finds it again by that path.
TEST_F(ResponseViewsTest, APathCopiedFindsItsValueInAScenario) {
  // The names are picked to break a plain dotted path: a dot, brackets, an empty name, a leading
  // blank, a line break, and one name used twice. Some of them would read as a different path if
  // they were written without quotes.
  const std::string reply =
      "<methodResponse><params><param><value><struct>"
      "<member><name>uid</name><value><int>7</int></value></member>"
      "<member><name>a.b</name><value>dotted</value></member>"
      "<member><name>x[0]</name><value>bracketed</value></member>"
      "<member><name></name><value>unnamed</value></member>"
      "<member><name> lead</name><value>blank</value></member>"
      "<member><name>two&#10;lines</name><value>broken</value></member>"
      "<member><name>list</name><value><array><data><value><struct><member><name>id</name>"
      "<value><i4>1</i4></value></member></struct></value><value><array><data><value>deep"
      "</value></data></array></value></data></array></value></member>"
      "<member><name>dup</name><value>first</value></member>"
      "<member><name>dup</name><value>last</value></member>"
      "</struct></value></param><param><value><int>2</int></value></param></params>"
      "</methodResponse>";
  // The string comes before the code in this fault, but the expected rows below start with the
  // code, so the view has to put the two in its own order.
  const std::string fault =
      "<methodResponse><fault><value><struct>"
      "<member><name>faultString</name><value>No</value></member>"
      "<member><name>faultCode</name><value><int>3</int></value></member>"
      "<member><name>detail.x</name><value><array><data><value>d</value></data></array>"
      "</value></member></struct></value></fault></methodResponse>";
  // The server hands out its replies in this order, and the expected paths below have to be listed
  // in the same one.
  LoopbackServer server({Script::Reply(HttpReply(reply)), Script::Reply(HttpReply(fault))});
  TMainForm& f = Start();
  auto* views = Find<TResponseViews>(f, "ResponseViews");
  views->SetMode("Values");
  TValuesView& v = *views->Values();
  TValuesModel& m = Model();
  // Names that would be misread after a dot are written in brackets and quotes, with a line break
  // as \n. The first parameter is "result" and the second "params[1]". The two members called dup
  // share one path, so it is listed twice.
  const std::vector<QStringList> expected = {
      {"result", "result.uid", "result[\"a.b\"]", "result[\"x[0]\"]", "result[\"\"]",
       "result[\" lead\"]", "result[\"two\\nlines\"]", "result.list", "result.list[0]",
       "result.list[0].id", "result.list[1]", "result.list[1][0]", "result.dup", "result.dup",
       "params[1]"},
      {"fault.faultCode", "fault.faultString", "fault[\"detail.x\"]", "fault[\"detail.x\"][0]"}};
  for (const QStringList& paths : expected) {
    ExecuteAt(server.Port(), CallText("x", ""));
    ASSERT_TRUE(v.Error().isEmpty()) << Str(v.Error());
    v.ExpandAll();
    // Every row, in reading order.
    std::vector<QModelIndex> rows;
    // Kept in a std::function because a lambda cannot call itself by name. It notes a row before
    // it goes into its children, which gives the order in which the open tree is read from top to
    // bottom.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex at = m.index(r, 0, parent);
        rows.push_back(at);
        walk(at);
      }
    };
    // An invalid index stands for the root, so the walk starts at the top rows.
    walk({});
    QStringList copied;
    for (const QModelIndex& row : rows) {
      // The buttons work on the current row, so it must be set before they are clicked.
      v.Tree()->setCurrentIndex(row);
      Find<QToolButton>(f, "ValuesCopyPath")->click();
      const QString path = QApplication::clipboard()->text();
      copied << path;
      SCOPED_TRACE(Str(path));
      EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), path);
      // Capture as variable names the same path.
      Find<QToolButton>(f, "ValuesCapture")->click();
      ASSERT_FALSE(desktop.text_questions.isEmpty());
      EXPECT_TRUE(desktop.text_questions.last().contains("The value at " + path + " becomes"))
          << Str(desktop.text_questions.last());
      // A scenario finds the value there; of two members of one name, the last, as the view
      // finds it too.
      xmlrpc::Value scratch;
      const xmlrpc::Value* found = ValueAt(*m.Message(), Str(path), scratch);
      const QModelIndex again = m.IndexOfPath(path);
      // Pointers are compared, not contents: both ways have to end at the same value inside the
      // message, and an equal value elsewhere in it would not do.
      EXPECT_EQ(m.ValueOf(again), found);
      const xmlrpc::Value* shown = m.ValueOf(row);
      // The first of the two members called dup cannot be reached by a path, because the last one
      // wins. For its row the path leads to "last"; for the other rows it must lead back to the
      // very value and row it was copied from.
      if (shown->type() == xmlrpc::Type::String && shown->Text() == "first") {
        EXPECT_EQ(found->Text(), "last");
      } else {
        EXPECT_EQ(found, shown);
        EXPECT_EQ(again, row);
      }
    }
    EXPECT_EQ(copied, paths);
  }
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
}

// A count says where a match stands in the reply it was made in: the next reply, in any view,
// shows none until Enter finds again.
TEST_F(ResponseViewsTest, ANewReplyTakesTheOldFindCountAway) {
  PythonPeer peer;
  TMainForm& f = Start();
  auto* views = Find<TResponseViews>(f, "ResponseViews");
  const struct {
    const char *mode, *field, *count;
  } cases[] = {
      {"Text", "ResponseFind", "ResponseFindCount"},
      {"Wire", "ResponseFind", "ResponseFindCount"},
      {"Values", "ValuesFind", "ValuesFindCount"},
  };
  for (const auto& c : cases) {
    views->SetMode(c.mode);
    ExecuteAt(peer.port(), CallText("records", "<param><value><int>3</int></value></param>"));
    auto* field = Find<QLineEdit>(f, c.field);
    auto* count = Find<QLabel>(f, c.count);
    // The blank at the end matters: the called method is named "records", and without the blank a
    // view that shows the request would count that name too. The last search then finds just the
    // one record of the new reply.
    field->setText("record ");
    QTest::keyClick(field, Qt::Key_Return);
    // Two presses move the count to the second match, so the "1 of 1" after the new reply cannot
    // be the old count left standing.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(count->text().startsWith("2 of ")) << c.mode << " " << Str(count->text());
    ExecuteAt(peer.port(), CallText("records", "<param><value><int>1</int></value></param>"));
    // Read before Enter is pressed again: the reply itself has to take the count away, in the
    // views with the shared field and in Values with its own.
    EXPECT_EQ(Str(count->text()), "") << c.mode;
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(Str(count->text()), "1 of 1") << c.mode;
  }
}

TEST_F(ResponseViewsTest, AnUnreadableReplyShowsItsErrorAndStaysReadableAsTextAndXml) {
  // The XML is well formed and only the value is wrong, so the Text and XML views can show it
  // while the Values view cannot.
  const std::string body =
      "<methodResponse><params><param><value><i4>x</i4></value>"
      "</param></params></methodResponse>";
  LoopbackServer server({Script::Reply(HttpReply(body))});
  TMainForm& f = Start();
  Find<TResponseViews>(f, "ResponseViews")->SetMode("Values");
  ExecuteAt(server.Port(), CallText("x", ""));
  EXPECT_EQ(Model().rowCount(), 0);
  const QString error = Find<TResponseViews>(f, "ResponseViews")->Values()->Error();
  EXPECT_TRUE(error.startsWith("The reply cannot be read as values: ")) << error.toStdString();
  // The message has to say where the bad value is, not only that there is one.
  EXPECT_NE(error.indexOf("params[0]"), -1) << error.toStdString();
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText().toStdString(), body);
  Find<TResponseViews>(f, "ResponseViews")->SetMode("XML");
  EXPECT_EQ(Find<TResponseViews>(f, "ResponseViews")->Xml()->toPlainText().toStdString(),
            "<methodResponse>\n  <params>\n    <param>\n      <value>\n        <i4>x</i4>\n"
            "      </value>\n    </param>\n  </params>\n</methodResponse>\n");
  // Clearing the reply clears every view.
  Find<TTextView>(f, "Response")->clear();
  EXPECT_TRUE(Find<TResponseViews>(f, "ResponseViews")->Values()->Error().isEmpty());
  EXPECT_TRUE(Find<TResponseViews>(f, "ResponseViews")->Xml()->toPlainText().isEmpty());
}

TEST_F(ResponseViewsTest, IndentingKeepsTextAndCopesWithAnyInput) {
  // The > inside the quoted attribute must not end the tag, and the <x> in the CDATA section must
  // not be taken for one. Text between elements gets a line of its own, while <d></d> stays as
  // written and is not shortened to <d/>.
  EXPECT_EQ(IndentXml("<?xml version='1.0'?>\n<a x=\"1>2\"><b>t</b><c/><d></d>tail<!-- n -->"
                      "<![CDATA[<x>]]></a>"),
            "<?xml version='1.0'?>\n<a x=\"1>2\">\n  <b>t</b>\n  <c/>\n  <d></d>\n  tail\n"
            "  <!-- n -->\n  <![CDATA[<x>]]>\n</a>\n");
  // End tags without a start must not take the depth below zero, so they stay at the left edge. A
  // tag that is never closed is kept as it stands, so no input is lost.
  EXPECT_EQ(IndentXml("</a></b>text<unclosed"), "</a>\n</b>\ntext\n<unclosed\n");
  // Empty input stays empty: no newline is added for a line that does not exist.
  EXPECT_EQ(IndentXml(""), "");
}

TEST_F(ResponseViewsTest, TheChosenViewSurvivesARestartAndNothingElseInTheFileChanges) {
  // One start and exit with nothing changed gives the settings file to compare with. The view's
  // key is not in it, so the default view is not written down.
  Start();
  Exit();
  const std::string before = ReadFile(files.settings);
  EXPECT_EQ(before.find("ResponseView"), std::string::npos);
  Find<TResponseViews>(Start(), "ResponseViews")->SetMode("Values");
  Exit();
  std::string after = ReadFile(files.settings);
  const std::string line = "ResponseView=Values";
  const std::size_t at = after.find(line);
  ASSERT_NE(at, std::string::npos) << after;
  // Takes out the whole line with its newline: with the line at 10 and its newline at 29, 29 + 1 -
  // 10 = 20 characters go. Were it the last line without a newline, npos + 1 would wrap to 0 and
  // the huge count would erase up to the end.
  after.erase(at, after.find('\n', at) + 1 - at);
  EXPECT_EQ(after, before);
  EXPECT_EQ(Find<TResponseViews>(Start(), "ResponseViews")->Mode(), "Values");
  // Going back to the default view must be remembered too, and must not leave the stored "Values"
  // in force.
  Find<TResponseViews>(*form, "ResponseViews")->SetMode("Text");
  Exit();
  EXPECT_EQ(Find<TResponseViews>(Start(), "ResponseViews")->Mode(), "Text");
}

// Hostile values reach the window only through the Values view: a clear error or a
// bounded tree, never a crash. The huge base64 value is left to the command line's test:
// the window shows it as one cut row.
TEST_F(ResponseViewsTest, HostileValuesInTheValuesView) {
  TMainForm& f = Start();
  Find<TResponseViews>(f, "ResponseViews")->SetMode("Values");
  // A new server for each case plays that case's replies, so nothing left over from one case is
  // served to the next.
  for (const HostileCase& c : HostileValueCases()) {
    if (c.name == "AHugeBase64Value") continue;
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.scripts);
    ExecuteAt(server.Port(), CallText("x", ""));
    const std::string error =
        Find<TResponseViews>(f, "ResponseViews")->Values()->Error().toStdString();
    // A case that names an error must show it and leave the tree empty. A case without one must be
    // read, and it is held to a single top row: the million members are counted in full, but the
    // summary names only three.
    if (!c.json_error.empty()) {
      EXPECT_NE(error.find(c.json_error), std::string::npos) << error;
      EXPECT_EQ(Model().rowCount(), 0);
    } else {
      EXPECT_EQ(error, "");
      ASSERT_EQ(Model().rowCount(), 1);
      EXPECT_EQ(Row(Model().index(0, 0)), "params[0] | struct | 1000000 members: m=, m=, m=");
    }
    // Empties the views before the next case, so that an error or rows seen there cannot be those
    // of this one.
    Find<TTextView>(f, "Response")->clear();
  }
}

}  // namespace
}  // namespace brevandt::test

// The request editor's help on a bare text editor: the colours, the check that marks the first
// place a methodCall cannot be read, and completion.
#include "window/widgets/request_editor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <cmath>
#include <memory>

#include "support/find_control.h"
#include "support/fixtures.h"
#include "support/peers.h"
#include "support/process.h"
#include "window/widgets/controls.h"
#include "window/window_fixture.h"

namespace brevandt {
namespace {

// Exercises the request editor's help first on a plain QPlainTextEdit and then inside the real
// window. The tests set a text and wait for the help's signals, or call CheckNow for an answer at
// once, or send keys and read the completion list. Colours and marks are read back from the
// editor's own text layout and compared with the highlighter, so a format that never reaches the
// shown text fails. The window tests reach the same help through named controls and check what it
// puts in the problem panel, in the menus and on the clipboard.
class RequestEditorTest : public ::testing::Test {
 protected:
  RequestEditorTest() : editor(std::make_unique<QPlainTextEdit>()) {
    help = new TRequestEditorHelp(editor.get());
    editor->resize(600, 400);
    editor->show();
  }

  // The format the editor shows at `position` of its text.
  QTextCharFormat FormatAt(int position) const {
    // A highlighter keeps its formats in each block's layout, not in the document's character
    // formats, so a cursor's charFormat() would not show them. The ranges count from the start of
    // their block: in "ab\ncd" position 4 lies in the block that starts at 3, so the range sought
    // holds 1.
    const QTextBlock block = editor->document()->findBlock(position);
    const int at = position - block.position();
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
      if (at >= r.start && at < r.start + r.length) return r.format;
    // A place that no range covers gives an empty format, with no colour set and no underline.
    return {};
  }
  std::string ColourAt(int position) const {
    return S(FormatAt(position).foreground().color().name());
  }
  // Finds the first occurrence only, and gives -1 for a text that is absent. Pieces passed here
  // must therefore be chosen so that their first occurrence is the one meant, as "int>42" is,
  // where "int>" alone would say less.
  int At(const QString& piece) const {
    return static_cast<int>(editor->toPlainText().indexOf(piece));
  }
  // The completions the list shows.
  QStringList Offered() const {
    // Reads the completer's filtered model, which holds the rows left after matching the typed
    // prefix. It can be read with the popup hidden too, so tests that care about visibility ask
    // ListShown as well.
    QStringList items;
    const QAbstractItemModel* m = help->Completer()->completionModel();
    for (int i = 0; i < m->rowCount(); ++i) items << m->index(i, 0).data().toString();
    return items;
  }
  bool ListShown() const { return help->Completer()->popup()->isVisible(); }
  void PutCursorAfter(const QString& piece) {
    // textCursor() returns a copy, so moving it does nothing until setTextCursor hands it back.
    // The piece must be in the text: with At giving -1 the cursor would land at a place unrelated
    // to it.
    QTextCursor c = editor->textCursor();
    c.setPosition(At(piece) + static_cast<int>(piece.size()));
    editor->setTextCursor(c);
  }

  std::unique_ptr<QPlainTextEdit> editor;
  TRequestEditorHelp* help;
};

// WCAG's contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
  // Relative luminance, from 0 for black to 1 for white. The channels are made linear before they
  // are weighted, because the stored values follow the sRGB curve; the three weights add up to 1.
  auto lum = [](const QColor& c) {
    auto ch = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
  };
  const double x = lum(a), y = lum(b);
  // The lighter colour goes on top, so the order of the arguments does not matter and the result
  // is at least 1. White on black gives (1 + 0.05) / (0 + 0.05) = 21.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST_F(RequestEditorTest, TagsTypesValuesAndCommentsEachHaveTheirColourOnLightAndDarkPalettes) {
  editor->setPlainText(
      "<?xml version=\"1.0\"?>\n"
      "<!-- a comment\nover two lines -->\n"
      "<value><int>42</int></value>\n"
      "<other kind=\"x\">plain</other>\n"
      "<value><string><![CDATA[<int>kept</int>]]></string></value>");
  // The mid grey is the hard case: its luminance is about 0.216, so white on it reaches only 1.05
  // / 0.266, about 3.9, while black reaches about 5.3. The tag, type and value colours can pass
  // 4.5 there only by being darker than the base, so picking light or dark colours by a rough
  // guess is not enough.
  struct Look {
    const char* name;
    QColor base, text;
  } looks[] = {{"light", QColor("#ffffff"), QColor("#000000")},
               {"dark", QColor("#1e1f22"), QColor("#dcdcdc")},
               {"mid grey", QColor("#808080"), QColor("#000000")}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, look.base);
    palette.setColor(QPalette::Text, look.text);
    editor->setPalette(palette);
    // The formats are read only after pending events have run, so that work the palette change has
    // queued is done before the colours are compared.
    QApplication::processEvents();
    const TXmlRpcFormats& f = help->Highlighter()->Formats();
    const QColor tag = f.tag.foreground().color(), type = f.type.foreground().color(),
                 value = f.value.foreground().color(), comment = f.comment.foreground().color();
    // Text that must be read needs 4.5; comments and the problem mark, checked below, are held to
    // the lower limit of 3.
    for (const QColor& c : {tag, type, value})
      EXPECT_GE(Contrast(c, look.base), 4.5) << c.name().toStdString();
    EXPECT_GE(Contrast(comment, look.base), 3.0) << comment.name().toStdString();
    EXPECT_GE(Contrast(f.problem, look.base), 3.0) << f.problem.name().toStdString();
    // A set drops duplicates, so a size of 4 means that no two of the colours are the same.
    EXPECT_EQ(QSet<QRgb>({tag.rgb(), type.rgb(), value.rgb(), comment.rgb()}).size(), 4);

    // What the editor shows follows the palette.
    EXPECT_EQ(ColourAt(At("<value>")), S(tag.name()));
    // The first "value>" is the one inside the first "<value>", one place after the bracket
    // checked above: the bracket has the tag colour and the name after it the type colour.
    EXPECT_EQ(ColourAt(At("value>")), S(type.name()));
    EXPECT_EQ(ColourAt(At("int>42")), S(type.name()));
    EXPECT_EQ(ColourAt(At("42")), S(value.name()));
    EXPECT_EQ(ColourAt(At("</int>") + 1), S(tag.name()));  // the slash
    EXPECT_EQ(ColourAt(At("other")), S(tag.name()));       // not an XML-RPC name
    EXPECT_EQ(ColourAt(At("kind")), S(tag.name()));
    EXPECT_EQ(ColourAt(At("plain")), S(value.name()));
    EXPECT_EQ(ColourAt(At("over two")), S(comment.name()));  // a comment's second line
    EXPECT_EQ(ColourAt(At("xml version")), S(comment.name()));
    EXPECT_EQ(ColourAt(At("<int>kept")), S(value.name()));  // inside CDATA: text, not a tag
    EXPECT_TRUE(FormatAt(At("42")).underlineStyle() != QTextCharFormat::WaveUnderline);
  }
}

TEST_F(RequestEditorTest, MarksTheFirstPlaceAMethodCallCannotBeReadAndLeavesTheTextAlone) {
  struct Case {
    const char* name;
    const char* text;
    int line, column;
    const char* message;
    const char* marked;
  } cases[] = {
      {"an unclosed tag",
       "<?xml version=\"1.0\"?>\n<methodCall>\n<methodName>demo.add</methodName>\n"
       "<params><param><value><int>2</int></value></param>\n</methodCall>\n",
       5, 1, "mismatched tag", "</methodCall>"},
      {"a bad int",
       "<methodCall>\n<methodName>x</methodName>\n"
       "<params><param><value><int>20x</int></value></param></params>\n</methodCall>\n",
       3, 28, "not an integer: \"20x\" (at params[0])", "20x"},
      {"no methodName", "<methodCall>\n<params></params>\n</methodCall>\n", 3, 1,
       "a methodCall without <methodName>", "</methodCall>"},
      {"text after the end", "<methodCall><methodName>x</methodName></methodCall>\n  hello\n", 2, 3,
       "junk after document element", "hello"},
      {"columns count characters",
       "<methodCall><methodName>Gr\xC3\xBC\xC3\x9F"
       "e\xF0\x9F\x98\x80</methodName><params><param>"
       "<value><i4> x </i4></value></param></params></methodCall>",
       1, 71, "not an integer", "x"},
      {"an unknown type",
       "<methodCall><methodName>m</methodName>\n<params><param><value><integer>1</integer>"
       "</value></param></params></methodCall>",
       2, 23, "unknown type <integer>", "<integer>"},
      {"a text that ends early", "<methodCall><methodName>m</methodName>\n\n", 1, 38,
       "no element found", ">"},
      // Only a reference that is the whole value is left to its variable.
      {"a reference beside a number",
       "<methodCall><methodName>m</methodName><params><param><value><int>1{{count}}</int>"
       "</value></param></params></methodCall>",
       1, 66, "not an integer: \"1{{count}}\"", "1{{count}}"},
      {"a reference in nil",
       "<methodCall><methodName>m</methodName><params><param><value><nil>{{none}}</nil>"
       "</value></param></params></methodCall>",
       1, 66, "text in <nil>", "{{none}}"},
      {"a methodResponse",
       "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value>1</value></param></params>"
       "</methodResponse>",
       2, 1, "not a methodCall", "<methodResponse>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor->setPlainText(QString::fromUtf8(c.text));
    const std::string sent = MemoText(editor.get());
    // The spy can be made after the text is set because the check runs later, from the event loop.
    // A new spy for each case means that entry 0 belongs to this text and not to an earlier one.
    QSignalSpy problem(help, &TRequestEditorHelp::Problem);
    ASSERT_TRUE(problem.wait(10000));
    EXPECT_EQ(problem.at(0).at(0).toInt(), c.line);
    EXPECT_EQ(problem.at(0).at(1).toInt(), c.column);
    EXPECT_THAT(S(problem.at(0).at(2).toString()), ::testing::HasSubstr(c.message));
    // The start is a position in the document, in UTF-16 units, while the column counts
    // characters. In the case with the emoji, 70 characters stand before the x, giving column 71,
    // but the emoji takes two units, so the start is 71 and not 70.
    const int start = help->Highlighter()->ProblemStart();
    EXPECT_EQ(S(editor->toPlainText().mid(start, help->Highlighter()->ProblemLength())), c.marked);
    EXPECT_EQ(FormatAt(start).underlineStyle(), QTextCharFormat::WaveUnderline);
    // The text is what it was, byte for byte, and nothing was written into it.
    EXPECT_EQ(MemoText(editor.get()), sent);
    // setPlainText empties the undo history, so an undo step here could only come from something
    // that edited the document afterwards, such as a mark made by changing the text's own formats.
    EXPECT_FALSE(editor->document()->isUndoAvailable());
  }

  // Put right, the mark goes.
  editor->setPlainText("<methodCall><methodName>m</methodName></methodCall>");
  // Success has its own signal, so this waits for a finished check instead of taking the lack of a
  // problem as proof that one ran.
  QSignalSpy fine(help, &TRequestEditorHelp::NoProblem);
  ASSERT_TRUE(fine.wait(10000));
  EXPECT_EQ(help->Highlighter()->ProblemLength(), 0);
  EXPECT_NE(FormatAt(0).underlineStyle(), QTextCharFormat::WaveUnderline);

  // A typed value whose whole text is a {{name}} reference reads: the variable fills it when
  // the call is sent, whether or not anything defines it now.
  editor->setPlainText(
      "<methodCall><methodName>m</methodName><params>\n"
      "<param><value><int>{{count}}</int></value></param>\n"
      "<param><value><boolean>\n  {{ flag }}\n</boolean></value></param>\n"
      "<param><value><double>{{ratio}}</double></value></param>\n"
      "<param><value><dateTime.iso8601>{{when}}</dateTime.iso8601></value></param>\n"
      "<param><value><base64>{{blob}}</base64></value></param>\n"
      "</params></methodCall>");
  // CheckNow leaves its result in LastProblem without waiting for the typing pause. The message
  // after << is evaluated only when the expectation fails, which is when LastProblem has a value
  // to read.
  help->CheckNow();
  EXPECT_FALSE(help->LastProblem().has_value()) << S(help->LastProblem()->message);
}

TEST_F(RequestEditorTest, TheCheckWaitsForAPauseInTyping) {
  editor->setPlainText("<methodCall><methodName></methodName></methodCall>");
  // The check that the first text starts has to be over before the keys are sent; otherwise its
  // NoProblem could arrive later and be counted among the results of the typing. An empty method
  // name passes this check.
  QSignalSpy checked(help, &TRequestEditorHelp::NoProblem);
  ASSERT_TRUE(checked.wait(10000));
  checked.clear();
  QSignalSpy problem(help, &TRequestEditorHelp::Problem);
  PutCursorAfter("<methodName>");
  // The keys are sent without a delay between them and the event loop does not run in between, so
  // a check at this point would have to be made directly in the key handling.
  QTest::keyClicks(editor.get(), "demo.add<");      // the last key breaks the text
  EXPECT_EQ(problem.count() + checked.count(), 0);  // nothing is read while keys come
  ASSERT_TRUE(problem.wait(10000));
  // Lets a second result that is already due arrive before the count is taken.
  QApplication::processEvents();
  EXPECT_EQ(problem.count(), 1);  // one check for the whole run of keys
  EXPECT_EQ(checked.count(), 0);
}

TEST_F(RequestEditorTest, CompletesMethodNamesInsideMethodName) {
  // The names share parts on purpose: "help" is found in the middle of one name and in another
  // case, and "SYS" fits two of the three, so the tests below show matching anywhere in the name
  // and without regard to case.
  help->SetMethodNames({"system.listMethods", "system.methodHelp", "demo.add"});
  editor->setPlainText("<methodCall><methodName></methodName></methodCall>");
  PutCursorAfter("<methodName>");
  QTest::keyClicks(editor.get(), "help");
  ASSERT_TRUE(ListShown());
  EXPECT_EQ(S(Offered().join(" ")), "system.methodHelp");
  // Tab goes to the editor, not to the popup, and takes the first entry without an arrow key. The
  // typed "help" is replaced, not added to: the result holds system.methodHelp once, with nothing
  // before it.
  QTest::keyClick(editor.get(), Qt::Key_Tab);
  EXPECT_FALSE(ListShown());
  EXPECT_EQ(S(editor->toPlainText()),
            "<methodCall><methodName>system.methodHelp</methodName></methodCall>");

  // Escape takes the list away and leaves what was typed.
  editor->setPlainText("<methodCall><methodName></methodName></methodCall>");
  PutCursorAfter("<methodName>");
  QTest::keyClicks(editor.get(), "SYS");
  ASSERT_TRUE(ListShown());
  EXPECT_EQ(S(Offered().join(" ")), "system.listMethods system.methodHelp");
  QTest::keyClick(help->Completer()->popup(), Qt::Key_Escape);
  EXPECT_FALSE(ListShown());
  EXPECT_EQ(S(editor->toPlainText()), "<methodCall><methodName>SYS</methodName></methodCall>");

  // The list's choice moves with the arrows; Enter takes it.
  QTest::keyClick(editor.get(), Qt::Key_Backspace);
  ASSERT_TRUE(ListShown());
  QTest::keyClick(help->Completer()->popup(), Qt::Key_Down);
  QTest::keyClick(help->Completer()->popup(), Qt::Key_Return);
  EXPECT_EQ(S(editor->toPlainText()),
            "<methodCall><methodName>system.methodHelp</methodName></methodCall>");

  // Elsewhere nothing is offered.
  editor->setPlainText("<methodCall><params>");
  PutCursorAfter("<params>");
  QTest::keyClicks(editor.get(), "<par");
  EXPECT_FALSE(ListShown());
}

TEST_F(RequestEditorTest, CompletesTypeTagsInsideValue) {
  editor->setPlainText("<param>");
  PutCursorAfter("<param>");
  // Typing the closing bracket of <value> opens the list by itself, with no prefix yet, so the
  // whole set of types is offered.
  QTest::keyClicks(editor.get(), "<value>");
  ASSERT_TRUE(ListShown());
  EXPECT_EQ(Offered().size(), 11);
  EXPECT_TRUE(Offered().contains("dateTime.iso8601"));
  QTest::keyClicks(editor.get(), "<b");
  // Types match from their start, unlike method names: "double" has a b in it and is not offered.
  // The order is the list's own, not alphabetical, and it makes boolean the entry that Return
  // takes.
  EXPECT_EQ(S(Offered().join(" ")), "boolean base64");
  QTest::keyClick(editor.get(), Qt::Key_Return);
  // The typed "<b" is replaced together with its bracket, so the tag does not end up with two.
  EXPECT_EQ(S(editor->toPlainText()), "<param><value><boolean></boolean>");
  // The cursor waits between the tags.
  EXPECT_EQ(editor->textCursor().position(), At("</boolean>"));

  // Straight after <value> a type comes with its brackets; nil is empty.
  editor->setPlainText("<value>");
  PutCursorAfter("<value>");
  // Setting the text from code does not count as typing, so the list is asked for with Ctrl+Space.
  QTest::keyClick(editor.get(), Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(ListShown());
  QTest::keyClicks(editor.get(), "n");
  EXPECT_FALSE(ListShown());  // "n" after <value> is text, no tag
  editor->setPlainText("<value>");
  PutCursorAfter("<value>");
  QTest::keyClick(editor.get(), Qt::Key_Space, Qt::ControlModifier);
  const int nil = static_cast<int>(Offered().indexOf("nil"));
  ASSERT_GE(nil, 0);
  // The row is looked up by name and made current directly, so the test does not depend on where
  // nil stands in the list. The index comes from the completion model because that is the model
  // the popup shows.
  help->Completer()->popup()->setCurrentIndex(help->Completer()->completionModel()->index(nil, 0));
  QTest::keyClick(editor.get(), Qt::Key_Tab);
  EXPECT_EQ(S(editor->toPlainText()), "<value><nil/>");
}

// ---- In the window: the Request memo.

using test::Find;
using test::RequestOf;

class RequestEditorWindowTest : public test::WindowTest {
 protected:
  // The whole address goes into the uri field, beside a host and port that are filled in too. The
  // copied commands have to follow the address: they must reach the demo server's port, not the
  // one set here.
  void PointAt(const std::string& uri) {
    Find<QLineEdit>(*form, "host")->setText("127.0.0.1");
    Find<QLineEdit>(*form, "port")->setText("8765");
    Find<QLineEdit>(*form, "uri")->setText(QString::fromStdString(uri));
  }
  std::string Clipboard() const { return S(QGuiApplication::clipboard()->text()); }
};

// The lines end in CR LF, and 2 + 40 gives the 42 that both copied commands must bring back.
const char* const kAddCall =
    "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n<methodName>demo.add</methodName>\r\n"
    "<params><param><value><int>2</int></value></param>\r\n"
    "<param><value><int>40</int></value></param></params>\r\n</methodCall>\r\n";

TEST_F(RequestEditorWindowTest, CopyAsPutsARunnableCommandOnTheClipboardWithoutThePassword) {
  test::DemoServer demo;
  TMainForm& f = Start();
  PointAt("http://127.0.0.1:" + std::to_string(demo.port()) + "/RPC2");
  RequestOf(f).SetRequestText(kAddCall);

  Trigger(Find<QAction>(f, "CopyAsCurl"));
  // Stops here if the copy was refused, since the next line would then run whatever the clipboard
  // held before.
  ASSERT_TRUE(desktop.boxes.empty()) << test::Str(desktop.Errors().join("|"));
  // The clipboard is handed to bash as one script, so the quoting and line breaks in the copied
  // command are tested as a user's shell would read them.
  const test::ProcessResult curl = test::RunProcess({"/bin/bash", "-c", Clipboard()});
  EXPECT_NE(curl.out.find("<int>42</int>"), std::string::npos) << curl.err << Clipboard();

  Trigger(Find<QAction>(f, "CopyAsPython"));
  test::TempDir dir;
  test::WriteFile(dir / "copied.py", Clipboard());
  const test::ProcessResult python =
      test::RunProcess({"/usr/bin/env", "python3", (dir / "copied.py").string()});
  EXPECT_EQ(python.out, "42\n") << python.err << Clipboard();

  // With a user and a password set, the user goes with the copy and the password does not.
  Find<QLineEdit>(f, "ServerUser")->setText("alice");
  Find<QLineEdit>(f, "ServerPassword")->setText("pw-kept-back");
  for (const char* action : {"CopyAsCurl", "CopyAsPython"}) {
    Trigger(Find<QAction>(f, action));
    EXPECT_NE(Clipboard().find("'alice'"), std::string::npos) << Clipboard();
    EXPECT_EQ(Clipboard().find("pw-kept-back"), std::string::npos) << action;
  }
}

TEST_F(RequestEditorWindowTest, CurlRefusesScgiAndNothingIsCopied) {
  TMainForm& f = Start();
  PointAt("scgi://127.0.0.1:5000/RPC2");
  // A known text on the clipboard lets the test tell a refusal that copies nothing from one that
  // empties the clipboard.
  QGuiApplication::clipboard()->setText("before");
  Trigger(Find<QAction>(f, "CopyAsCurl"));
  // The errors are joined into one text, so this equality also shows that there was exactly one.
  EXPECT_EQ(test::Str(desktop.Errors().join("|")), "curl cannot speak SCGI; use Copy as Python.");
  EXPECT_EQ(Clipboard(), "before");
  Trigger(Find<QAction>(f, "CopyAsPython"));
  EXPECT_NE(Clipboard().find("SCGI"), std::string::npos);
}

TEST_F(RequestEditorWindowTest, TheCopyCommandsAreInTheContextMenuAndBehindTheButton) {
  TMainForm& f = Start();
  QAction* curl = Find<QAction>(f, "CopyAsCurl");
  QAction* python = Find<QAction>(f, "CopyAsPython");
  EXPECT_TRUE(Find<QToolButton>(f, "CopyAsBtn")->menu()->actions().contains(curl));
  EXPECT_TRUE(Find<QToolButton>(f, "CopyAsBtn")->menu()->actions().contains(python));
  auto* request = Find<QPlainTextEdit>(f, "Request");
  // Emitting the signal stands for the right click. The menu must be shown without blocking, or
  // this line would not return before the menu is closed.
  emit request->customContextMenuRequested(QPoint(5, 5));
  QMenu* menu = nullptr;
  // Nothing returns the menu that was opened, so it is sought among the top-level widgets. The
  // button's menu holds the same action; being visible is what tells the two apart.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->actions().contains(curl))
      menu = m;
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->actions().contains(python));
  EXPECT_GT(menu->actions().size(), 3);  // the editor's own commands stay
  menu->close();
}

// The Request page says where its text cannot be read, until it reads again; the template,
// placeholders and all, is not found fault with.
TEST_F(RequestEditorWindowTest, TheRequestPageSaysWhereTheRequestCannotBeRead) {
  TMainForm& f = Start();
  auto* panel = Find<QLabel>(f, "RequestProblemPanel");
  auto* help = Find<TRequestEditorHelp>(f, "RequestEditorHelp");
  // Checks the text the window starts with at once, without waiting for the typing pause to end.
  help->CheckNow();
  EXPECT_FALSE(help->LastProblem());
  EXPECT_EQ(help->Highlighter()->ProblemLength(), 0);
  EXPECT_EQ(panel->text(), "");

  RequestOf(f).SetRequestText(
      "<methodCall>\r\n<methodName>x</methodName>\r\n"
      "<params><param><value><int>20x</int></value></param></params>\r\n</methodCall>\r\n");
  ASSERT_TRUE(test::WaitUntil([&] { return panel->text().startsWith("Line 3"); }));
  EXPECT_EQ(S(panel->text()), "Line 3, column 28: not an integer: \"20x\" (at params[0])");
  // Asks whether the panel would be shown if the page were, so the answer does not depend on which
  // page is in front.
  EXPECT_TRUE(panel->isVisibleTo(&test::RequestOf(f)));
  // The status bar is left to the notices and hints.
  EXPECT_EQ(S(Find<QLabel>(f, "StatusPanel1")->text()).find("Line 3"), std::string::npos);

  RequestOf(f).SetRequestText(kAddCall);
  ASSERT_TRUE(test::WaitUntil([&] { return panel->text().isEmpty(); }));
  EXPECT_FALSE(panel->isVisibleTo(&test::RequestOf(f)));
}

TEST_F(RequestEditorWindowTest, CompletionOffersTheMethodsTheIntrospectionPageLists) {
  test::DemoServer demo;
  TMainForm& f = Start();
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText(QString::number(demo.port()));
  Find<QLineEdit>(f, "uri")->setText("/RPC2");
  auto* help = Find<TRequestEditorHelp>(f, "RequestEditorHelp");
  Click(Find<QPushButton>(f, "listMethodsBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << test::Str(desktop.Errors().join("|"));
  // The names reach the editor's help some time after the click, so the test waits for one that
  // the demo server is known to list before it compares the sizes.
  ASSERT_TRUE(test::WaitUntil([&] { return help->MethodNames().contains("demo.add"); }));
  EXPECT_EQ(help->MethodNames().size(), Find<QListWidget>(f, "MethodNameList")->count());

  Click(Find<QPushButton>(f, "ClearMetodNamesBtn"));
  // Emptying the page's list must empty the completions too, or names of a server no longer listed
  // would still be offered.
  EXPECT_TRUE(test::WaitUntil([&] { return help->MethodNames().isEmpty(); }));
}

}  // namespace
}  // namespace brevandt

// The reply view: lines, wrapping, and editing like a memo.
#include "window/widgets/textview.h"

#include "xml/utf8xmlpars.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>

namespace brevandt {
namespace {

class TextViewTest : public ::testing::Test {
 protected:
  // Rows depend on the width, so the view is sized and shown and its pending events handled before
  // a test adds text. Focus is set here too, since the Tab test checks that it stays.
  TextViewTest() {
    view.resize(300, 200);
    view.show();
    view.setFocus();
    QApplication::processEvents();
  }
  TTextView view;
};

TEST_F(TextViewTest, HoldsLines) {
  EXPECT_TRUE(view.IsEmpty());
  // An empty line still counts: the text is "" both now and after clear(), and only LineCount
  // tells 1 from 0.
  view.AddLine("");
  EXPECT_EQ(view.LineCount(), 1);
  view.AddLine("[Help of x]");
  // A line break inside the added text starts a line of its own, so the count goes from 2 to 4.
  view.AddLine("a\nb");
  EXPECT_EQ(view.toPlainText(), "\n[Help of x]\na\nb");
  EXPECT_EQ(view.LineCount(), 4);
  view.clear();
  EXPECT_EQ(view.toPlainText(), "");
  EXPECT_EQ(view.LineCount(), 0);
  view.setPlainText("x\ny");
  EXPECT_EQ(view.LineCount(), 2);
}

TEST_F(TextViewTest, WrapsToTheWidthAndOnResize) {
  QString words;
  // Each word ends in a blank, the last one too, so the comparison below also proves that blanks
  // at row ends are kept.
  for (int i = 0; i < 2000; ++i) words += "word" + QString::number(i) + " ";
  view.AddLine(words);
  view.AddLine(QString(20000, 'x'));  // no blank to break at: broken anywhere
  const int rows = view.RowCount();
  EXPECT_GT(rows, 100);
  view.resize(600, 200);
  QApplication::processEvents();
  EXPECT_LT(view.RowCount(), rows);
  // Two unwrapped lines would give exactly 2 rows, so more than 2 shows the wider view still
  // wraps.
  EXPECT_GT(view.RowCount(), 2);
  EXPECT_EQ(view.toPlainText(), words + "\n" + QString(20000, 'x'));  // wrapping adds nothing
  EXPECT_FALSE(view.grab().isNull());
}

TEST_F(TextViewTest, TypingEditingAndTheTabKey) {
  QTest::keyClicks(&view, "ab");
  QTest::keyClick(&view, Qt::Key_Tab);
  QTest::keyClicks(&view, "c");
  EXPECT_EQ(view.toPlainText(), "ab\tc");
  EXPECT_TRUE(view.hasFocus());  // Tab did not move the focus
  // The caret goes from offset 4 to 2, between "b" and the tab, so Return moves the tab to the
  // next line. Backspace at that line's start joins the two again, and Delete then takes the tab
  // ahead of the caret.
  QTest::keyClick(&view, Qt::Key_Left);
  QTest::keyClick(&view, Qt::Key_Left);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(view.toPlainText(), "ab\n\tc");
  QTest::keyClick(&view, Qt::Key_Backspace);
  EXPECT_EQ(view.toPlainText(), "ab\tc");
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(view.toPlainText(), "abc");
  QTest::keyClick(&view, Qt::Key_Home);
  // Shift keeps the selection start at Home, so the whole "abc" is selected and the typed "z"
  // replaces it.
  QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
  QTest::keyClicks(&view, "z");
  EXPECT_EQ(view.toPlainText(), "z");
}

TEST_F(TextViewTest, SelectingCopyingAndPasting) {
  view.AddLine("first line");
  view.AddLine("second");
  // A position is {line, offset}, both from 0: {1, 6} is the end of "second", and two steps left
  // with Shift select "nd".
  view.SetCaret({1, 6});
  QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(view.SelectedText(), "nd");
  view.SetCaret({0, 6});
  // With true the earlier position stays as the other end of the selection: from offset 6 of
  // "first line" to offset 3 of "second", with the line break between them.
  view.SetCaret({1, 3}, true);
  EXPECT_EQ(view.SelectedText(), "line\nsec");
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view.SelectedText(), "first line\nsecond");
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "first line\nsecond");
  // Placing the caret drops the Ctrl+A selection; otherwise the paste would replace the whole text
  // instead of adding to its end.
  view.SetCaret({1, 6});
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(view.toPlainText(), "first line\nsecondfirst line\nsecond");
  // A click puts the caret where it points; a drag selects.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(1, 5));
  EXPECT_EQ(view.Caret(), (TTextView::Pos{0, 0}));
}

TEST_F(TextViewTest, CaretMovesByRowsThroughWrappedLines) {
  view.AddLine(QString(3000, 'y'));
  view.AddLine("end");
  view.SetCaret({0, 0});
  const int rows = view.RowCount();
  ASSERT_GT(rows, 3);
  // "end" takes one row and the long line the other rows - 1, so that many steps from row 0 arrive
  // exactly on "end".
  for (int i = 0; i < rows - 1; ++i) QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.Caret().line, 1);
  QTest::keyClick(&view, Qt::Key_Up);
  EXPECT_EQ(view.Caret().line, 0);
  // Up must land on the long line's last row, not its start; an offset of 0 would mean the caret
  // had moved by whole lines.
  EXPECT_GT(view.Caret().offset, 0);
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view.Caret(), (TTextView::Pos{1, 3}));
  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(view.Caret(), (TTextView::Pos{0, 0}));
}

// A line shown from shared UTF-8 bytes reads, wraps, paints, selects and edits as the same
// line converted: plain and multi-byte text, tabs, byte order marks, bytes that are not
// UTF-8 (such a line is converted), several lines.
TEST(TextViewShared, ShowsWhatTheConvertedLineShows) {
  std::string words;
  // A tab follows word0, word9, word18 and so on, so tab stops fall at varying places in the rows.
  for (int i = 0; i < 300; ++i) words += "word" + std::to_string(i) + (i % 9 ? " " : "\t");
  const std::string texts[] = {
      words,
      "\xEF\xBB\xBF" + words +
          "caf\xC3\xA9 \xF0\x9F\x98\x80\xF0\x9F\x98\x80 \xE4\xB8\xAD\xEF\xBB\xBF",
      std::string(5000, 'x') + "\xF0\x9F\x98\x80" + std::string(3000, 'y'),
      "first\r\n\xEF\xBB\xBFsecond\t" + words + "\n\r\nlast",
      "\xFF\xFE not UTF-8 \xC3 " + words,
      "",
      "\n",
  };
  for (const bool blanked : {false, true}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text.substr(0, 30) + (blanked ? " (blanked)" : ""));
      TTextView converted, shared;
      for (TTextView* v : {&converted, &shared}) {
        v->resize(300, 200);
        v->show();
      }
      QApplication::processEvents();
      auto bytes = std::make_shared<const std::string>(text);
      if (blanked) {
        // Tabs and line breaks read as blanks, without the blanked text being made.
        converted.AddUtf8Line(std::string_view(CollapseWhitespace(text, false)));
        shared.AddUtf8Line(TUtf8Lines::Blanked(bytes));
      } else {
        converted.AddUtf8Line(std::string_view(text));
        shared.AddUtf8Line(bytes);
      }
      EXPECT_EQ(shared.toPlainText(), converted.toPlainText());
      EXPECT_EQ(shared.LineCount(), converted.LineCount());
      EXPECT_EQ(shared.RowCount(), converted.RowCount());
      // The scroll bar limits a value to its range, so the last one shows the bottom of the text.
      for (int at : {0, converted.RowCount() / 2, converted.RowCount()}) {
        converted.verticalScrollBar()->setValue(at);
        shared.verticalScrollBar()->setValue(at);
        EXPECT_EQ(shared.grab().toImage(), converted.grab().toImage()) << "row " << at;
      }
      for (TTextView* v : {&converted, &shared}) {
        v->SelectAll();
        v->SetCaret({0, 7});
        // In a text of one line this selects backwards, from offset 7 to 3. Short texts such as ""
        // do not have these positions, and both views must then treat them alike.
        v->SetCaret({v->LineCount() - 1, 3}, true);
      }
      EXPECT_EQ(shared.SelectedText(), converted.SelectedText());
      for (TTextView* v : {&converted, &shared}) {
        // The insertion falls inside a word: "word0" becomes "word<typed>0". The rows are compared
        // again afterwards because the edited line has to be wrapped anew.
        v->SetCaret({0, 4});
        v->InsertText("<typed>");
      }
      EXPECT_EQ(shared.toPlainText(), converted.toPlainText());
      EXPECT_EQ(shared.RowCount(), converted.RowCount());
    }
  }
}

// A long shared line is wrapped a slice at a time from the event loop; its first rows show at
// once, and a key pressed meanwhile finds every row there.
TEST(TextViewShared, ALongLineIsWrappedInSlices) {
  // Each piece is 38 bytes but 37 characters, so byte and character offsets drift further apart
  // along the line.
  std::string text;
  while (text.size() < 4000000) text += "<value><int>12345</int></value> caf\xC3\xA9 ";
  TTextView converted, shared;
  for (TTextView* v : {&converted, &shared}) {
    v->resize(300, 200);
    v->show();
  }
  QApplication::processEvents();
  converted.AddUtf8Line(std::string_view(text));
  shared.AddUtf8Line(std::make_shared<const std::string>(text));
  // No events have run since the line was added, so the remaining slices are still waiting.
  EXPECT_TRUE(shared.Wrapping());
  // The rows in view are there (the scroll bar still grows).
  EXPECT_EQ(shared.viewport()->grab().toImage(), converted.viewport()->grab().toImage());
  while (shared.Wrapping()) QApplication::processEvents();
  EXPECT_EQ(shared.RowCount(), converted.RowCount());

  shared.AddUtf8Line(std::make_shared<const std::string>(text));
  // Without wrapping still under way, the key press below would prove nothing.
  ASSERT_TRUE(shared.Wrapping());
  shared.setFocus();
  // The end of the text is known only once all rows are, so the key has to finish the wrapping
  // before the caret moves.
  QTest::keyClick(&shared, Qt::Key_End, Qt::ControlModifier);
  EXPECT_FALSE(shared.Wrapping());
  // The shared view now holds the same text twice at the same width, hence twice the rows.
  EXPECT_EQ(shared.RowCount(), 2 * converted.RowCount());
  EXPECT_EQ(shared.Caret().line, 1);
}

}  // namespace
}  // namespace brevandt

// The reply view: lines, wrapping, and editing like a memo.
#include "window/textview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPixmap>
#include <QTest>

namespace brevandt {
namespace {

class TextViewTest : public ::testing::Test {
 protected:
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
  view.AddLine("");
  EXPECT_EQ(view.LineCount(), 1);
  view.AddLine("[Help of x]");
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
  for (int i = 0; i < 2000; ++i) words += "word" + QString::number(i) + " ";
  view.AddLine(words);
  view.AddLine(QString(20000, 'x'));  // no blank to break at: broken anywhere
  const int rows = view.RowCount();
  EXPECT_GT(rows, 100);
  view.resize(600, 200);
  QApplication::processEvents();
  EXPECT_LT(view.RowCount(), rows);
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
  QTest::keyClick(&view, Qt::Key_Left);
  QTest::keyClick(&view, Qt::Key_Left);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(view.toPlainText(), "ab\n\tc");
  QTest::keyClick(&view, Qt::Key_Backspace);
  EXPECT_EQ(view.toPlainText(), "ab\tc");
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(view.toPlainText(), "abc");
  QTest::keyClick(&view, Qt::Key_Home);
  QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
  QTest::keyClicks(&view, "z");
  EXPECT_EQ(view.toPlainText(), "z");
}

TEST_F(TextViewTest, SelectingCopyingAndPasting) {
  view.AddLine("first line");
  view.AddLine("second");
  view.SetCaret({1, 6});
  QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(view.SelectedText(), "nd");
  view.SetCaret({0, 6});
  view.SetCaret({1, 3}, true);
  EXPECT_EQ(view.SelectedText(), "line\nsec");
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view.SelectedText(), "first line\nsecond");
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "first line\nsecond");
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
  for (int i = 0; i < rows - 1; ++i) QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.Caret().line, 1);
  QTest::keyClick(&view, Qt::Key_Up);
  EXPECT_EQ(view.Caret().line, 0);
  EXPECT_GT(view.Caret().offset, 0);
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view.Caret(), (TTextView::Pos{1, 3}));
  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(view.Caret(), (TTextView::Pos{0, 0}));
}

}  // namespace
}  // namespace brevandt

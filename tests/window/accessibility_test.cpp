// The window for everyone: every control a keyboard reaches has a name a screen reader
// reads, every icon has an image drawn for a screen at twice the scale, and the colours of the
// XML views read on a dark desktop as on a light one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPalette>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeWidget>

#include "support/find_control.h"
#include "window/pages/response_views.h"
#include "window/pages/scenario_page.h"
#include "window/pages/xml_view.h"
#include "window/widgets/syntax_colors.h"
#include "window/window_fixture.h"

namespace brevandt::test {
namespace {

TEST_F(WindowTest, EveryControlTheKeyboardReachesHasAName) {
  TMainForm& f = Start();
  QStringList nameless;
  int reached = 0;
  // The focus chain from the window round to itself: every control Tab can reach, on every
  // page.
  QWidget* w = &f;
  do {
    w = w->nextInFocusChain();
    if (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().startsWith("qt_")) continue;
    ++reached;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr) << Str(w->objectName());
    if (a->text(QAccessible::Name).trimmed().isEmpty())
      nameless << w->objectName() + " (" + w->metaObject()->className() + ")";
  } while (w != &f);
  EXPECT_GT(reached, 60);
  EXPECT_TRUE(nameless.isEmpty()) << Str(nameless.join(", "));
  // A labelled field takes its label's caption; a control with a hint, the hint.
  EXPECT_EQ(
      QAccessible::queryAccessibleInterface(Find<QWidget>(f, "host"))->text(QAccessible::Name),
      "Host");
}

// An icon scaled up from a small image is blurred on a screen at 200 %: each icon the window
// shows (buttons, menu commands, the file browser's lists) has an image of at least twice the
// size it is shown at, or draws itself at any size.
TEST_F(WindowTest, EveryIconIsCrispAtTwiceTheScale) {
  TMainForm& f = Start();
  QStringList blurred;
  int icons = 0;
  auto check = [&](const QIcon& icon, QSize shown, const QString& where) {
    if (icon.isNull()) return;
    ++icons;
    QSize largest;
    for (const QSize& s : icon.availableSizes()) largest = largest.expandedTo(s);
    const QSize needed = shown * 2;
    const bool drawn_at_any_size = icon.availableSizes().isEmpty();
    if (!drawn_at_any_size &&
        (largest.width() < needed.width() || largest.height() < needed.height()))
      blurred << QString("%1 (%2 px, largest %3 px)")
                     .arg(where)
                     .arg(shown.width())
                     .arg(largest.width());
  };
  // The window's own controls; Qt's (a line edit's clear button, "qt_..." parts) are the
  // desktop theme's.
  auto own = [](const QObject* o) {
    return !o->objectName().isEmpty() && !o->objectName().startsWith("qt_") &&
           !o->objectName().startsWith("_q_");
  };
  for (const QAbstractButton* b : f.findChildren<QAbstractButton*>())
    if (own(b)) check(b->icon(), b->iconSize(), b->objectName());
  const int small = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
  const int in_list = QApplication::style()->pixelMetric(QStyle::PM_ListViewIconSize);
  for (const QAction* a : f.findChildren<QAction*>())
    if (own(a)) check(a->icon(), QSize(small, small), a->objectName());
  for (const QComboBox* box : f.findChildren<QComboBox*>())
    for (int i = 0; i < box->count(); ++i)
      check(box->itemIcon(i), box->iconSize(), box->objectName() + ": " + box->itemText(i));
  for (const QListWidget* list : f.findChildren<QListWidget*>())
    for (int i = 0; i < list->count(); ++i)
      check(list->item(i)->icon(),
            list->iconSize().isValid() ? list->iconSize() : QSize(in_list, in_list),
            list->objectName() + ": " + list->item(i)->text().trimmed());
  EXPECT_GT(icons, 5);
  EXPECT_TRUE(blurred.isEmpty()) << Str(blurred.join("\n"));
}

// Where the keys go in a list is plain to see: the current item (a tree's whole row) is framed
// in a colour that stands out from the selection's, and under a desktop that greys an inactive
// window's selection the selected row keeps its colour, frame and all.
TEST_F(WindowTest, TheKeyboardsPlaceInAListIsPlainToSee) {
  TMainForm& f = Start();
  f.resize(900, 600);  // every column in view
  Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, "tabScenario"));
  Find<TScenarioPage>(f, "tabScenario")->Begin("steps", {"one", "two", "three"}, false);
  auto* steps = Find<QTreeWidget>(f, "ScenarioSteps");
  steps->setCurrentItem(steps->topLevelItem(1));
  const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);

  // A pixel of the current row: its top edge, and its fill, in the row's first and last
  // column (the last, "Why", is empty).
  struct Row {
    QColor top_first, top_last, fill;
  };
  auto look = [&] {
    QApplication::processEvents();
    const QImage image = steps->viewport()->grab().toImage();
    const QModelIndex current = steps->currentIndex();
    const QRect first = steps->visualRect(current.siblingAtColumn(0));
    const QRect last = steps->visualRect(current.siblingAtColumn(3));
    return Row{image.pixelColor(first.center().x(), first.top()),
               image.pixelColor(last.right() - 8, last.top()),
               image.pixelColor(last.right() - 8, last.center().y())};
  };
  steps->setFocus();
  ASSERT_TRUE(WaitUntil([steps] { return steps->hasFocus(); }));
  Row row = look();
  EXPECT_EQ(Str(row.fill.name()), Str(highlight.name()));
  EXPECT_GE(ContrastRatio(row.top_first, row.fill), 3.0) << Str(row.top_first.name());
  EXPECT_GE(ContrastRatio(row.top_last, row.fill), 3.0) << Str(row.top_last.name());

  // A desktop whose inactive windows show a grey selection; another window in front.
  const QPalette before = QApplication::palette();
  QPalette greying = before;
  greying.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xdd, 0xdd, 0xdd));
  greying.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
  QApplication::setPalette(greying);
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(WaitUntil([&f] { return !f.isActiveWindow(); }));
  row = look();
  QApplication::setPalette(before);
  EXPECT_EQ(Str(row.fill.name()), Str(highlight.name()));
  EXPECT_GE(ContrastRatio(row.top_last, row.fill), 3.0) << Str(row.top_last.name());
}

TEST(SyntaxColorsTest, TheXmlViewReadsOnDarkAndLightPalettes) {
  QPalette dark;
  dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
  QPalette light;
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::Text, Qt::black);
  for (const QPalette& p : {dark, light}) {
    const TSyntaxColors c = SyntaxColors(p);
    for (const QColor& color : {c.tag, c.name, c.value, c.text, c.error})
      EXPECT_GE(ContrastRatio(color, p.color(QPalette::Base)), 4.5) << Str(color.name());
    // The view colours its text with the colours of the palette it has, and again when the
    // palette changes.
    TXmlView view;
    view.setPalette(p);
    view.ShowReply("<methodResponse><params/></methodResponse>");
    const QTextBlock first = view.document()->firstBlock();
    const auto formats = first.layout()->formats();
    ASSERT_FALSE(formats.isEmpty());
    EXPECT_EQ(formats.front().format.foreground().color(), c.tag);
  }
  TXmlView view;
  view.setPalette(light);
  view.ShowReply("<a>x</a>");
  view.setPalette(dark);
  QApplication::processEvents();
  EXPECT_EQ(view.document()->firstBlock().layout()->formats().front().format.foreground().color(),
            SyntaxColors(dark).tag);
}

}  // namespace
}  // namespace brevandt::test

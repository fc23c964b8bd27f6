// The window for everyone: every control a keyboard reaches has a name a screen reader
// reads, and the colours of the XML views read on a dark desktop as on a light one.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextLayout>

#include "support/find_control.h"
#include "window/pages/response_views.h"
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

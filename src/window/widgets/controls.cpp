/*
 * Builds and names small controls, attaches key commands, names controls for screen readers,
 * frames the current item of item views, and converts text between UTF-8 strings and memos. The
 * focus frame comes from one proxy style shared by the views it is set on, which repaints their
 * cells over the application's style. Memos hold bare LF breaks, so the text helpers add or drop
 * the CR at that border. AddLine and TrackMemoLines share a property on the memo that records
 * whether it has lines.
 */
#include "window/widgets/controls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextCursor>
#include <QTreeView>

#include <algorithm>
#include <map>
#include <vector>

#include "util/text.h"

namespace brevandt {

namespace {

// The editor cannot tell an empty memo from one holding a single empty line, so the memo
// remembers that it has lines until it is emptied.
constexpr const char* kHasLines = "brevandtHasLines";

}  // namespace

QLabel* MakeLabel(const char* name, const QString& caption, QWidget* parent) {
  auto* l = new QLabel(caption, parent);
  l->setObjectName(name);
  return l;
}

namespace {

// An event filter that belongs to the control it watches, so it lives exactly as long as that
// control and needs no removal.
class TKeyCommand : public QObject {
 public:
  TKeyCommand(QObject* parent, std::initializer_list<int> keys, std::function<void()> command)
      : QObject(parent), keys_(keys), command_(std::move(command)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(e);
      // The keypad's keys carry a modifier flag of their own; without masking it, Enter on the
      // keypad would look like a modified key and be passed on.
      const auto mods = key->modifiers() & ~Qt::KeypadModifier;
      if (mods == Qt::NoModifier &&
          std::find(keys_.begin(), keys_.end(), key->key()) != keys_.end()) {
        command_();
        // Returning true ends the event here, so the control does not handle the key as well.
        return true;
      }
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  std::vector<int> keys_;
  std::function<void()> command_;
};

}  // namespace

void OnKeys(QWidget* control, std::initializer_list<int> keys, std::function<void()> command) {
  control->installEventFilter(new TKeyCommand(control, keys, std::move(command)));
}

QString FindCountText(const QString& sought, TFindCount count) {
  // Tested before the total, so that an empty search field shows nothing rather than "No match".
  if (sought.isEmpty()) return {};
  if (count.total == 0) return "No match";
  return QString("%1 of %2").arg(count.ordinal).arg(count.total);
}

void GiveAccessibleNames(QWidget* root) {
  // Captions by the control they name, gathered first so that the pass below needs one lookup per
  // control. The "&" that marks a shortcut letter is dropped, as it would be read out.
  std::map<const QWidget*, QString> labelled;
  for (const QLabel* label : root->findChildren<QLabel*>())
    if (label->buddy()) labelled[label->buddy()] = label->text().remove('&');
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->accessibleName().isEmpty()) continue;
    // A control such as a button already offers its caption as its name; setting another would
    // replace that.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (a && !a->text(QAccessible::Name).trimmed().isEmpty()) continue;
    QString name;
    if (auto it = labelled.find(w); it != labelled.end()) name = it->second;
    if (name.isEmpty()) name = w->statusTip();
    // Names starting with "qt_" belong to Qt's own inner widgets and would mean nothing to a
    // listener.
    if (name.isEmpty() && !w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) {
      // "HistoryRunAgainBtn" reads as "History run again btn".
      const QString o = w->objectName();
      for (int i = 0; i < o.size(); ++i) {
        // A space goes in only where a capital follows a small letter, so a run of capitals stays
        // together: "URLBox" is left as it is, while "RunBtn" becomes "Run btn".
        if (i > 0 && o[i].isUpper() && o[i - 1].isLower()) name += ' ';
        name += i > 0 && o[i].isUpper() && o[i - 1].isLower() ? o[i].toLower() : o[i];
      }
    }
    if (!name.isEmpty()) w->setAccessibleName(name);
  }
}

namespace {

// The application's style, with item views drawn as ShowFocusClearly says.
class TFocusStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    const auto* view = qobject_cast<const QAbstractItemView*>(widget);
    // The frame is drawn below, whatever the base style makes of a focus frame.
    if (view && element == PE_FrameFocusRect) return;
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    if (view && item && element == PE_PanelItemViewRow) {
      // A tree's row outside its cells, in an active window's colours too.
      QStyleOptionViewItem row(*item);
      row.state |= State_Active;
      QProxyStyle::drawPrimitive(element, &row, painter, widget);
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* view = qobject_cast<const QAbstractItemView*>(widget);
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    if (element != CE_ItemViewItem || !view || !item) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    // Works on a copy, since the option belongs to the view. The active state keeps the
    // selection's colours in an inactive window, and without the focus state the base style adds
    // no focus look of its own. The frame comes last so that the cell's background cannot cover
    // it.
    QStyleOptionViewItem o(*item);
    o.state |= State_Active;
    o.state &= ~State_HasFocus;
    QProxyStyle::drawControl(element, &o, painter, widget);
    if (Current(*view, o.index)) DrawFrame(*view, o, painter);
  }

 private:
  // Whether `index` is (in) the current item of a view that has the window's focus.
  static bool Current(const QAbstractItemView& view, const QModelIndex& index) {
    // Asks the window for its focus widget, not the application, because the window keeps that
    // answer while it is inactive and the frame then stays visible.
    const QWidget* focus = view.window()->focusWidget();
    if (focus != &view && focus != view.viewport()) return false;
    const QModelIndex current = view.currentIndex();
    if (!current.isValid() || !index.isValid()) return false;
    // Row numbers repeat under different parents in a tree, so the parent is compared too;
    // otherwise row 0 of every branch would be framed.
    if (view.selectionBehavior() == QAbstractItemView::SelectRows)
      return index.row() == current.row() && index.parent() == current.parent();
    return index == current;
  }

  // Two lines round the item, the text colour outside and the base colour inside, so that
  // the frame shows on a selected item and on an unselected one alike. A row is framed as a
  // whole: each cell draws the part of the frame that is its own.
  static void DrawFrame(const QAbstractItemView& view, const QStyleOptionViewItem& o,
                        QPainter* painter) {
    // Whether this cell carries the left and the right edge of the frame. Both stay true where
    // single items are chosen, which gives the cell a closed box.
    bool first = true, last = true;
    if (view.selectionBehavior() == QAbstractItemView::SelectRows) {
      using P = QStyleOptionViewItem::ViewItemPosition;
      if (o.viewItemPosition != P::Invalid) {
        first = o.viewItemPosition == P::Beginning || o.viewItemPosition == P::OnlyOne;
        last = o.viewItemPosition == P::End || o.viewItemPosition == P::OnlyOne;
      } else if (const auto* table = qobject_cast<const QTableView*>(&view)) {
        const QHeaderView* header = table->horizontalHeader();
        const int at = header->visualIndex(o.index.column());
        // Without a position from the view, the outermost visible columns are searched for by
        // where they stand on screen, since columns can be moved or hidden. With four columns in
        // their original order and the first hidden, low ends at 1 and high at 3, so the cell at 1
        // draws the left edge and the cell at 3 the right one.
        int low = header->count(), high = -1;
        for (int logical = 0; logical < header->count(); ++logical) {
          if (header->isSectionHidden(logical)) continue;
          low = std::min(low, header->visualIndex(logical));
          high = std::max(high, header->visualIndex(logical));
        }
        first = at == low;
        last = at == high;
      }
    }
    const QRect r = o.rect.adjusted(0, 0, -1, -1);
    painter->save();
    painter->setBrush(Qt::NoBrush);
    const QColor colors[] = {o.palette.color(QPalette::Active, QPalette::Text),
                             o.palette.color(QPalette::Active, QPalette::Base)};
    // Ring 0 is the outer line and ring 1 lies one pixel inside it. Left and right move inward
    // only at the ends of the row. For a lone cell 100 pixels wide at x 0, r.right() is 98, so the
    // rings run from 0 to 98 and from 1 to 97.
    for (int ring = 0; ring < 2; ++ring) {
      painter->setPen(QPen(colors[ring], 1));
      const int l = r.left() + (first ? ring : 0), t = r.top() + ring,
                rr = r.right() - (last ? ring : 0), b = r.bottom() - ring;
      painter->drawLine(l, t, rr, t);
      painter->drawLine(l, b, rr, b);
      if (first) painter->drawLine(l, t, l, b);
      if (last) painter->drawLine(rr, t, rr, b);
    }
    painter->restore();
  }
};

}  // namespace

void ShowFocusClearly(QWidget* root) {
  // One style for every view, over the style the application has.
  static QPointer<TFocusStyle> style;
  if (!style) {
    // A fresh style of the same name is made because a proxy style takes ownership of its base;
    // handing it the application's own style object would take that over.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    style = new TFocusStyle(base);
    // setStyle leaves ownership with the caller, so the application owns the style. When it is
    // destroyed the QPointer turns null, and a later call makes a new one.
    style->setParent(qApp);
  }
  for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
    // A list box's or a completer's list is a window of its own.
    if (view->window() != root->window()) continue;
    view->setStyle(style);
  }
}

QFrame* MakePanel(const char* name, QWidget* parent) {
  auto* panel = Named(new QFrame(parent), name);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  return panel;
}

std::string MemoText(const QPlainTextEdit* memo) {
  std::string text = S(memo->toPlainText());
  std::string out;
  // Leaves room for one added CR per 16 bytes, so text with lines of ordinary length is built
  // without growing the string again.
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // The editor's text has LF breaks only, so each gets a CR before it: "a\nb" becomes "a\r\nb".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

QString ForMemo(const std::string& text) {
  QString q = Q(text);
  q.replace("\r\n", "\n");
  return q;
}

QString AsLines(const std::string& text) {
  QString q = ForMemo(text);
  // Only one break is dropped, so empty lines at the end survive: "a\r\n" gives "a", and
  // "a\r\n\r\n" gives "a\n", which shows an empty second line.
  if (q.endsWith('\n')) q.chop(1);
  return q;
}

std::string AsMemoLines(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + 64);
  for (std::string_view line : SplitLines(bytes)) {
    out += line;
    out += "\r\n";
  }
  return out;
}

void AddLine(QPlainTextEdit* memo, const QString& text) {
  // The document is asked as well, because text put in by other means than AddLine leaves the
  // property unset.
  const bool has_lines = memo->property(kHasLines).toBool() || !memo->document()->isEmpty();
  QTextCursor c(memo->document());
  c.movePosition(QTextCursor::End);
  if (has_lines) c.insertBlock();
  c.insertText(text);
  // Set after the insertion: a change signal that finds the document still empty, as after adding
  // an empty line, would make TrackMemoLines reset it.
  memo->setProperty(kHasLines, true);
}

void TrackMemoLines(QPlainTextEdit* memo) {
  QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo] {
    if (memo->document()->isEmpty()) memo->setProperty(kHasLines, false);
  });
}

}  // namespace brevandt

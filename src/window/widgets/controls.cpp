#include "window/widgets/controls.h"

#include <QAccessible>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>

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

class TKeyCommand : public QObject {
 public:
  TKeyCommand(QObject* parent, std::initializer_list<int> keys, std::function<void()> command)
      : QObject(parent), keys_(keys), command_(std::move(command)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(e);
      const auto mods = key->modifiers() & ~Qt::KeypadModifier;
      if (mods == Qt::NoModifier &&
          std::find(keys_.begin(), keys_.end(), key->key()) != keys_.end()) {
        command_();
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
  if (sought.isEmpty()) return {};
  if (count.total == 0) return "No match";
  return QString("%1 of %2").arg(count.ordinal).arg(count.total);
}

void GiveAccessibleNames(QWidget* root) {
  std::map<const QWidget*, QString> labelled;
  for (const QLabel* label : root->findChildren<QLabel*>())
    if (label->buddy()) labelled[label->buddy()] = label->text().remove('&');
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->accessibleName().isEmpty()) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (a && !a->text(QAccessible::Name).trimmed().isEmpty()) continue;
    QString name;
    if (auto it = labelled.find(w); it != labelled.end()) name = it->second;
    if (name.isEmpty()) name = w->statusTip();
    if (name.isEmpty() && !w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) {
      // "HistoryRunAgainBtn" reads as "History run again btn".
      const QString o = w->objectName();
      for (int i = 0; i < o.size(); ++i) {
        if (i > 0 && o[i].isUpper() && o[i - 1].isLower()) name += ' ';
        name += i > 0 && o[i].isUpper() && o[i - 1].isLower() ? o[i].toLower() : o[i];
      }
    }
    if (!name.isEmpty()) w->setAccessibleName(name);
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
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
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
  const bool has_lines = memo->property(kHasLines).toBool() || !memo->document()->isEmpty();
  QTextCursor c(memo->document());
  c.movePosition(QTextCursor::End);
  if (has_lines) c.insertBlock();
  c.insertText(text);
  memo->setProperty(kHasLines, true);
}

void TrackMemoLines(QPlainTextEdit* memo) {
  QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo] {
    if (memo->document()->isEmpty()) memo->setProperty(kHasLines, false);
  });
}

}  // namespace brevandt

#pragma once
// Small helpers the pages share for making controls and moving text in and out of them.
// Text crosses into a control as UTF-8 and comes out the same way; a memo shows CR LF line
// breaks as lines of their own and gives its text back with every line ended by CR LF.
#include <QString>
#include <functional>
#include <initializer_list>
#include <string>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace brevandt {

inline QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string S(const QString& s) {
  return s.toUtf8().toStdString();
}

// Where a match found stands among all matches (1-based) and how many there are; 0 of 0
// when none. "2 of 4", "No match" or nothing (no text sought), as find bars show it.
struct TFindCount {
  int ordinal = 0;
  int total = 0;
};
QString FindCountText(const QString& sought, TFindCount count);

// Runs a command so that a failure escaping it goes to the window's default error handler
// and never crosses the event loop; every page runs its commands through the one it is given.
using TGuard = std::function<void(const std::function<void()>&)>;

// Names a control as the layout names it and gives it its hint, if any.
template <typename W>
W* Named(W* w, const char* name, const QString& hint = QString()) {
  w->setObjectName(name);
  if (!hint.isEmpty()) w->setStatusTip(hint);
  return w;
}

QLabel* MakeLabel(const char* name, const QString& caption, QWidget* parent);
// Gives every control under `root` that a screen reader would find nameless a name: the
// caption of the label that names it, else its hint, else its object name in words.
void GiveAccessibleNames(QWidget* root);
// Makes the keyboard's place plain to see in every list, tree and table of `root`'s window:
// while one holds the focus, its current item (a whole row where it chooses rows) is framed
// in the text colour, and its selection keeps an active window's colours while the window is
// not active, as under a desktop that greys them.
void ShowFocusClearly(QWidget* root);
// Runs `command` in place of the control's own handling when one of `keys` is pressed on it
// without Ctrl, Alt or Shift (the keypad's Enter counts as Enter).
void OnKeys(QWidget* control, std::initializer_list<int> keys, std::function<void()> command);
// A panel with a lowered bevel.
QFrame* MakePanel(const char* name, QWidget* parent);

// A memo's text with every line break written as CR LF.
std::string MemoText(const QPlainTextEdit* memo);
// A text with CR LF breaks as a memo holds it (LF breaks).
QString ForMemo(const std::string& text);
// A text whose CR LF breaks show as lines of their own; the line break after the last line
// ends it rather than adding an empty one.
QString AsLines(const std::string& text);
// A file's bytes as a memo holds its lines: each line ended by CR LF.
std::string AsMemoLines(const std::string& bytes);

// Adds `text` to a memo as one more line (its line breaks show as lines of their own).
// A memo holds lines: adding one to a memo that already has some (an empty line counts)
// starts a new one.
void AddLine(QPlainTextEdit* memo, const QString& text);
// Keeps AddLine's record of whether a memo has lines: an emptied memo has none.
void TrackMemoLines(QPlainTextEdit* memo);

}  // namespace brevandt

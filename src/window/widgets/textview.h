#pragma once
// A multi-line text control for replies that can be tens of megabytes on one line. It
// holds the text as lines, wraps them by measuring characters from a cached width table,
// and lays out and paints only the rows in view, so showing a 10 MB line costs one pass
// over its characters. It edits like a memo: a caret, selection by mouse and keyboard,
// copy, cut, paste, typing, and the Tab key types a tab character.
//
// A large text can be shown straight from shared UTF-8 bytes (AddUtf8Line with a shared
// buffer): its characters are decoded only for the rows painted or the text asked for, and
// it is wrapped in slices on the event loop, so showing it never holds the loop long and
// never makes a UTF-16 copy of it. A line of that kind becomes an ordinary one when edited.
#include <QAbstractScrollArea>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTextLayout;

#include "window/widgets/controls.h"

namespace brevandt {

// A UTF-8 text split into lines and checked, ready to be shown by TTextView::AddUtf8Line;
// made on any thread, so that the window's thread need not pass over the text.
struct TUtf8Lines {
  static TUtf8Lines Split(std::shared_ptr<const std::string> text);
  // `text` with every tab, line feed and carriage return read as a blank, as one line:
  // what Split gives for CollapseWhitespace(*text, false), without making that text.
  static TUtf8Lines Blanked(std::shared_ptr<const std::string> text);

  struct Part {
    std::string_view bytes;  // plain UTF-8 (a byte order mark at its start left out)
    int units = 0;           // its length in UTF-16
    QString converted;       // a line that is not plain UTF-8, as QString::fromUtf8 reads it
    bool plain = true;
    bool blanked = false;  // tabs, line feeds and carriage returns in `bytes` read as blanks
  };
  std::shared_ptr<const std::string> text;
  std::vector<Part> lines;
};

class TTextView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TTextView(QWidget* parent = nullptr);

  // The lines joined by line feeds.
  QString toPlainText() const;
  void setPlainText(const QString& text);
  void clear();
  // Adds one line at the end (line breaks in `text` start further lines).
  void AddLine(const QString& text);
  // The same for UTF-8 text, converted a line at a time so that a large text never exists
  // as a whole in UTF-16 beside its lines.
  void AddUtf8Line(std::string_view text);
  // The same, sharing the bytes instead of converting them: the view keeps `text` alive
  // and decodes only what it shows. Shows what the other form shows.
  void AddUtf8Line(std::shared_ptr<const std::string> text);
  void AddUtf8Line(TUtf8Lines lines);
  int LineCount() const { return static_cast<int>(lines_.size()); }
  bool IsEmpty() const { return lines_.empty(); }

  QString SelectedText() const;
  void SelectAll();
  void Copy() const;
  void Cut();
  void Paste();
  // Replaces the selection (if any) by `text` at the caret, as typing does.
  void InsertText(const QString& text);

  // Selects the next place after the caret (wrapping round) that holds `text`, regardless of
  // case, and says which of how many it is.
  TFindCount Find(const QString& text);

  // Caret and selection anchor as (line, offset) pairs.
  struct Pos {
    int line = 0;
    int offset = 0;
    bool operator==(const Pos& o) const { return line == o.line && offset == o.offset; }
    bool operator<(const Pos& o) const {
      return line < o.line || (line == o.line && offset < o.offset);
    }
  };
  Pos Caret() const { return caret_; }
  void SetCaret(Pos p, bool keep_anchor = false);

  // Visual rows after wrapping, for tests and scrolling (wrapping what is left first).
  int RowCount();
  // True while a line is still being wrapped in slices.
  bool Wrapping() const { return wrap_timer_.isActive(); }

 signals:
  void textChanged();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // Where wrapping a shared line stands between slices.
  struct WrapState {
    int at = 0;            // the next character
    std::size_t byte = 0;  // its byte
    double x = 0;          // the width of the row so far
    int row_start = 0;
    int last_space = -1;
    std::vector<char16_t> row;           // the characters from row_start to `at`
    std::vector<std::size_t> row_bytes;  // and where each one's bytes start
  };

  struct Line {
    QString text;             // the characters, unless `utf8` holds them
    std::vector<int> breaks;  // offsets where the second, third ... rows start
    // A line shown from shared UTF-8: `bytes` (valid UTF-8, in `utf8`) holds `size`
    // characters; break_bytes[i] is where breaks[i] starts in it.
    std::shared_ptr<const std::string> utf8;
    std::string_view bytes;
    int size = 0;
    bool blanked = false;  // tabs, line feeds and carriage returns read as blanks
    std::vector<std::size_t> break_bytes;
    std::unique_ptr<WrapState> wrapping;  // set while it is being wrapped
  };

  static int Size(const Line& line);
  // `count` characters of the line from `from` (fewer at its end).
  QString Mid(const Line& line, int from, int count) const;
  QString Whole(const Line& line) const;
  // Turns a shared line into an ordinary one, before it is edited.
  void Own(Line& line);

  void InvalidateMetrics();
  double CharWidth(QChar c) const;
  void Wrap(Line& line);
  // Wraps a line in slices on until `deadline` (never when null); true when it is done.
  bool WrapOn(Line& line, const std::chrono::steady_clock::time_point* deadline);
  void WrapSome();             // a slice of the wrapping left
  void Added();                // lines have been added: their first rows
  void FinishWrap();           // all of it
  void Rewrap();               // every line (width or font changed)
  void RewrapLine(int index);  // one line changed
  void UpdateRows();
  void UpdateScrollBar();
  int RowStart(int line, int row) const;
  int RowEnd(int line, int row) const;
  int RowOf(const Pos& p) const;  // the visual row (in the whole text) that holds p
  void RowToLine(int row, int& line, int& row_in_line) const;
  void PrepareLayout(QTextLayout& layout, const QString& text) const;
  Pos HitTest(const QPoint& at) const;
  double XOf(const Pos& p) const;
  Pos AtRowX(int row, double x) const;
  void EnsureCaretVisible();
  bool HasSelection() const { return !(anchor_ == caret_); }
  void DeleteSelection();
  void Changed();
  int VisibleRows() const;

  std::vector<Line> lines_;
  std::vector<int> first_row_;  // the first visual row of each line; one more entry at the end
  int rows_total_ = 0;
  int wrap_width_ = 0;
  mutable std::vector<float> widths_;  // advance of each BMP character, NaN until measured
  double tab_width_ = 0;
  int line_height_ = 0;
  Pos caret_, anchor_;
  double goal_x_ = -1;  // the column kept by up and down moves
  bool caret_shown_ = false;
  QTimer wrap_timer_;
};

}  // namespace brevandt

#pragma once
// A multi-line text control for replies that can be tens of megabytes on one line. It
// holds the text as lines, wraps them by measuring characters from a cached width table,
// and lays out and paints only the rows in view, so showing a 10 MB line costs one pass
// over its characters. It edits like a memo: a caret, selection by mouse and keyboard,
// copy, cut, paste, typing, and the Tab key types a tab character.
#include <QAbstractScrollArea>
#include <QString>
#include <string_view>
#include <vector>

class QTextLayout;

namespace brevandt {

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
  int LineCount() const { return static_cast<int>(lines_.size()); }
  bool IsEmpty() const { return lines_.empty(); }

  QString SelectedText() const;
  void SelectAll();
  void Copy() const;
  void Cut();
  void Paste();
  // Replaces the selection (if any) by `text` at the caret, as typing does.
  void InsertText(const QString& text);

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

  // Visual rows after wrapping, for tests and scrolling.
  int RowCount() const { return rows_total_; }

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
  struct Line {
    QString text;
    std::vector<int> breaks;  // offsets where the second, third ... rows start
  };

  void InvalidateMetrics();
  double CharWidth(QChar c) const;
  void Wrap(Line& line) const;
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
};

}  // namespace brevandt

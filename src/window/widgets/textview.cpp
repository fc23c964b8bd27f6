/*
 * Shows and edits plain text as a list of lines, each cut into rows that fit the viewport. A line
 * holds its own QString or a view of shared UTF-8 bytes, which is decoded as it is read and
 * converted when an edit changes that line. Added text gets its breaks from Wrap, and UpdateRows
 * then sums the rows for scrolling, painting and hit tests. Long and shared lines are wrapped in
 * slices from a timer, so code that needs final rows calls FinishWrap first. The selection lies
 * between anchor and caret, both given as line and UTF-16 offset.
 */
#include "window/widgets/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "util/text.h"
#include "xml/utf8xmlpars.h"

namespace brevandt {

namespace {

constexpr int kMargin = 4;
constexpr int kTabColumns = 8;
// Wrapping a shared line goes on in slices of this length.
constexpr auto kWrapSlice = std::chrono::milliseconds(8);
// An ordinary line longer than this is wrapped in slices too.
constexpr qsizetype kWrapInSlices = 1 << 16;

// The UTF-16 length of valid UTF-8 (what QString::fromUtf8 reads unchanged); -1 when it is
// not valid or too long for a line. Runs of ASCII, most of any reply, go eight bytes at a
// time.
qsizetype Utf16Length(std::string_view text) {
  qsizetype units = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      const std::size_t ascii = AsciiRun(text, i);
      i += ascii;
      units += static_cast<qsizetype>(ascii);
      continue;
    }
    const std::size_t n = Utf8SequenceLength(text, i);
    if (n == 0) return -1;
    i += n;
    // A sequence of four bytes is a character beyond U+FFFF, which takes a surrogate pair in
    // UTF-16.
    units += n == 4 ? 2 : 1;
  }
  // Line sizes are kept as int, and half the range lets two of them be added without overflow.
  return units <= std::numeric_limits<int>::max() / 2 ? units : -1;
}

// The characters a blanked line reads as blanks.
bool IsBlanked(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r';
}

// Decodes the valid sequence at `p` into one or two UTF-16 units; returns its length.
int Decode(const char* text, char16_t (&out)[2], int& units) {
  // Read as unsigned, since char may be signed and bytes from 0x80 up would then pass the first
  // comparison as negative numbers.
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned c = p[0];
  if (c < 0x80) {
    out[0] = static_cast<char16_t>(c);
    units = 1;
    return 1;
  }
  if (c < 0xE0) {
    out[0] = static_cast<char16_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
    units = 1;
    return 2;
  }
  if (c < 0xF0) {
    out[0] = static_cast<char16_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    units = 1;
    return 3;
  }
  const char32_t cp =
      ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D, its lower ten bits 0x200 give
  // 0xDE00.
  out[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  units = 2;
  return 4;
}

}  // namespace

TTextView::TTextView(QWidget* parent) : QAbstractScrollArea(parent) {
  // Each start fires once, as soon as the event loop is free, so input and painting get their turn
  // between two slices. WrapSome starts it again while work is left.
  wrap_timer_.setSingleShot(true);
  wrap_timer_.setInterval(0);
  connect(&wrap_timer_, &QTimer::timeout, this, [this] { WrapSome(); });
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  viewport()->setCursor(Qt::IBeamCursor);
  // A bar that came and went would change the viewport's width, and resizeEvent would then wrap
  // every line again.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setBackgroundRole(QPalette::Base);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // UpdateRows reads the line height through VisibleRows, so the metrics must be set before it.
  InvalidateMetrics();
  UpdateRows();
}

// ---------------------------------------------------------------------------------------
// Text

int TTextView::Size(const Line& line) {
  return line.utf8 ? line.size : static_cast<int>(line.text.size());
}

// A shared line is decoded from the last known break at or before `from`, which spares reading a
// long line from its start for each row painted. A negative count reads to the end of the line.
QString TTextView::Mid(const Line& line, int from, int count) const {
  if (!line.utf8) return line.text.mid(from, count);
  from = std::clamp(from, 0, line.size);
  count = count < 0 ? line.size - from : std::min(count, line.size - from);
  if (count <= 0) return {};
  // From the start of the row that holds `from`.
  const auto k = static_cast<std::size_t>(
      std::upper_bound(line.breaks.begin(), line.breaks.end(), from) - line.breaks.begin());
  // With breaks at 80 and 160 and `from` 100, k is 1 and decoding starts at unit 80. The byte for
  // that unit stands at the same index in break_bytes, so both lists must stay equally long.
  int unit = k ? line.breaks[k - 1] : 0;
  std::size_t byte = k ? line.break_bytes[k - 1] : 0;
  // The characters start out uninitialized, so the loop has to write all `count` of them; the
  // clamps above see to it that the line has that many left.
  QString out(count, Qt::Uninitialized);
  char16_t* w = reinterpret_cast<char16_t*>(out.data());
  int written = 0;
  const char* p = line.bytes.data();
  while (written < count) {
    const auto c = static_cast<unsigned char>(p[byte]);
    if (c < 0x80 && unit >= from) {
      w[written++] = line.blanked && IsBlanked(c) ? u' ' : c;
      ++byte, ++unit;
      continue;
    }
    char16_t u[2];
    int n = 0;
    byte += static_cast<std::size_t>(Decode(p + byte, u, n));
    if (line.blanked && IsBlanked(u[0])) u[0] = u' ';
    // Units before `from` are decoded but dropped, and a surrogate pair cut by either end of the
    // range yields just the half inside it.
    for (int j = 0; j < n; ++j, ++unit)
      if (unit >= from && written < count) w[written++] = u[j];
  }
  return out;
}

QString TTextView::Whole(const Line& line) const {
  return line.utf8 ? Mid(line, 0, line.size) : line.text;
}

void TTextView::Own(Line& line) {
  if (!line.utf8) return;
  // The text must be read before the members below are cleared: `bytes` is a view into the string
  // that `utf8` keeps alive, and Whole needs the size too.
  line.text = Whole(line);
  line.utf8.reset();
  line.bytes = {};
  line.size = 0;
  line.break_bytes.clear();
  line.wrapping.reset();
  Wrap(line);
}

QString TTextView::toPlainText() const {
  qsizetype total = 0;
  // One more unit for each line's break; the sum is used for the reserve alone, so being one too
  // high does no harm.
  for (const Line& l : lines_) total += Size(l) + 1;
  QString out;
  out.reserve(total);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i) out += QChar('\n');
    out += Whole(lines_[i]);
  }
  return out;
}

void TTextView::clear() {
  wrap_timer_.stop();
  lines_.clear();
  caret_ = anchor_ = Pos{};
  UpdateRows();
  verticalScrollBar()->setValue(0);
  Changed();
}

void TTextView::setPlainText(const QString& text) {
  wrap_timer_.stop();
  lines_.clear();
  // The old positions must go with the old lines, as RowOf indexes lines_ with them unchecked.
  caret_ = anchor_ = Pos{};
  // An empty text leaves no lines at all, where split would give one empty line. Both read back as
  // an empty string.
  if (!text.isEmpty()) {
    for (const QString& part : text.split('\n')) {
      lines_.push_back(Line{part, {}, {}, {}, 0, {}, {}});
      Wrap(lines_.back());
    }
  }
  Added();
  verticalScrollBar()->setValue(0);
  Changed();
}

void TTextView::AddLine(const QString& text) {
  if (!text.contains(QChar('\n'))) {
    lines_.push_back(Line{text, {}, {}, {}, 0, {}, {}});  // shares the caller's characters
    Wrap(lines_.back());
  } else {
    for (const QString& part : text.split('\n')) {
      lines_.push_back(Line{part, {}, {}, {}, 0, {}, {}});
      Wrap(lines_.back());
    }
  }
  Added();
  Changed();
}

void TTextView::AddUtf8Line(std::string_view text) {
  std::size_t start = 0;
  while (true) {
    // find gives npos when no break is left, and min turns that into the end of the text. "a\n"
    // thus makes two lines, the second empty, and an empty text makes one.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines_.push_back(
        Line{QString::fromUtf8(text.data() + start, static_cast<qsizetype>(end - start)),
             {},
             {},
             {},
             0,
             {},
             {}});
    Wrap(lines_.back());
    if (end == text.size()) break;
    start = end + 1;
  }
  Added();
  Changed();
}

// Cuts a text at its line breaks without copying it: each valid part is a view into the string
// held by out.text, so parts and string must travel together. A part that is not valid UTF-8 gets
// a converted QString instead. A null pointer reads as an empty text, which gives one empty line.
TUtf8Lines TUtf8Lines::Split(std::shared_ptr<const std::string> shared) {
  TUtf8Lines out;
  out.text = shared ? std::move(shared) : std::make_shared<const std::string>();
  // Moving `out` later moves the pointer and not the string, so views into it stay good.
  const std::string_view text = *out.text;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view whole = text.substr(start, end - start);
    Part part;
    part.bytes = whole;
    // As QString::fromUtf8 reads it: a byte order mark at the start is left out.
    if (part.bytes.starts_with("\xEF\xBB\xBF")) part.bytes.remove_prefix(3);
    const qsizetype units = Utf16Length(part.bytes);
    if (units < 0) {
      part.plain = false;
      part.bytes = {};
      // Converted from `whole` with the mark still in place, as fromUtf8 drops it by itself.
      part.converted = QString::fromUtf8(whole.data(), static_cast<qsizetype>(whole.size()));
    } else {
      part.units = static_cast<int>(units);
    }
    out.lines.push_back(std::move(part));
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

// Makes the whole text one line, its line breaks included. Nothing is replaced in the bytes: the
// flag tells Mid and WrapOn to read tabs and line breaks as blanks. Each is one unit before and
// after, so the size counted here holds.
TUtf8Lines TUtf8Lines::Blanked(std::shared_ptr<const std::string> shared) {
  if (!shared) shared = std::make_shared<const std::string>();
  std::string_view bytes = *shared;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const qsizetype units = Utf16Length(bytes);
  // Not plain UTF-8: the blanked text made and converted.
  if (units < 0)
    return Split(std::make_shared<const std::string>(CollapseWhitespace(*shared, false)));
  TUtf8Lines out;
  out.text = std::move(shared);
  Part part;
  part.bytes = bytes;
  part.units = static_cast<int>(units);
  part.blanked = true;
  out.lines.push_back(std::move(part));
  return out;
}

void TTextView::AddUtf8Line(std::shared_ptr<const std::string> text) {
  AddUtf8Line(TUtf8Lines::Split(std::move(text)));
}

void TTextView::AddUtf8Line(TUtf8Lines lines) {
  for (TUtf8Lines::Part& part : lines.lines) {
    Line line;
    if (part.plain) {
      // Every plain line takes its own share of the string, which therefore lives until the last
      // line viewing it is removed or converted by Own.
      line.utf8 = lines.text;
      line.blanked = part.blanked;
      line.bytes = part.bytes;
      line.size = part.units;
    } else {
      line.text = std::move(part.converted);
    }
    lines_.push_back(std::move(line));
    Wrap(lines_.back());
  }
  Added();
  Changed();
}

void TTextView::Added() {
  // Wrap starts the timer for a line it leaves to slices, so an active timer means that work is
  // waiting. In a hidden view no slice is run here, and such a line counts as one row for now.
  if (wrap_timer_.isActive() && isVisible()) {
    WrapSome();  // the first rows at once, the rest from the event loop
  } else {
    UpdateRows();
  }
}

// Called once lines, rows and caret agree again, since a slot connected to textChanged may read
// the view at once.
void TTextView::Changed() {
  viewport()->update();
  emit textChanged();
}

// ---------------------------------------------------------------------------------------
// Measuring and wrapping

void TTextView::InvalidateMetrics() {
  // One width for each UTF-16 unit, measured by CharWidth on first use. NaN marks a width not yet
  // known, as zero is a real one.
  widths_.assign(0x10000, std::numeric_limits<float>::quiet_NaN());
  QFontMetricsF fm(font());
  tab_width_ = fm.horizontalAdvance(QChar(' ')) * kTabColumns;
  // Wrapping takes a remainder by the tab width, so it must not be zero or less.
  if (tab_width_ <= 0) tab_width_ = 32;
  line_height_ = std::max(1, static_cast<int>(std::ceil(fm.lineSpacing())));
}

double TTextView::CharWidth(QChar c) const {
  float& w = widths_[c.unicode()];
  if (std::isnan(w)) {
    // A surrogate pair is measured by its high half alone; the low half adds nothing, so the pair
    // is not counted twice.
    w = c.isLowSurrogate() ? 0.0f : static_cast<float>(QFontMetricsF(font()).horizontalAdvance(c));
  }
  return w;
}

// Breaks are the offsets at which a further row starts, so two breaks make three rows. Callers
// must run UpdateRows afterwards, directly or through Added or WrapSome, because the row sums are
// not touched here.
void TTextView::Wrap(Line& line) {
  line.breaks.clear();
  if (line.utf8 || line.text.size() > kWrapInSlices) {
    // In slices, from the event loop.
    line.break_bytes.clear();
    line.wrapping = std::make_unique<WrapState>();
    if (!wrap_timer_.isActive()) wrap_timer_.start();
    return;
  }
  const QString& t = line.text;
  const qsizetype n = t.size();
  // Without a usable width the line stays one row until resizeEvent brings a width and wraps it
  // again.
  if (wrap_width_ <= 0 || n == 0) return;
  // A little room for the kerning the measured widths do not know about.
  const double avail = std::max(8.0, wrap_width_ - 4.0);
  const QChar* s = t.constData();
  double x = 0;
  int row_start = 0;
  int last_space = -1;
  auto advance = [&](QChar c, double at) {
    // A tab reaches to the next stop, so its width depends on where it stands: with stops 64 apart
    // and the row at 70, it takes 64 - 6 = 58.
    return c == QChar('\t') ? tab_width_ - std::fmod(at, tab_width_) : CharWidth(c);
  };
  for (int i = 0; i < n; ++i) {
    const QChar c = s[i];
    double w = advance(c, x);
    // A blank may hang over the edge, so no wrapped row starts with one. A row takes at least one
    // character however narrow the view is. With room for six equal characters, "one three"
    // overflows at offset 6; the last blank is at 3, so the break falls at 4 and "th" moves down.
    if (x + w > avail && i > row_start && c != QChar(' ')) {
      // Break after the last blank of the row, or here when the row has none.
      int brk = last_space >= row_start && last_space + 1 < i ? last_space + 1 : i;
      // Steps back to the high half so that a pair is not torn apart, unless that would leave the
      // row empty.
      if (s[brk].isLowSurrogate() && brk > row_start) --brk;
      line.breaks.push_back(brk);
      row_start = brk;
      last_space = -1;
      x = 0;
      // The characters carried to the new row are measured afresh from x = 0, as a tab among them
      // changes its width with its place.
      for (int k = brk; k < i; ++k) x += advance(s[k], x);
      w = advance(c, x);
    }
    x += w;
    if (c == QChar(' ')) last_space = i;
  }
}

// The same rows as Wrap gives a short ordinary line, resumed where the last slice ended: the
// characters of the row in hand are kept, as a break can fall back to its last blank. A
// shared line's characters are decoded from its bytes on the way.
bool TTextView::WrapOn(Line& line, const std::chrono::steady_clock::time_point* deadline) {
  WrapState& st = *line.wrapping;
  const int n = Size(line);
  const bool shared = static_cast<bool>(line.utf8);
  const QChar* chars = line.text.constData();
  if (wrap_width_ <= 0 || n == 0) {
    line.wrapping.reset();
    return true;
  }
  const double avail = std::max(8.0, wrap_width_ - 4.0);
  auto advance = [&](QChar c, double at) {
    return c == QChar('\t') ? tab_width_ - std::fmod(at, tab_width_) : CharWidth(c);
  };
  const char* p = line.bytes.data();
  char16_t u[2];
  int units = 0;
  int pending = 0;  // units of the sequence in hand still to be taken
  std::size_t seq_byte = 0;
  while (st.at < n) {
    // The clock is read at most once in 4096 units, as asking for each character would cost too
    // much. It is skipped inside a pair, because the decoded units are locals and a return there
    // would lose the second half.
    if (deadline && (st.at & 0xFFF) == 0 && pending == 0 &&
        std::chrono::steady_clock::now() >= *deadline)
      return false;
    if (pending == 0) {
      // Both halves of a pair note the byte at which their sequence starts.
      seq_byte = st.byte;
      if (shared) {
        st.byte += static_cast<std::size_t>(Decode(p + st.byte, u, units));
        if (line.blanked && IsBlanked(u[0])) u[0] = u' ';
      } else {
        u[0] = chars[st.at].unicode();
        units = 1;
      }
      pending = units;
    }
    // For a pair, units is 2: pending 2 takes u[0] and pending 1 takes u[1].
    const QChar c(u[units - pending]);
    --pending;
    const int i = st.at;
    double w = advance(c, st.x);
    if (st.x + w > avail && i > st.row_start && c != QChar(' ')) {
      int brk = st.last_space >= st.row_start && st.last_space + 1 < i ? st.last_space + 1 : i;
      // The character in hand is not in st.row yet, so it has to come from `c`.
      auto unit_at = [&](int k) {
        return k == i ? c : QChar(st.row[static_cast<std::size_t>(k - st.row_start)]);
      };
      if (unit_at(brk).isLowSurrogate() && brk > st.row_start) --brk;
      const std::size_t brk_byte =
          brk == i ? seq_byte : st.row_bytes[static_cast<std::size_t>(brk - st.row_start)];
      line.breaks.push_back(brk);
      // Mid starts decoding at these bytes, so each break of a shared line needs its entry. A line
      // with its own text has no bytes to point to.
      if (shared) line.break_bytes.push_back(brk_byte);
      const auto drop = static_cast<std::ptrdiff_t>(brk - st.row_start);
      // What stays is the start of the new row: with the row at 0, a break at 4 and `i` at 6,
      // units 4 and 5 are kept. row_start must move by the same amount, or the indexes into st.row
      // would be off.
      st.row.erase(st.row.begin(), st.row.begin() + drop);
      st.row_bytes.erase(st.row_bytes.begin(), st.row_bytes.begin() + drop);
      st.row_start = brk;
      st.last_space = -1;
      st.x = 0;
      for (char16_t k : st.row) st.x += advance(QChar(k), st.x);
      w = advance(c, st.x);
    }
    st.x += w;
    if (c == QChar(' ')) st.last_space = i;
    st.row.push_back(c.unicode());
    st.row_bytes.push_back(seq_byte);
    ++st.at;
  }
  line.wrapping.reset();
  return true;
}

void TTextView::WrapSome() {
  // One deadline serves all lines, so many small shared lines are held to the slice just as one
  // long line is. The first line left unfinished ends the pass, and those after it wait for the
  // next.
  const auto deadline = std::chrono::steady_clock::now() + kWrapSlice;
  bool left = false;
  for (Line& l : lines_) {
    if (l.wrapping && !WrapOn(l, &deadline)) {
      left = true;
      break;
    }
  }
  // Also done when lines are left, so that the rows found so far can be seen and scrolled to.
  UpdateRows();
  viewport()->update();
  // An active timer is the sign for unfinished lines that Added, Rewrap and FinishWrap test. A
  // direct call arrives with the timer still running, so it has to be stopped when nothing is
  // left.
  if (left) {
    wrap_timer_.start();
  } else {
    wrap_timer_.stop();
  }
}

// Wraps what is left without a deadline, so the call takes as long as the remaining text needs. It
// costs next to nothing once all lines are done, which lets every key and mouse handler call it.
void TTextView::FinishWrap() {
  if (!wrap_timer_.isActive()) return;
  wrap_timer_.stop();
  for (Line& l : lines_)
    if (l.wrapping) WrapOn(l, nullptr);
  UpdateRows();
}

int TTextView::RowCount() {
  FinishWrap();
  return rows_total_;
}

void TTextView::Rewrap() {
  for (Line& l : lines_) Wrap(l);
  if (wrap_timer_.isActive()) {
    // The first slice runs at once, so the rows at the top of the text are there for the next
    // paint.
    WrapSome();
  } else {
    UpdateRows();
  }
}

void TTextView::RewrapLine(int index) {
  Wrap(lines_[static_cast<std::size_t>(index)]);
  UpdateRows();
}

// Must follow every change to the lines or their breaks. first_row_ holds the row at which each
// line starts and, in one entry more, the total: lines with 2, 0 and 1 breaks give 0, 3, 4 and 6.
void TTextView::UpdateRows() {
  first_row_.resize(lines_.size() + 1);
  int row = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    first_row_[i] = row;
    row += 1 + static_cast<int>(lines_[i].breaks.size());
  }
  first_row_[lines_.size()] = row;
  rows_total_ = row;
  UpdateScrollBar();
}

int TTextView::VisibleRows() const {
  // Counts whole rows, and one at least, so that a page step moves even in a very low view.
  return std::max(1, viewport()->height() / std::max(1, line_height_));
}

void TTextView::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  // The bar counts rows and not pixels; its highest value puts the last row at the bottom of the
  // view.
  bar->setRange(0, std::max(0, rows_total_ - VisibleRows()));
  bar->setPageStep(VisibleRows());
  bar->setSingleStep(1);
}

// A row runs from RowStart up to, but not including, RowEnd, both offsets within the line.
int TTextView::RowStart(int line, int row) const {
  return row == 0
             ? 0
             : lines_[static_cast<std::size_t>(line)].breaks[static_cast<std::size_t>(row - 1)];
}

int TTextView::RowEnd(int line, int row) const {
  const Line& l = lines_[static_cast<std::size_t>(line)];
  if (static_cast<std::size_t>(row) < l.breaks.size())
    return l.breaks[static_cast<std::size_t>(row)];
  // The last row of a line still being wrapped ends where wrapping has come to.
  return l.wrapping ? l.wrapping->at : Size(l);
}

void TTextView::RowToLine(int row, int& line, int& row_in_line) const {
  auto it = std::upper_bound(first_row_.begin(), first_row_.end() - 1, row);
  line = static_cast<int>(it - first_row_.begin()) - 1;
  line = std::clamp(line, 0, std::max(0, static_cast<int>(lines_.size()) - 1));
  row_in_line = lines_.empty() ? 0 : row - first_row_[static_cast<std::size_t>(line)];
}

int TTextView::RowOf(const Pos& p) const {
  if (lines_.empty()) return 0;
  const Line& l = lines_[static_cast<std::size_t>(p.line)];
  // A caret at a break shows at the start of the next row.
  int r = static_cast<int>(std::upper_bound(l.breaks.begin(), l.breaks.end(), p.offset) -
                           l.breaks.begin());
  return first_row_[static_cast<std::size_t>(p.line)] + r;
}

void TTextView::PrepareLayout(QTextLayout& layout, const QString& text) const {
  layout.setText(text);
  layout.setFont(font());
  QTextOption opt;
  opt.setWrapMode(QTextOption::NoWrap);
  opt.setTabStopDistance(tab_width_);
  layout.setTextOption(opt);
  layout.beginLayout();
  QTextLine tl = layout.createLine();
  if (tl.isValid()) tl.setPosition(QPointF(0, 0));
  layout.endLayout();
}

// ---------------------------------------------------------------------------------------
// Positions

TTextView::Pos TTextView::AtRowX(int row, double x) const {
  if (lines_.empty()) return Pos{};
  // Rows beyond either end are clamped, so paging past the text stops at its first or last row.
  row = std::clamp(row, 0, rows_total_ - 1);
  int line, r;
  RowToLine(row, line, r);
  const int start = RowStart(line, r), end = RowEnd(line, r);
  QTextLayout layout;
  PrepareLayout(layout, Mid(lines_[static_cast<std::size_t>(line)], start, end - start));
  int offset = layout.lineAt(0).xToCursor(x);
  // A position at a break belongs to the next row: stay before the break.
  const bool last_row =
      static_cast<std::size_t>(r) == lines_[static_cast<std::size_t>(line)].breaks.size();
  // For a row from 0 to 80, a point at its right edge gives 80, which RowOf would place on the
  // next row; 79 is returned instead.
  if (!last_row && start + offset >= end && end > start) offset = end - start - 1;
  return Pos{line, start + offset};
}

TTextView::Pos TTextView::HitTest(const QPoint& at) const {
  int row = verticalScrollBar()->value() + (at.y() - kMargin) / std::max(1, line_height_);
  // Division rounds toward zero, so a point just above the first row would still count as that
  // row. Taking the row before it lets a drag past the top edge scroll upwards.
  if (at.y() < kMargin) row = verticalScrollBar()->value() - 1;
  if (row < 0) return Pos{};
  if (row >= rows_total_) {
    if (lines_.empty()) return Pos{};
    const int last = static_cast<int>(lines_.size()) - 1;
    return Pos{last, Size(lines_.back())};
  }
  return AtRowX(row, at.x() - kMargin);
}

// The x counts from the start of the row without the margin, the same measure that AtRowX takes,
// so a vertical move can hand it from one to the other.
double TTextView::XOf(const Pos& p) const {
  if (lines_.empty()) return 0;
  int row = RowOf(p);
  int line, r;
  RowToLine(row, line, r);
  const int start = RowStart(line, r), end = RowEnd(line, r);
  QTextLayout layout;
  PrepareLayout(layout, Mid(lines_[static_cast<std::size_t>(line)], start, end - start));
  return layout.lineAt(0).cursorToX(p.offset - start);
}

// Counts all matches, selects the next one and goes round to the first when none follows. Case is
// ignored, and a match lies within one line. The search resumes one unit after each match, so
// overlapping ones count: "aa" is found twice in "aaa".
TFindCount TTextView::Find(const QString& text) {
  TFindCount found;
  if (text.isEmpty()) return found;
  FinishWrap();
  Pos next{-1, 0};
  Pos first{-1, 0};
  // After the selection (the match found last), else from the caret.
  const Pos from = HasSelection() ? std::max(caret_, anchor_) : caret_;
  for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
    const QString line = Whole(lines_[static_cast<std::size_t>(i)]);
    for (qsizetype at = line.indexOf(text, 0, Qt::CaseInsensitive); at >= 0;
         at = line.indexOf(text, at + 1, Qt::CaseInsensitive)) {
      ++found.total;
      const Pos p{i, static_cast<int>(at)};
      if (first.line < 0) first = p;
      // A match right at the starting point is taken. The total already includes this match, so it
      // serves as its number, counted from 1.
      if (next.line < 0 && !(p < from)) {
        next = p;
        found.ordinal = found.total;
      }
    }
  }
  if (next.line < 0 && first.line >= 0) {
    next = first;
    found.ordinal = 1;
  }
  if (next.line >= 0) {
    // The first call sets both ends to the start of the match; the second moves the caret behind
    // it and leaves the anchor, which makes the match the selection.
    SetCaret(next);
    SetCaret(Pos{next.line, next.offset + static_cast<int>(text.size())}, true);
  }
  return found;
}

void TTextView::SetCaret(Pos p, bool keep_anchor) {
  // Bringing the caret into view needs its row, and that is known once the breaks before it are.
  FinishWrap();
  if (lines_.empty()) {
    p = Pos{};
  } else {
    // A position outside the text is pulled to the nearest line and offset, which keeps later
    // unchecked lookups in range.
    p.line = std::clamp(p.line, 0, static_cast<int>(lines_.size()) - 1);
    p.offset = std::clamp(p.offset, 0, Size(lines_[static_cast<std::size_t>(p.line)]));
  }
  caret_ = p;
  if (!keep_anchor) anchor_ = p;
  EnsureCaretVisible();
  viewport()->update();
}

// Scrolls no further than needed: a row above the view becomes its first, one below its last. With
// 20 rows in view from row 10, row 30 moves the bar to 11.
void TTextView::EnsureCaretVisible() {
  QScrollBar* bar = verticalScrollBar();
  const int row = RowOf(caret_);
  if (row < bar->value()) {
    bar->setValue(row);
  } else if (row >= bar->value() + VisibleRows()) {
    bar->setValue(row - VisibleRows() + 1);
  }
}

// ---------------------------------------------------------------------------------------
// Editing

QString TTextView::SelectedText() const {
  if (!HasSelection()) return {};
  // After selecting backwards the caret lies before the anchor, so the ends are sorted first.
  Pos a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  if (a.line == b.line)
    return Mid(lines_[static_cast<std::size_t>(a.line)], a.offset, b.offset - a.offset);
  QString out = Mid(lines_[static_cast<std::size_t>(a.line)], a.offset, -1);
  for (int i = a.line + 1; i < b.line; ++i)
    out += QChar('\n') + Whole(lines_[static_cast<std::size_t>(i)]);
  out += QChar('\n') + Mid(lines_[static_cast<std::size_t>(b.line)], 0, b.offset);
  return out;
}

void TTextView::SelectAll() {
  if (lines_.empty()) return;
  FinishWrap();
  // Set directly and not through SetCaret, which would scroll to the end of the text.
  anchor_ = Pos{};
  caret_ = Pos{static_cast<int>(lines_.size()) - 1, Size(lines_.back())};
  viewport()->update();
}

void TTextView::Copy() const {
  if (HasSelection()) QApplication::clipboard()->setText(SelectedText());
}

void TTextView::Cut() {
  if (!HasSelection()) return;
  Copy();
  DeleteSelection();
  Changed();
}

void TTextView::Paste() {
  InsertText(QApplication::clipboard()->text());
}

// Leaves the call of Changed to its callers, so that InsertText, which deletes and inserts,
// reports one change and not two.
void TTextView::DeleteSelection() {
  if (!HasSelection()) return;
  FinishWrap();
  Pos a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  Line& first = lines_[static_cast<std::size_t>(a.line)];
  // Read before anything is cut, since both ends may lie on the same line and `first` is then that
  // line.
  const QString tail = Mid(lines_[static_cast<std::size_t>(b.line)], b.offset, -1);
  Own(first);
  first.text.truncate(a.offset);
  first.text += tail;
  // Removes the lines after the first up to the one holding the end. Within a single line this
  // range is empty.
  lines_.erase(lines_.begin() + a.line + 1, lines_.begin() + b.line + 1);
  RewrapLine(a.line);
  caret_ = anchor_ = a;
}

void TTextView::InsertText(const QString& text) {
  DeleteSelection();
  FinishWrap();
  if (lines_.empty()) lines_.push_back(Line{});
  // split gives one part at least, so parts[0] exists even when the text is empty.
  QStringList parts = text.split('\n');
  Line& line = lines_[static_cast<std::size_t>(caret_.line)];
  Own(line);
  // What follows the caret moves behind the inserted text: "x\ny" put in the middle of "abcd"
  // gives "abx" and "ycd", with the caret after the y.
  const QString tail = line.text.mid(caret_.offset);
  line.text.truncate(caret_.offset);
  line.text += parts[0];
  int at_line = caret_.line;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    Line added;
    added.text = parts[i];
    lines_.insert(lines_.begin() + at_line + 1, std::move(added));
    ++at_line;
  }
  // Looked up again because the inserts may have moved the lines in memory, so `line` can no
  // longer be used. Without a line break in the text it is the caret's own line.
  Line& last = lines_[static_cast<std::size_t>(at_line)];
  // Taken before the tail is added, as the caret belongs between the two.
  const int offset = static_cast<int>(last.text.size());
  last.text += tail;
  for (int i = caret_.line; i <= at_line; ++i) Wrap(lines_[static_cast<std::size_t>(i)]);
  UpdateRows();
  goal_x_ = -1;
  SetCaret(Pos{at_line, offset});
  Changed();
}

void TTextView::keyPressEvent(QKeyEvent* e) {
  FinishWrap();
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  // A move that is not vertical forgets the column that Up and Down aim for. With Shift the anchor
  // stays and the selection grows.
  auto move = [&](Pos p, bool vertical = false) {
    if (!vertical) goal_x_ = -1;
    SetCaret(p, shift);
  };
  if (e == QKeySequence::Copy) return Copy();
  if (e == QKeySequence::Cut) return Cut();
  if (e == QKeySequence::Paste) return Paste();
  if (e == QKeySequence::SelectAll) return SelectAll();

  const int lines = static_cast<int>(lines_.size());
  auto line_len = [&](int l) { return Size(lines_[static_cast<std::size_t>(l)]); };
  auto vertical = [&](int delta_rows) {
    if (lines_.empty()) return;
    // The x of the first step is kept for the whole run, so passing through a short row does not
    // pull the caret to the left for good. A negative value means that none is kept.
    if (goal_x_ < 0) goal_x_ = XOf(caret_);
    const double gx = goal_x_;
    move(AtRowX(RowOf(caret_) + delta_rows, gx), true);
    goal_x_ = gx;
  };
  switch (e->key()) {
    case Qt::Key_Left:
      if (!lines_.empty()) {
        if (caret_.offset > 0) {
          move(Pos{caret_.line, caret_.offset - 1});
        } else if (caret_.line > 0) {
          move(Pos{caret_.line - 1, line_len(caret_.line - 1)});
        } else {
          // Moving to the same place still drops the selection when Shift is not held.
          move(caret_);
        }
      }
      return;
    case Qt::Key_Right:
      if (!lines_.empty()) {
        if (caret_.offset < line_len(caret_.line)) {
          move(Pos{caret_.line, caret_.offset + 1});
        } else if (caret_.line + 1 < lines) {
          move(Pos{caret_.line + 1, 0});
        } else {
          move(caret_);
        }
      }
      return;
    case Qt::Key_Up:
      return vertical(-1);
    case Qt::Key_Down:
      return vertical(1);
    case Qt::Key_PageUp:
      return vertical(-VisibleRows());
    case Qt::Key_PageDown:
      return vertical(VisibleRows());
    case Qt::Key_Home:
      if (e->modifiers() & Qt::ControlModifier) return move(Pos{});
      if (!lines_.empty()) {
        int line, r;
        RowToLine(RowOf(caret_), line, r);
        move(Pos{line, RowStart(line, r)});
      }
      return;
    case Qt::Key_End:
      if (lines_.empty()) return;
      if (e->modifiers() & Qt::ControlModifier) return move(Pos{lines - 1, line_len(lines - 1)});
      {
        int line, r;
        RowToLine(RowOf(caret_), line, r);
        int end = RowEnd(line, r);
        const bool last_row =
            static_cast<std::size_t>(r) == lines_[static_cast<std::size_t>(line)].breaks.size();
        // The offset at a break shows on the next row, so End stops one unit before it except on
        // the line's last row.
        move(Pos{line, last_row ? end : std::max(RowStart(line, r), end - 1)});
      }
      return;
    case Qt::Key_Backspace:
      if (HasSelection()) {
        DeleteSelection();
        Changed();
      } else if (!lines_.empty() && (caret_.offset > 0 || caret_.line > 0)) {
        // Selects what is to go and leaves the rest to DeleteSelection. At the start of a line the
        // anchor goes to the end of the line above, so the break between them is removed and the
        // lines join.
        anchor_ = caret_.offset > 0 ? Pos{caret_.line, caret_.offset - 1}
                                    : Pos{caret_.line - 1, line_len(caret_.line - 1)};
        DeleteSelection();
        // The caret may have moved to a row above the view, and DeleteSelection does not scroll.
        EnsureCaretVisible();
        Changed();
      }
      return;
    case Qt::Key_Delete:
      if (HasSelection()) {
        DeleteSelection();
        Changed();
      } else if (!lines_.empty() &&
                 (caret_.offset < line_len(caret_.line) || caret_.line + 1 < lines)) {
        // The same the other way round. The caret is the start of the range here and stays in
        // place.
        anchor_ = caret_.offset < line_len(caret_.line) ? Pos{caret_.line, caret_.offset + 1}
                                                        : Pos{caret_.line + 1, 0};
        DeleteSelection();
        Changed();
      }
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      InsertText(QString('\n'));
      return;
    case Qt::Key_Tab:
      InsertText(QString('\t'));
      return;
    default:
      break;
  }
  const QString typed = e->text();
  // Keys held with Ctrl or Meta can carry text as well, and Escape carries a control character;
  // neither is to be typed, so they go on to the base class.
  if (!typed.isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
      typed.at(0).isPrint()) {
    InsertText(typed);
    return;
  }
  QAbstractScrollArea::keyPressEvent(e);
}

// Tab types a tab character instead of moving the focus.
bool TTextView::focusNextPrevChild(bool) {
  return false;
}

// ---------------------------------------------------------------------------------------
// Mouse and menus

void TTextView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // HitTest uses the rows as they stand, so wrapping has to be finished before it; SetCaret would
  // do it too late.
  FinishWrap();
  goal_x_ = -1;
  SetCaret(HitTest(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
}

void TTextView::mouseMoveEvent(QMouseEvent* e) {
  FinishWrap();
  if (e->buttons() & Qt::LeftButton) SetCaret(HitTest(e->position().toPoint()), true);
}

void TTextView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (lines_.empty() || e->button() != Qt::LeftButton) return;
  FinishWrap();
  Pos p = HitTest(e->position().toPoint());
  const Line& l = lines_[static_cast<std::size_t>(p.line)];
  // The word within the rows around the point (a longer word is cut there).
  int line_of, r;
  RowToLine(RowOf(p), line_of, r);
  const int from = RowStart(p.line, std::max(0, r - 1));
  // The last row's index equals the number of breaks, so min keeps the row below from passing the
  // end of the line.
  const int to = RowEnd(p.line, std::min<int>(r + 1, static_cast<int>(l.breaks.size())));
  const QString t = Mid(l, from, to - from);
  auto word = [&](int i) {
    // Turns an offset in the line into an index in `t`. Anything outside `t` is no part of a word,
    // which is what stops the two loops below.
    i -= from;
    return i >= 0 && i < t.size() && (t[i].isLetterOrNumber() || t[i] == '_');
  };
  int a = p.offset, b = p.offset;
  while (word(a - 1)) --a;
  while (word(b)) ++b;
  anchor_ = Pos{p.line, a};
  caret_ = Pos{p.line, b};
  viewport()->update();
}

void TTextView::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  menu.addAction("Cu&t", this, &TTextView::Cut)->setEnabled(HasSelection());
  menu.addAction("&Copy", this, [this] { Copy(); })->setEnabled(HasSelection());
  menu.addAction("&Paste", this, &TTextView::Paste)
      ->setEnabled(!QApplication::clipboard()->text().isEmpty());
  menu.addSeparator();
  menu.addAction("Select &All", this, &TTextView::SelectAll)->setEnabled(!lines_.empty());
  // exec returns when the menu has closed, so the menu can live on the stack.
  menu.exec(e->globalPos());
}

void TTextView::focusInEvent(QFocusEvent* e) {
  caret_shown_ = true;
  viewport()->update();
  QAbstractScrollArea::focusInEvent(e);
}

void TTextView::focusOutEvent(QFocusEvent* e) {
  caret_shown_ = false;
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(e);
}

void TTextView::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) {
    // The stored widths belong to the old font and must go before the lines are wrapped again.
    InvalidateMetrics();
    Rewrap();
  }
  if (e->type() == QEvent::PaletteChange) viewport()->update();
  QAbstractScrollArea::changeEvent(e);
}

void TTextView::scrollContentsBy(int, int) {
  // Painting starts from the row the bar names, so a scroll needs nothing but a repaint.
  viewport()->update();
}

void TTextView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  const int width = viewport()->width() - 2 * kMargin;
  // Breaks depend on the width alone. A new height changes just how many rows fit, which the bar
  // has to learn.
  if (width != wrap_width_) {
    wrap_width_ = width;
    Rewrap();
  } else {
    UpdateScrollBar();
  }
}

// ---------------------------------------------------------------------------------------
// Painting: only the rows in view are laid out.

void TTextView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const QPalette& pal = palette();
  const int first = verticalScrollBar()->value();
  // One row more than fits, for the one cut by the bottom edge.
  const int count = viewport()->height() / std::max(1, line_height_) + 1;
  const Pos sel_a = std::min(anchor_, caret_), sel_b = std::max(anchor_, caret_);
  const int caret_row = RowOf(caret_);
  for (int k = 0; k < count; ++k) {
    const int row = first + k;
    if (row >= rows_total_) break;
    int line, r;
    RowToLine(row, line, r);
    const int start = RowStart(line, r), end = RowEnd(line, r);
    QTextLayout layout;
    PrepareLayout(layout, Mid(lines_[static_cast<std::size_t>(line)], start, end - start));
    QList<QTextLayout::FormatRange> selections;
    if (HasSelection()) {
      // The part of the selection on this row.
      int a = -1, b = -1;
      if (Pos{line, end} < sel_a || sel_b < Pos{line, start}) {
      } else {
        a = (sel_a.line < line || (sel_a.line == line && sel_a.offset <= start)) ? start
                                                                                 : sel_a.offset;
        b = (sel_b.line > line || (sel_b.line == line && sel_b.offset >= end)) ? end : sel_b.offset;
      }
      if (a >= 0 && b > a) {
        QTextLayout::FormatRange range;
        // The layout holds this row's text alone, so offsets in the line are turned into offsets
        // in the row.
        range.start = a - start;
        range.length = b - a;
        range.format.setBackground(pal.brush(QPalette::Highlight));
        range.format.setForeground(pal.brush(QPalette::HighlightedText));
        selections << range;
      }
    }
    const QPointF at(kMargin, kMargin + k * line_height_);
    painter.setPen(pal.color(QPalette::Text));
    layout.draw(&painter, at, selections);
    if (caret_shown_ && row == caret_row && caret_.line == line)
      layout.drawCursor(&painter, at, caret_.offset - start, 1);
  }
  // Without lines the loop draws no row and hence no caret, so a plain stroke stands in for it.
  if (caret_shown_ && lines_.empty())
    painter.drawLine(kMargin, kMargin, kMargin, kMargin + line_height_);
}

}  // namespace brevandt

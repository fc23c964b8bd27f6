#include "window/widgets/request_editor.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <string>

#include "exchange/variables.h"
#include "window/widgets/syntax_colors.h"
#include "xmlrpc/value.h"
#include "xmlrpc/value_reader.h"

namespace brevandt {

namespace {

// The kinds of text a line may end inside of, kept as the block's state.
enum State { kText = 0, kComment, kTag, kCData, kDeclaration };

bool IsNameChar(QChar c) {
  return c.isLetterOrNumber() || c == '.' || c == '-' || c == '_' || c == ':';
}

bool IsBlank(QChar c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == QChar::ParagraphSeparator;
}

// The number of characters (code points) in the first `units` UTF-16 units of `text`.
int CodePoints(const QString& text, int units) {
  int n = 0;
  for (int i = 0; i < units && i < text.size(); ++i)
    if (!text[i].isLowSurrogate()) ++n;
  return n;
}

// The UTF-16 index in `text` of the character `column` (1-based, in code points); the end of
// the text when it is shorter.
int UnitsOf(const QString& text, int column) {
  int i = 0;
  for (int n = 1; n < column && i < text.size(); ++n) i += text[i].isHighSurrogate() ? 2 : 1;
  return std::min<int>(i, static_cast<int>(text.size()));
}

// The span to mark for a problem the reader found at `at` of `all` (the document's text).
// `in_value`: the reader was inside a value, so a fault found at an end tag lies in the text
// just before it ("<int>20x</int>").
std::pair<int, int> SpanAt(const QString& all, int at, bool in_value) {
  const int size = static_cast<int>(all.size());
  // Past the last character that is not blank (a text that ends too early): that character.
  int last = size - 1;
  while (last >= 0 && IsBlank(all[last])) --last;
  if (last < 0) return {0, 0};
  if (at > last) return {last, 1};
  // Inside a tag: the whole tag.
  const int lt = static_cast<int>(all.lastIndexOf('<', at));
  const int gt = at > 0 ? static_cast<int>(all.lastIndexOf('>', at - 1)) : -1;
  int start = lt >= 0 && lt > gt ? lt : at;
  if (in_value && all.mid(start, 2) == "</") {
    const int open_end = static_cast<int>(all.lastIndexOf('>', start - 1)) + 1;
    int a = open_end, b = start;
    while (a < b && IsBlank(all[a])) ++a;
    while (b > a && IsBlank(all[b - 1])) --b;
    if (b > a) return {a, b - a};
  }
  if (all[start] == '<') {
    const int close = static_cast<int>(all.indexOf('>', start));
    const int end = close < 0 ? last + 1 : close + 1;
    return {start, end - start};
  }
  // Text: up to the next tag or the end of the line, without trailing blanks.
  int end = start;
  while (end < size && all[end] != '<' && all[end] != '\n' && all[end] != QChar::ParagraphSeparator)
    ++end;
  while (end > start + 1 && IsBlank(all[end - 1])) --end;
  return {start, std::max(end - start, 1)};
}

// The position of the root element's "<", skipping declarations and comments; 0 when none.
int RootElementAt(const QString& all) {
  for (int i = static_cast<int>(all.indexOf('<')); i >= 0;
       i = static_cast<int>(all.indexOf('<', i + 1))) {
    if (i + 1 < all.size() && (all[i + 1].isLetter() || all[i + 1] == '_')) return i;
  }
  return 0;
}

const QStringList& TypeTags() {
  static const QStringList tags = {"int",    "i4",     "i8",     "boolean",
                                   "string", "double", "base64", "dateTime.iso8601",
                                   "struct", "array",  "nil"};
  return tags;
}

}  // namespace

TXmlRpcFormats XmlRpcFormats(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  const QColor text = palette.color(QPalette::Text);
  TXmlRpcFormats f;
  f.tag.setForeground(ReadableColor(215, 170, base, 4.5));   // blue
  f.type.setForeground(ReadableColor(290, 150, base, 4.5));  // violet
  f.type.setFontWeight(QFont::DemiBold);
  f.value.setForeground(ReadableColor(130, 150, base, 4.5));  // green
  // Comments are quieter: the text colour half-way to the base, but still readable.
  QColor quiet =
      QColor::fromRgbF((text.redF() + base.redF()) / 2, (text.greenF() + base.greenF()) / 2,
                       (text.blueF() + base.blueF()) / 2);
  if (ContrastRatio(quiet, base) < 3.0) quiet = text;
  f.comment.setForeground(quiet);
  f.comment.setFontItalic(true);
  f.problem = ReadableColor(0, 230, base, 3.0);  // red
  return f;
}

bool IsXmlRpcName(const QString& name) {
  static const QStringList names = {
      "int",    "i4",     "i8",    "boolean", "string",     "double",         "dateTime.iso8601",
      "base64", "struct", "array", "data",    "member",     "name",           "value",
      "nil",    "params", "param", "fault",   "methodCall", "methodResponse", "methodName"};
  // A namespace prefix ("ex:nil") is dropped, as the reader drops it.
  const qsizetype colon = name.lastIndexOf(':');
  return names.contains(colon < 0 ? name : name.mid(colon + 1));
}

TXmlRpcHighlighter::TXmlRpcHighlighter(QTextDocument* document, const QPalette& palette)
    : QSyntaxHighlighter(document), formats_(XmlRpcFormats(palette)) {}

void TXmlRpcHighlighter::SetPalette(const QPalette& palette) {
  formats_ = XmlRpcFormats(palette);
  ++restyling_;
  rehighlight();
  --restyling_;
}

int TXmlRpcHighlighter::ProblemStart() const {
  return problem_.isNull() ? 0 : problem_.selectionStart();
}

int TXmlRpcHighlighter::ProblemLength() const {
  return problem_.isNull() ? 0 : problem_.selectionEnd() - problem_.selectionStart();
}

void TXmlRpcHighlighter::MarkProblem(int position, int length) {
  const QTextCursor old = problem_;
  problem_ = QTextCursor();
  if (length > 0) {
    problem_ = QTextCursor(document());
    problem_.setPosition(position);
    problem_.setPosition(position + length, QTextCursor::KeepAnchor);
  }
  ++restyling_;
  RehighlightSpan(old);  // the old mark goes
  RehighlightSpan(problem_);
  --restyling_;
}

void TXmlRpcHighlighter::RehighlightSpan(const QTextCursor& span) {
  if (span.isNull()) return;
  QTextBlock block = document()->findBlock(span.selectionStart());
  const QTextBlock last = document()->findBlock(span.selectionEnd());
  while (block.isValid()) {
    rehighlightBlock(block);
    if (block == last) break;
    block = block.next();
  }
}

void TXmlRpcHighlighter::highlightBlock(const QString& text) {
  const int n = static_cast<int>(text.size());
  int state = previousBlockState() < 0 ? kText : previousBlockState();
  int i = 0;
  // Formats [from, to) and moves on to `to`.
  auto paint = [&](int to, const QTextCharFormat& format) {
    if (to > i) setFormat(i, to - i, format);
    i = to;
  };
  // Formats up to and with `end` when it is found (then the state goes back to text), else
  // to the end of the line.
  auto until = [&](const QString& end, const QTextCharFormat& format) {
    const int at = static_cast<int>(text.indexOf(end, i));
    paint(at < 0 ? n : at + static_cast<int>(end.size()), format);
    if (at >= 0) state = kText;
  };
  while (i < n) {
    switch (state) {
      case kComment:
        until("-->", formats_.comment);
        break;
      case kDeclaration:
        until(">", formats_.comment);
        break;
      case kTag:
        until(">", formats_.tag);
        break;
      case kCData: {
        const int at = static_cast<int>(text.indexOf("]]>", i));
        paint(at < 0 ? n : at, formats_.value);
        if (at >= 0) {
          paint(at + 3, formats_.tag);
          state = kText;
        }
        break;
      }
      default: {
        const int lt = static_cast<int>(text.indexOf('<', i));
        paint(lt < 0 ? n : lt, formats_.value);
        if (lt < 0) break;
        const QStringView rest = QStringView(text).mid(lt);
        if (rest.startsWith(u"<!--")) {
          paint(lt + 4, formats_.comment);
          state = kComment;
        } else if (rest.startsWith(u"<![CDATA[")) {
          paint(lt + 9, formats_.tag);
          state = kCData;
        } else if (rest.startsWith(u"<?") || rest.startsWith(u"<!")) {
          paint(lt + 2, formats_.comment);
          state = kDeclaration;
        } else {
          int name = lt + 1;
          if (name < n && text[name] == '/') ++name;
          paint(name, formats_.tag);
          int end = name;
          while (end < n && IsNameChar(text[end])) ++end;
          paint(end, IsXmlRpcName(text.mid(name, end - name)) ? formats_.type : formats_.tag);
          state = kTag;
        }
        break;
      }
    }
  }
  setCurrentBlockState(state);

  // The problem's wavy line over whatever colours the span has.
  if (problem_.isNull()) return;
  const int block_at = currentBlock().position();
  const int from = std::max(problem_.selectionStart() - block_at, 0);
  const int to = std::min(problem_.selectionEnd() - block_at, n);
  for (int k = from; k < to; ++k) {
    QTextCharFormat f = format(k);
    f.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    f.setUnderlineColor(formats_.problem);
    setFormat(k, 1, f);
  }
}

std::optional<TRequestProblem> FindRequestProblem(const QTextDocument& document) {
  const QString all = document.toPlainText();
  if (all.trimmed().isEmpty()) return std::nullopt;
  // The text as the window sends it: every line break CR LF.
  QString sent = all;
  sent.replace('\n', "\r\n");
  const QByteArray bytes = sent.toUtf8();

  int at = 0;
  bool in_value = false;
  QString message;
  try {
    // A typed value whose whole text is a {{name}} reference is taken: the environment's
    // variable fills it when the call is sent, and the send refuses a name it does not define.
    const xmlrpc::Message m = ReadRequestTemplate(std::string_view(bytes.data(), bytes.size()));
    if (m.kind == xmlrpc::Message::Kind::Call) return std::nullopt;
    at = RootElementAt(all);
    message = "not a methodCall: the text is a methodResponse";
  } catch (const xmlrpc::ReadError& e) {
    // The reader counts lines from 1 and columns in characters from 1.
    const QTextBlock block = document.findBlockByNumber(static_cast<int>(e.line()) - 1);
    at = block.isValid() ? block.position() + UnitsOf(block.text(), static_cast<int>(e.column()))
                         : static_cast<int>(all.size());
    in_value = !e.path().empty();
    message = QString::fromStdString(e.reason());
    if (in_value) message += " (at " + QString::fromStdString(e.path()) + ")";
  }
  TRequestProblem p;
  std::tie(p.position, p.length) = SpanAt(all, at, in_value);
  const QTextBlock block = document.findBlock(p.position);
  p.line = block.blockNumber() + 1;
  p.column = CodePoints(block.text(), p.position - block.position()) + 1;
  p.message = message;
  return p;
}

TRequestEditorHelp::TRequestEditorHelp(QPlainTextEdit* editor)
    : QObject(editor),
      editor_(editor),
      highlighter_(new TXmlRpcHighlighter(editor->document(), editor->palette())),
      check_timer_(new QTimer(this)),
      completer_(new QCompleter(this)),
      model_(new QStringListModel(this)) {
  setObjectName("RequestEditorHelp");
  highlighter_->setParent(this);
  check_timer_->setSingleShot(true);
  check_timer_->setInterval(kCheckDelayMs);
  connect(check_timer_, &QTimer::timeout, this, &TRequestEditorHelp::CheckNow);
  // Every change starts the pause again.
  connect(editor_, &QPlainTextEdit::textChanged, check_timer_, qOverload<>(&QTimer::start));

  completer_->setObjectName("RequestCompleter");
  completer_->setModel(model_);
  completer_->setWidget(editor_);
  completer_->setCompletionMode(QCompleter::PopupCompletion);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->popup()->setObjectName("RequestCompletions");
  // Installed after the completer's own filter, so it sees the keys first.
  completer_->popup()->installEventFilter(this);
  editor_->installEventFilter(this);
  connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
          &TRequestEditorHelp::Accept);
}

void TRequestEditorHelp::SetMethodNames(const QStringList& names) {
  method_names_ = names;
  if (PopupShown() && context_.kind == Context::kMethod) UpdateCompletion(false);
}

void TRequestEditorHelp::CheckNow() {
  check_timer_->stop();
  problem_.reset();
  if (unchecked_text_.isEmpty() || editor_->toPlainText() != unchecked_text_)
    problem_ = FindRequestProblem(*editor_->document());
  if (problem_) {
    highlighter_->MarkProblem(problem_->position, problem_->length);
    emit Problem(problem_->line, problem_->column, problem_->message);
  } else {
    highlighter_->MarkProblem(0, 0);
    emit NoProblem();
  }
}

bool TRequestEditorHelp::PopupShown() const {
  return completer_->popup()->isVisible();
}

TRequestEditorHelp::Context TRequestEditorHelp::ContextAtCursor() const {
  const QTextCursor cursor = editor_->textCursor();
  const QTextBlock block = cursor.block();
  const int column = cursor.positionInBlock();
  const QString before = block.text().left(column);
  Context c;
  // Inside <methodName>: what follows it on the line, up to the cursor.
  const qsizetype name_at = before.lastIndexOf("<methodName>");
  if (name_at >= 0 && before.indexOf('<', name_at + 1) < 0) {
    int start = static_cast<int>(name_at) + 12;
    while (start < column && IsBlank(before[start])) ++start;
    c.kind = Context::kMethod;
    c.start = block.position() + start;
    c.prefix = before.mid(start);
    return c;
  }
  // "<value><in": a type tag being written.
  static const QRegularExpression bracket(R"(<value>\s*<([A-Za-z0-9.]*)$)");
  if (const auto m = bracket.match(before); m.hasMatch()) {
    c.kind = Context::kTypeAfterBracket;
    c.start = block.position() + static_cast<int>(m.capturedStart(1));
    c.prefix = m.captured(1);
    return c;
  }
  // Straight after "<value>": any type.
  static const QRegularExpression open(R"(<value>\s*$)");
  if (open.match(before).hasMatch()) {
    c.kind = Context::kType;
    c.start = cursor.position();
  }
  return c;
}

void TRequestEditorHelp::UpdateCompletion(bool asked) {
  context_ = ContextAtCursor();
  auto hide = [this] {
    if (PopupShown()) completer_->popup()->hide();
  };
  if (context_.kind == Context::kNone) return hide();
  const bool method = context_.kind == Context::kMethod;
  const QStringList& list = method ? method_names_ : TypeTags();
  if (model_->stringList() != list) model_->setStringList(list);
  // A method is found by any piece of its name ("list" finds system.listMethods), a type by
  // its beginning.
  completer_->setFilterMode(method ? Qt::MatchContains : Qt::MatchStartsWith);
  completer_->setCompletionPrefix(context_.prefix);
  const int count = completer_->completionCount();
  // Nothing to offer, or only what is written already.
  const bool written = count == 1 && completer_->currentCompletion() == context_.prefix;
  if (count == 0 || (written && !asked)) return hide();
  QAbstractItemView* popup = completer_->popup();
  popup->setCurrentIndex(completer_->completionModel()->index(0, 0));
  QRect at = editor_->cursorRect();
  at.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
  completer_->complete(at);
}

void TRequestEditorHelp::AcceptCurrent() {
  const QModelIndex index = completer_->popup()->currentIndex();
  const QString choice =
      index.isValid() ? index.data().toString() : completer_->currentCompletion();
  Accept(choice);
}

void TRequestEditorHelp::Accept(const QString& choice) {
  completer_->popup()->hide();
  if (choice.isEmpty() || context_.kind == Context::kNone) return;
  QTextCursor c = editor_->textCursor();
  c.setPosition(context_.start);
  c.setPosition(editor_->textCursor().position(), QTextCursor::KeepAnchor);
  if (context_.kind == Context::kMethod) {
    c.insertText(choice);
  } else {
    // A type tag comes with its end, the cursor between the two; nil is empty.
    const bool empty = choice == "nil";
    const QString open =
        (context_.kind == Context::kType ? "<" : "") + choice + (empty ? "/>" : ">");
    const QString close = empty ? QString() : "</" + choice + ">";
    c.insertText(open + close);
    c.setPosition(c.position() - static_cast<int>(close.size()));
  }
  editor_->setTextCursor(c);
  context_ = Context();
}

bool TRequestEditorHelp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::PaletteChange && watched == editor_) {
    highlighter_->SetPalette(editor_->palette());
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (PopupShown()) {
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Tab:
        AcceptCurrent();
        return true;
      case Qt::Key_Escape:
        completer_->popup()->hide();
        return true;
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        return false;  // the list moves its choice
      default:
        break;
    }
    // A key typed while the list shows goes into the text, and the list follows it.
    if (watched != editor_) {
      QCoreApplication::sendEvent(editor_, event);
      return true;
    }
  }
  if (watched != editor_) return false;
  if (key->key() == Qt::Key_Space && key->modifiers() == Qt::ControlModifier) {
    UpdateCompletion(true);
    return true;
  }
  const bool edits = (!key->text().isEmpty() && key->text()[0].isPrint()) ||
                     key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
  if (!edits) return false;
  // The editor takes the key first; then the list follows what the text has become.
  static_cast<QObject*>(editor_)->event(event);
  UpdateCompletion(false);
  return true;
}

}  // namespace brevandt

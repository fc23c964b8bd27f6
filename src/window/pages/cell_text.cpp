#include "window/pages/cell_text.h"

#include <algorithm>
#include <string>

#include "exchange/json_values.h"
#include "window/widgets/controls.h"
#include "xmlrpc/value_writer.h"

namespace brevandt {

namespace {

constexpr QChar kEllipsis(0x2026);

// Cut to `max` characters, never between the two halves of a surrogate pair.
QString Cut(QString s, int max) {
  if (s.size() <= max) return s;
  s.truncate(max > 0 && s[max - 1].isHighSurrogate() ? max - 1 : max);
  return s + kEllipsis;
}

QString OneLine(QString s, QChar line_break) {
  s.replace('\n', line_break);
  s.replace('\r', ' ');
  s.replace('\t', ' ');
  return s;
}

}  // namespace

QString CellText(std::string_view text, int max_chars, QChar line_break) {
  // A character takes at most four bytes: the head holds more than `max_chars` of them.
  const std::size_t head = static_cast<std::size_t>(max_chars) * 4 + 4;
  const std::string_view shown = text.substr(0, head);
  return OneLine(
      Cut(QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())), max_chars),
      line_break);
}

QString CellText(const xmlrpc::Value& value, int max_chars, QChar line_break) {
  switch (value.type()) {
    case xmlrpc::Type::Nil:
      return "nil";
    case xmlrpc::Type::String:
    case xmlrpc::Type::DateTime:
      return CellText(value.Text(), max_chars, line_break);
    case xmlrpc::Type::Base64: {
      // Three bytes make four characters: the head encodes to more than `max_chars`.
      const std::string_view bytes = value.Text();
      const std::size_t head = static_cast<std::size_t>(max_chars) / 4 * 3 + 3;
      return Cut(Q(xmlrpc::EncodeBase64(bytes.substr(0, head))), max_chars);
    }
    case xmlrpc::Type::Array:
    case xmlrpc::Type::Struct:
      return {};
    default:
      return Cut(Q(xmlrpc::ScalarText(value)), max_chars);
  }
}

QString WholeText(const xmlrpc::Value& value, JsonLayout layout) {
  if (value.IsComposite())
    return Q(ValueToJson(value).dump(layout == JsonLayout::kIndented ? 2 : -1, ' ', false,
                                     Json::error_handler_t::replace));
  return value.type() == xmlrpc::Type::Nil ? QString("nil") : Q(xmlrpc::ScalarText(value));
}

}  // namespace brevandt

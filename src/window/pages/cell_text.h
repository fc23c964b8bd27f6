#pragma once
// A reply's value as the Values and the Table view show it in a cell, and whole for copying:
// one reading of a value for both views, so that it reads the same in each.
#include <QChar>
#include <QString>
#include <string_view>

#include "xmlrpc/value.h"

namespace brevandt {

// The symbol for a new line, which stands for a line break in a cell.
inline constexpr QChar kNewLineSymbol(0x21B5);

// Text as a cell shows it, on one line: line breaks as `line_break`, carriage returns and
// tabs as blanks; longer than `max_chars` it is cut there and ends in "…". Only the head of
// a long text is decoded.
QString CellText(std::string_view text, int max_chars, QChar line_break = kNewLineSymbol);
// A scalar so: true or false, the number (a double as FormatDouble writes it), a string or a
// date as it is, base64 in canonical base64 (only the head of long bytes encoded), nil as
// "nil". An array or a struct gives nothing: each view sums those up in its own way.
QString CellText(const xmlrpc::Value& value, int max_chars, QChar line_break = kNewLineSymbol);

// The whole value, for copying: a scalar as ScalarText gives it (nil as "nil"), an array or
// a struct as JSON, indented by two blanks or on one line.
enum class JsonLayout { kIndented, kOneLine };
QString WholeText(const xmlrpc::Value& value, JsonLayout layout);

}  // namespace brevandt

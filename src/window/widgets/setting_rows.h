#pragma once
// The rows of the settings file. Each page gives the rows of its own controls (SettingRows);
// the window reads every row at start-up in the order of the read ranks, in ranges, and
// writes them at exit in the order of the write ranks, which is the order in which the keys
// reach a new file.
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace brevandt {

// Every key of a section with its value.
using TSectionValues = std::map<std::string, std::string>;

// A setting's value. The default's type says how the value is read (ReadBool, ReadInteger,
// ReadString; a whole section for TSectionValues), the current value's type how it is
// written: a proxy port, for one, is read as an integer and written as the text typed.
using TSettingValue = std::variant<bool, int, std::string, TSectionValues>;

struct TWindowSetting {
  const char* section;
  const char* key;
  // The row's place in the start-up order (read in ranges) and in the order of writing.
  int read_rank;
  int write_rank;
  TSettingValue def;
  // Puts a value read into its control.
  std::function<void(const TSettingValue&)> apply;
  // The value to write, from its control.
  std::function<TSettingValue()> value;
  // Written only when it differs from its default or the file holds it already, so that a
  // settings file written without the setting in use stays as it was before the setting
  // existed.
  bool only_when_set = false;
};
using TSettingRows = std::vector<TWindowSetting>;

namespace rows {

// A text field's text.
TWindowSetting Text(const char* section, const char* key, int read, int write, const char* def,
                    QLineEdit* edit);
// One of a list's items, by its text; its first item is the default, and a text the list
// does not hold reads as that.
TWindowSetting Choice(const char* section, const char* key, int read, int write, QComboBox* box);
// Read as an integer, shown in decimal, written as typed.
TWindowSetting NumberText(const char* section, const char* key, int read, int write, int def,
                          QLineEdit* edit);
// A check box whose default is its state when the row is made.
TWindowSetting Switch(const char* section, const char* key, int read, int write, QCheckBox* box);
// A check box with a fixed default.
TWindowSetting Switch(const char* section, const char* key, int read, int write, bool def,
                      QCheckBox* box);
// The row, written only once in use.
TWindowSetting Optional(TWindowSetting s);

// A list of lines in one value: each line break written as "\n", a backslash as "\\".
std::string LinesValue(const QString& text);
QString ValueLines(const std::string& value);
// A field's text that names a variable ("{{port}}"), put in when a call is made.
bool HoldsVariable(const std::string& text);

}  // namespace rows
}  // namespace brevandt

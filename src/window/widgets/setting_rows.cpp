/*
 * Builds the rows that tie one key of the settings file to one control. Each builder packs the
 * section, key, ranks and default together with two lambdas: one puts a value read into the
 * control, the other takes the value to write from it. The lambdas hold the bare control pointer,
 * so a row must not be used after its control is gone. Two further helpers fold a text of several
 * lines into one value and back.
 */
#include "window/widgets/setting_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

#include "window/widgets/controls.h"

namespace brevandt::rows {

TWindowSetting Text(const char* section, const char* key, int read, int write, const char* def,
                    QLineEdit* edit) {
  return {section,
          key,
          read,
          write,
          std::string(def),
          [edit](const TSettingValue& v) { edit->setText(Q(std::get<std::string>(v))); },
          [edit] { return TSettingValue(S(edit->text())); }};
}

TWindowSetting Choice(const char* section, const char* key, int read, int write, QComboBox* box) {
  return {section,
          key,
          read,
          write,
          S(box->itemText(0)),
          [box](const TSettingValue& v) {
            // findText gives -1 for a text not in the list, which max turns into the first item;
            // the match ignores case.
            box->setCurrentIndex(
                std::max(0, box->findText(Q(std::get<std::string>(v)), Qt::MatchFixedString)));
          },
          [box] { return TSettingValue(S(box->currentText())); }};
}

TWindowSetting NumberText(const char* section, const char* key, int read, int write, int def,
                          QLineEdit* edit) {
  return {section,
          key,
          read,
          write,
          def,
          [edit](const TSettingValue& v) { edit->setText(QString::number(std::get<int>(v))); },
          [edit] { return TSettingValue(S(edit->text())); }};
}

TWindowSetting Switch(const char* section, const char* key, int read, int write, QCheckBox* box) {
  return {section,
          key,
          read,
          write,
          box->isChecked(),
          [box](const TSettingValue& v) { box->setChecked(std::get<bool>(v)); },
          [box] { return TSettingValue(box->isChecked()); }};
}

TWindowSetting Switch(const char* section, const char* key, int read, int write, bool def,
                      QCheckBox* box) {
  TWindowSetting s = Switch(section, key, read, write, box);
  s.def = def;
  return s;
}

TWindowSetting Optional(TWindowSetting s) {
  s.only_when_set = true;
  return s;
}

std::string LinesValue(const QString& text) {
  std::string out;
  for (char c : S(text)) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

QString ValueLines(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash before another character, or at the very end, stays as it is. Taking both
    // characters of a pair at once keeps an escaped backslash followed by n from reading as a line
    // break.
    if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == 'n' || value[i + 1] == '\\')) {
      out += value[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += value[i];
    }
  }
  return Q(out);
}

bool HoldsVariable(const std::string& text) {
  const std::size_t open = text.find("{{");
  return open != std::string::npos && text.find("}}", open + 2) != std::string::npos;
}

}  // namespace brevandt::rows

#pragma once
// The desktop's services the window uses: message boxes, the open dialog, the beep, the
// busy cursor and handing a file or address to the desktop. Reached through one
// interface so that tests can record them instead.
#include <QString>

class QWidget;

namespace brevandt {

class TDesktop {
 public:
  virtual ~TDesktop() = default;
  // A modal box with the error icon and one OK button.
  virtual void ShowError(QWidget* parent, const QString& caption, const QString& text) = 0;
  // A modal box without icon and one OK button.
  virtual void ShowMessage(QWidget* parent, const QString& caption, const QString& text) = 0;
  virtual void Beep() = 0;
  // Hands a web address or a local file to the desktop to open with its default action.
  virtual void OpenUrl(const QString& target) = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  // An open dialog; `filter` in the usual "description|mask|description|mask" form.
  // Empty when the user cancels.
  virtual QString OpenFileName(QWidget* parent, const QString& filter,
                               const QString& default_suffix, const QString& dir) = 0;
};

// The real services.
class TQtDesktop : public TDesktop {
 public:
  void ShowError(QWidget* parent, const QString& caption, const QString& text) override;
  void ShowMessage(QWidget* parent, const QString& caption, const QString& text) override;
  void Beep() override;
  void OpenUrl(const QString& target) override;
  void SetBusyCursor(bool busy) override;
  QString OpenFileName(QWidget* parent, const QString& filter, const QString& default_suffix,
                       const QString& dir) override;
};

// Turns "description|mask|description|mask" into Qt's "description (mask);;..." form.
QString QtFilter(const QString& pipe_filter);

}  // namespace brevandt

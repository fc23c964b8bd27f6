#pragma once
// The desktop's services the window uses: message boxes and questions, the open and save
// dialogs, the beep, the busy cursor, handing a file or address to the desktop and the
// desktop's secret store. Reached through one interface so that tests can record them instead.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QFileDialog;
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
  // False when no program on the desktop could open it.
  virtual bool OpenUrl(const QString& target) = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  // An open dialog; `filter` in the usual "description|mask|description|mask" form.
  // Empty when the user cancels.
  virtual QString OpenFileName(QWidget* parent, const QString& filter,
                               const QString& default_suffix, const QString& dir) = 0;
  // A save dialog in `dir` offering `name`; it asks before replacing a file. Empty when the
  // user cancels.
  virtual QString SaveFileName(QWidget* parent, const QString& filter,
                               const QString& default_suffix, const QString& dir,
                               const QString& name) = 0;
  // A folder dialog starting in `dir`. Empty when the user cancels.
  virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& dir) = 0;
  // A modal box with the warning icon and Yes and No buttons, No the default; true for Yes.
  virtual bool Ask(QWidget* parent, const QString& caption, const QString& text) = 0;
  // A line of text the user types, `suggested` given; nothing when cancelled.
  virtual std::optional<QString> AskText(QWidget* parent, const QString& caption,
                                         const QString& label, const QString& suggested) = 0;

  // The desktop's secret store, under the program's service name (kSecretService). A
  // failure of the store itself (none running, access refused) sets `error` and returns
  // none / false; a key that holds nothing is no failure.
  virtual std::optional<QString> ReadSecret(const QString& key, QString& error) = 0;
  virtual bool WriteSecret(const QString& key, const QString& secret, QString& error) = 0;
  virtual bool DeleteSecret(const QString& key, QString& error) = 0;
  // A choice of one of `items`: its index, or -1 when the user cancels. The first item
  // unless a desktop asks.
  virtual int ChooseItem(QWidget* parent, const QString& caption, const QString& label,
                         const QStringList& items);
};

// The service name under which the program's secrets are kept.
inline constexpr char kSecretService[] = "brevandt-xmlrpc";

// The real services.
class TQtDesktop : public TDesktop {
 public:
  void ShowError(QWidget* parent, const QString& caption, const QString& text) override;
  void ShowMessage(QWidget* parent, const QString& caption, const QString& text) override;
  void Beep() override;
  bool OpenUrl(const QString& target) override;
  void SetBusyCursor(bool busy) override;
  QString OpenFileName(QWidget* parent, const QString& filter, const QString& default_suffix,
                       const QString& dir) override;
  QString ChooseFolder(QWidget* parent, const QString& caption, const QString& dir) override;
  QString SaveFileName(QWidget* parent, const QString& filter, const QString& default_suffix,
                       const QString& dir, const QString& name) override;
  bool Ask(QWidget* parent, const QString& caption, const QString& text) override;
  std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& label,
                                 const QString& suggested) override;
  // Through QtKeychain, waiting for the store's answer.
  std::optional<QString> ReadSecret(const QString& key, QString& error) override;
  bool WriteSecret(const QString& key, const QString& secret, QString& error) override;
  bool DeleteSecret(const QString& key, QString& error) override;
  int ChooseItem(QWidget* parent, const QString& caption, const QString& label,
                 const QStringList& items) override;
};

// The boxes and dialogs TQtDesktop shows, made ready but not shown.
// A message box shows its text as plain text: a server's status line or a typed value in
// a message is never read as markup.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text);
// The question Ask shows: warning icon, Yes and No, No the default and the Esc answer.
std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const QString& caption,
                                             const QString& text);
// The dialog lists each filter entry under its description alone, the masks not repeated
// after it.
std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent, const QString& filter,
                                            const QString& default_suffix, const QString& dir);
std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* parent, const QString& filter,
                                            const QString& default_suffix, const QString& dir,
                                            const QString& name);

// Turns "description|mask|description|mask" into Qt's "description (mask);;..." form, each
// mask as PlatformMask gives it.
QString QtFilter(const QString& pipe_filter);

// A mask as this platform matches file names: "*.*" stands for every file, also one whose
// name holds no dot, which is "*" here. Several masks are separated by ";".
QString PlatformMask(const QString& mask);

}  // namespace brevandt

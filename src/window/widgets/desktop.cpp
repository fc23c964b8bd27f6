/*
 * Carries out the window's requests to the desktop with Qt's dialogs and services, and keeps
 * secrets through QtKeychain. The Make functions prepare boxes and dialogs without showing them;
 * the matching methods run them modally and turn the outcome into a plain value, with cancelling
 * as an empty string, nothing, false or -1. The three secret methods each set up a job and hand it
 * to RunJob, which waits for the store and sorts failures from absent keys. File filters pass
 * through QtFilter and PlatformMask on their way into a dialog.
 */
#include "window/widgets/desktop.h"

#include <qt6keychain/keychain.h>
#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace brevandt {

void TQtDesktop::ShowError(QWidget* parent, const QString& caption, const QString& text) {
  MakeMessageBox(parent, QMessageBox::Critical, caption, text)->exec();
}

void TQtDesktop::ShowMessage(QWidget* parent, const QString& caption, const QString& text) {
  MakeMessageBox(parent, QMessageBox::NoIcon, caption, text)->exec();
}

void TQtDesktop::Beep() {
  QApplication::beep();
}

bool TQtDesktop::OpenUrl(const QString& target) {
  // A local path opens as a file; anything with a scheme as an address.
  QUrl url = QUrl::fromUserInput(target);
  // An absolute path replaces the guess made above, so that characters such as "#" or "%" in a
  // file name stay part of the name instead of being read as URL syntax.
  if (QFileInfo(target).isAbsolute()) url = QUrl::fromLocalFile(target);
  return QDesktopServices::openUrl(url);
}

// Qt stacks override cursors, so each call with true needs one with false to match; after two
// calls with true, a single false still leaves the busy cursor showing.
void TQtDesktop::SetBusyCursor(bool busy) {
  if (busy) {
    // Work goes on and the window can still be used: the pointer says both.
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

QString TQtDesktop::OpenFileName(QWidget* parent, const QString& filter,
                                 const QString& default_suffix, const QString& dir) {
  std::unique_ptr<QFileDialog> dialog = MakeOpenDialog(parent, filter, default_suffix, dir);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().first();
}

QString TQtDesktop::SaveFileName(QWidget* parent, const QString& filter,
                                 const QString& default_suffix, const QString& dir,
                                 const QString& name) {
  std::unique_ptr<QFileDialog> dialog = MakeSaveDialog(parent, filter, default_suffix, dir, name);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().first();
}

QString TQtDesktop::ChooseFolder(QWidget* parent, const QString& caption, const QString& dir) {
  return QFileDialog::getExistingDirectory(parent, caption, dir);
}

bool TQtDesktop::Ask(QWidget* parent, const QString& caption, const QString& text) {
  // Closing the box with Esc counts as No, so only a deliberate Yes gives true.
  return MakeQuestionBox(parent, caption, text)->exec() == QMessageBox::Yes;
}

namespace {

// Runs a keychain job to its end; false, with the store's message in `error`, when it failed
// for another reason than a key holding nothing.
bool RunJob(QKeychain::Job& job, QString& error) {
  // The jobs live on their callers' stacks, while a job by default deletes itself once finished;
  // that has to be off before it starts.
  job.setAutoDelete(false);
  QEventLoop loop;
  // Connected before the start, so the end of the job cannot be missed and leave the loop waiting.
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  // Timers, painting and the store's replies go on during the wait, but clicks and keys are held
  // back, so the user cannot start another command in the middle of this one. Other events can
  // still run code before this returns.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // An absent key counts as success, and `error` is then left untouched. Deleting a key that was
  // never stored therefore returns true.
  if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) return true;
  switch (job.error()) {
    case QKeychain::NoBackendAvailable:
      error = "no secret service is running";
      break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
      error = "access refused";
      break;
    default:
      error = job.errorString();
      // Without a desktop session the store's library knows no more than that.
      if (error.isEmpty() || error == "Unknown error") error = "no secret service answered";
  }
  return false;
}

}  // namespace

std::optional<QString> TQtDesktop::ReadSecret(const QString& key, QString& error) {
  QKeychain::ReadPasswordJob job(kSecretService);
  job.setKey(key);
  if (!RunJob(job, error)) return std::nullopt;
  // An absent key gives an empty string, which is a value; nullopt is kept for a failing store.
  // Callers cannot tell an absent key from a stored empty secret.
  if (job.error() == QKeychain::EntryNotFound) return QString();
  return job.textData();
}

bool TQtDesktop::WriteSecret(const QString& key, const QString& secret, QString& error) {
  QKeychain::WritePasswordJob job(kSecretService);
  job.setKey(key);
  job.setTextData(secret);
  return RunJob(job, error);
}

bool TQtDesktop::DeleteSecret(const QString& key, QString& error) {
  QKeychain::DeletePasswordJob job(kSecretService);
  job.setKey(key);
  return RunJob(job, error);
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text) {
  // Built with an empty text, so that the plain text format is in force before the real text
  // arrives and Qt does not guess at markup.
  auto box = std::make_unique<QMessageBox>(icon, caption, QString(), QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  return box;
}

std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const QString& caption,
                                             const QString& text) {
  auto box = MakeMessageBox(parent, QMessageBox::Warning, caption, text);
  // Replaces the OK button, and comes first because the default and escape buttons must already be
  // in the box to be chosen.
  box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  return box;
}

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent, const QString& filter,
                                            const QString& default_suffix, const QString& dir) {
  auto dialog = std::make_unique<QFileDialog>(parent, QString(), dir);
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setNameFilter(QtFilter(filter));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setDefaultSuffix(default_suffix);
  return dialog;
}

std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* parent, const QString& filter,
                                            const QString& default_suffix, const QString& dir,
                                            const QString& name) {
  auto dialog = std::make_unique<QFileDialog>(parent, QString(), dir);
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setNameFilter(QtFilter(filter));
  // Allows a name that does not exist yet, where the open dialog insists on an existing file.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(default_suffix);
  dialog->selectFile(name);
  return dialog;
}

// Takes the parts in pairs: "XML|*.xml;*.xsl|All|*.*" becomes "XML (*.xml *.xsl);;All (*)". Qt
// separates masks by spaces, hence the replaced semicolons. A last description without a mask is
// left out.
QString QtFilter(const QString& pipe_filter) {
  const QStringList parts = pipe_filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString masks = PlatformMask(parts[i + 1]);
    masks.replace(';', ' ');
    out << parts[i] + " (" + masks + ")";
  }
  return out.join(";;");
}

QString PlatformMask(const QString& mask) {
  QStringList masks = mask.split(';');
  for (QString& m : masks)
    if (m.trimmed() == "*.*") m = "*";
  return masks.join(';');
}

// Shows nothing, so a desktop that does not override it still gives a valid index, or -1 for an
// empty list.
int TDesktop::ChooseItem(QWidget*, const QString&, const QString&, const QStringList& items) {
  return items.isEmpty() ? -1 : 0;
}

int TQtDesktop::ChooseItem(QWidget* parent, const QString& caption, const QString& label,
                           const QStringList& items) {
  if (items.isEmpty()) return -1;
  bool ok = false;
  const QString chosen =
      QInputDialog::getItem(parent, caption, label, items, 0, /*editable=*/false, &ok);
  // The dialog returns the chosen text, not its place, so the index is looked up and the items
  // need to differ from one another.
  return ok ? static_cast<int>(items.indexOf(chosen)) : -1;
}

std::optional<QString> TQtDesktop::AskText(QWidget* parent, const QString& caption,
                                           const QString& label, const QString& suggested) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(parent, caption, label, QLineEdit::Normal, suggested, &ok);
  // Tells cancelling apart from accepting an empty line, which returns an empty string.
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace brevandt

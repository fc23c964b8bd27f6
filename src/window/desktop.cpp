/*
 * Puts the window's desktop requests through Qt. The error and message boxes differ in icon alone:
 * both come from MakeMessageBox and block in exec until closed. OpenFileName runs the dialog
 * MakeOpenDialog builds, whose filter passes through QtFilter and, mask by mask, PlatformMask.
 */
#include "window/desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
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

void TQtDesktop::OpenUrl(const QString& target) {
  // A local path opens as a file; anything with a scheme as an address.
  QUrl url = QUrl::fromUserInput(target);
  if (QFileInfo(target).isAbsolute()) url = QUrl::fromLocalFile(target);
  QDesktopServices::openUrl(url);
}

// Qt keeps override cursors on a stack, so each call with true needs a later one with false;
// otherwise the busy pointer stays.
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

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text) {
  auto box = std::make_unique<QMessageBox>(icon, caption, QString(), QMessageBox::Ok, parent);
  // Plain text is set before the text goes in, so that markup in a message shows as typed.
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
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

// Pairs description with mask: "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log);;All (*)". A
// last part without a partner is dropped, and text without a bar gives an empty filter.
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

// As a wildcard "*.*" demands a dot, which would hide names without one, so it becomes "*". Blanks
// around it are ignored; other masks stay as they are.
QString PlatformMask(const QString& mask) {
  QStringList masks = mask.split(';');
  for (QString& m : masks)
    if (m.trimmed() == "*.*") m = "*";
  return masks.join(';');
}

}  // namespace brevandt

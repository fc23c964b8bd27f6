#include "window/desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace brevandt {

void TQtDesktop::ShowError(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

void TQtDesktop::ShowMessage(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
  box.exec();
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

void TQtDesktop::SetBusyCursor(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

QString TQtDesktop::OpenFileName(QWidget* parent, const QString& filter,
                                 const QString& default_suffix, const QString& dir) {
  QFileDialog dialog(parent, QString(), dir, QtFilter(filter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(default_suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

QString QtFilter(const QString& pipe_filter) {
  const QStringList parts = pipe_filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString masks = parts[i + 1];
    masks.replace(';', ' ');
    out << parts[i] + " (" + masks + ")";
  }
  return out.join(";;");
}

}  // namespace brevandt

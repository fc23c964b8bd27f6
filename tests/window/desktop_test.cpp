// The desktop's real services as the window shows them: message boxes and open dialogs.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "support/find_control.h"
#include "support/loopback_server.h"
#include "window/widgets/desktop.h"
#include "window/window_fixture.h"

namespace brevandt::test {
namespace {

// Runs the event loop until `done` holds or five seconds have passed.
template <typename Done>
bool WaitFor(Done done) {
  QDeadlineTimer deadline(5000);
  while (!done() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

QStringList ComboTexts(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// The names the dialog lists in its current folder.
QStringList Listed(const QFileDialog& dialog) {
  const auto* view = dialog.findChild<QAbstractItemView*>("listView");
  if (!view) return {};
  QStringList out;
  const QModelIndex root = view->rootIndex();
  for (int i = 0; i < view->model()->rowCount(root); ++i)
    out << view->model()->index(i, 0, root).data().toString();
  out.sort();
  return out;
}

TEST(OpenDialog, ShowsTheCaptionsAndAllFilesListsEveryFile) {
  TempDir dir;
  WriteFile(dir / "call.xml", "<methodCall/>");
  WriteFile(dir / "notes.txt", "x");
  WriteFile(dir / "README", "x");
  std::unique_ptr<QFileDialog> dialog =
      MakeOpenDialog(nullptr, "XML-RPC Rrequest File(*.xml)|*.xml|All Files|*.*", "xml",
                     QString::fromStdString(dir.path().string()));
  dialog->show();
  const auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(ComboTexts(types), (QStringList{"XML-RPC Rrequest File(*.xml)", "All Files"}));
  EXPECT_TRUE(WaitFor([&] { return Listed(*dialog) == QStringList{"call.xml"}; }))
      << Listed(*dialog).join(",").toStdString();
  dialog->selectNameFilter(dialog->nameFilters().at(1));
  const QStringList all{"README", "call.xml", "notes.txt"};
  EXPECT_TRUE(WaitFor([&] { return Listed(*dialog) == all; }))
      << Listed(*dialog).join(",").toStdString();
}

TEST(OpenDialog, TheServiceListFilter) {
  EXPECT_EQ(QtFilter("XML-RPC Service List OPML File(*.opml)|*.opml|All Files|*.*"),
            "XML-RPC Service List OPML File(*.opml) (*.opml);;All Files (*)");
  EXPECT_EQ(PlatformMask("*.xml;*.*"), "*.xml;*");
}

// The save dialog of "Save request as...": the offered name in the browser's folder, and it
// asks before replacing a file.
TEST(SaveDialog, OffersTheNameInTheFolderAndAsksBeforeReplacing) {
  TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  std::unique_ptr<QFileDialog> dialog =
      MakeSaveDialog(nullptr, "XML-RPC Request file(*.xml)|*.xml|All files(*.*)|*.*", "xml", folder,
                     "demo.add.xml");
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(dialog->defaultSuffix(), "xml");
  dialog->show();
  const auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "demo.add.xml");
  EXPECT_EQ(dialog->directory().absolutePath(), folder);
}

// The question that offers to trust a certificate: plain text, Yes and No, and a stray
// Enter or Esc answers No.
TEST(QuestionBox, NoIsTheDefaultAndTheEscapeAnswer) {
  std::unique_ptr<QMessageBox> box = MakeQuestionBox(nullptr, "Title", "Trust <b>this</b>?");
  EXPECT_EQ(box->text(), "Trust <b>this</b>?");
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
  EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
}

// The real secret store answers, or says why it cannot, without hanging: where no store runs
// (as here, without a desktop session) the reason comes back for the status bar.
TEST(SecretStore, AnswersOrSaysWhyNot) {
  TQtDesktop real;
  QString error;
  const std::optional<QString> secret = real.ReadSecret("server:nobody@probe.invalid", error);
  if (secret) {
    EXPECT_TRUE(secret->isEmpty());
  } else {
    EXPECT_FALSE(error.isEmpty());
  }
  std::printf("secret store: %s\n", secret ? "available" : error.toUtf8().constData());
}

// A server's status line with markup in it, shown by the real message box of the window.
TEST_F(WindowTest, MessageBoxesShowTheirTextAsPlainText) {
  LoopbackServer server(
      {Script::Reply("HTTP/1.0 500 <b>Broken</b> &amp; <a href='x'>gone</a>\r\n"
                     "Content-Length: 0\r\n\r\n")});
  TQtDesktop real;
  TMainForm f(files, real);
  f.show();
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText(QString::number(server.Port()));
  Find<QLineEdit>(f, "uri")->setText("/RPC2");
  RequestOf(f).SetRequestText("<methodCall><methodName>x</methodName></methodCall>");

  QString text;
  Qt::TextFormat format = Qt::AutoText, label_format = Qt::AutoText;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    text = box->text();
    format = box->textFormat();
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_label"))
      label_format = label->textFormat();
    box->accept();
  });
  watch.start(10);
  Find<QPushButton>(f, "ExecuteRequestBtn")->click();
  brevandt::test::WaitIdle(f);
  watch.stop();
  EXPECT_EQ(text, "HTTP/1.0 500 <b>Broken</b> &amp; <a href='x'>gone</a>.");
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(label_format, Qt::PlainText);
}

}  // namespace
}  // namespace brevandt::test

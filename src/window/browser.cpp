// The request file browser on the Request page: a directory list, a file list with its
// filter, and a list of volumes. Selecting a file shows its request in display form with
// its method name; a double-click or Enter on a proper request file executes it. Also the
// File menu's command that loads any file unchanged.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStorageInfo>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <algorithm>

#include "util/errors.h"
#include "util/text.h"
#include "window/mainform.h"
#include "window/pages/history_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

namespace {

constexpr const char* kFilterComboText = "XML-RPC Request file(*.xml)|*.xml|All files(*.*)|*.*";
constexpr const char* kOpenDialogFilter = "XML-RPC Rrequest File(*.xml)|*.xml|All Files|*.*";
constexpr const char* kSaveDialogFilter = "XML-RPC Request file(*.xml)|*.xml|All files(*.*)|*.*";

// The file list: never so low that fewer than two file names show. Coming into focus it
// chooses nothing (choosing a file loads it over the request being written): the arrow keys
// do.
class TFileList : public QListWidget {
 public:
  using QListWidget::QListWidget;
  void focusInEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
  }
  QSize minimumSizeHint() const override {
    QSize hint = QListWidget::minimumSizeHint();
    const int row = std::max(iconSize().height(), fontMetrics().height()) + 4;
    const int two_rows = 2 * row + 2 * frameWidth() + 2;
    hint.setHeight(std::max({hint.height(), two_rows, kMinListHeight}));
    return hint;
  }
  static constexpr int kMinListHeight = 60;
};

}  // namespace

QWidget* TMainForm::BuildBrowser(QWidget* page) {
  QFrame* panel = MakePanel("ExplolorPanel", page);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(3, 3, 3, 3);
  grid->setSpacing(3);
  DirectoryListBox = Named(new QListWidget(panel), "DirectoryListBox");
  FileListBox = Named(new TFileList(panel), "FileListBox");
  DriveComboBox = Named(new QComboBox(panel), "DriveComboBox");
  FilterComboBox = Named(new QComboBox(panel), "FilterComboBox");
  const QStringList parts = QString(kFilterComboText).split('|');
  for (int i = 0; i + 1 < parts.size(); i += 2) FilterComboBox->addItem(parts[i], parts[i + 1]);
  DirectoryListBox->setMinimumHeight(TFileList::kMinListHeight);
  grid->addWidget(DirectoryListBox, 0, 0);
  grid->addWidget(FileListBox, 0, 1);
  grid->addWidget(DriveComboBox, 1, 0);
  grid->addWidget(FilterComboBox, 1, 1);
  grid->setColumnStretch(0, 4);
  grid->setColumnStretch(1, 5);

  connect(DirectoryListBox, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    Guard([this, item] { SetDirectory(item->data(Qt::UserRole).toString()); });
  });
  ConnectCommand(DriveComboBox, qOverload<int>(&QComboBox::activated),
                 &TMainForm::DriveComboBoxChange);
  ConnectCommand(FilterComboBox, qOverload<int>(&QComboBox::activated),
                 &TMainForm::FilterComboBoxChange);
  connect(FileListBox, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
    if (current) Guard([this] { FileListBoxClick(); });
  });
  // Only a double-click or Enter executes a file. The list's activation signal is not
  // used: on a desktop that opens items with one click it comes with a single click.
  ConnectCommand(FileListBox, &QListWidget::itemDoubleClicked, &TMainForm::FileListBoxDblClick);
  OnKeys(FileListBox, {Qt::Key_Return, Qt::Key_Enter}, [this] {
    if (FileListBox->currentItem()) Guard([this] { FileListBoxDblClick(); });
  });
  return panel;
}

void TMainForm::SetDirectory(const QString& dir) {
  QFileInfo info(dir);
  QDir d(dir);
  if (!info.exists() || !info.isDir() || !d.isReadable())
    throw EInOutError("Cannot enter the folder \"" + S(dir) + "\"");
  directory_ = QDir::cleanPath(info.absoluteFilePath());
  tabHistory->SetRequestFolder(directory_);
  DirectoryListBoxChange();
}

// The path from the root down to the current folder, then its sub-folders.
void TMainForm::FillDirectoryList() {
  DirectoryListBox->clear();
  QStringList parts = directory_.split('/', Qt::SkipEmptyParts);
  QString path = "/";
  auto add = [this](const QString& caption, const QString& target, int depth, bool open) {
    auto* item = new QListWidgetItem(QString(depth * 2, ' ') + caption, DirectoryListBox);
    item->setData(Qt::UserRole, target);
    item->setIcon(style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
  };
  add("/", "/", 0, true);
  int depth = 1;
  for (const QString& p : parts) {
    path = path.endsWith('/') ? path + p : path + "/" + p;
    add(p, path, depth++, true);
  }
  DirectoryListBox->setCurrentRow(DirectoryListBox->count() - 1);
  QDir d(directory_);
  const QStringList subdirs =
      d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& s : subdirs) add(s, d.filePath(s), depth, false);
}

void TMainForm::FillDrives() {
  DriveComboBox->blockSignals(true);
  DriveComboBox->clear();
  QStringList roots;
  for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
    if (!s.isValid() || !s.isReady()) continue;
    QString r = s.rootPath();
    if (!roots.contains(r)) roots << r;
  }
  std::sort(roots.begin(), roots.end());
  for (const QString& r : roots)
    DriveComboBox->addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), r, r);
  // The volume that holds the current folder: the longest root that contains it.
  int best = -1;
  for (int i = 0; i < DriveComboBox->count(); ++i) {
    QString r = DriveComboBox->itemData(i).toString();
    if ((directory_ == r || directory_.startsWith(r.endsWith('/') ? r : r + "/")) &&
        (best < 0 || r.size() > DriveComboBox->itemData(best).toString().size()))
      best = i;
  }
  DriveComboBox->setCurrentIndex(best);
  DriveComboBox->blockSignals(false);
}

void TMainForm::FillFileList() {
  FileListBox->blockSignals(true);
  FileListBox->clear();
  QDir d(directory_);
  const QStringList files = d.entryList(QStringList{PlatformMask(file_mask_)},
                                        QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
  for (const QString& f : files) {
    auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileIcon), f, FileListBox);
    item->setData(Qt::UserRole, d.filePath(f));
  }
  FileListBox->setCurrentRow(-1);
  FileListBox->blockSignals(false);
}

void TMainForm::DirectoryListBoxChange() {
  FillDirectoryList();
  FillDrives();
  FillFileList();
}

void TMainForm::DriveComboBoxChange() {
  QString root = DriveComboBox->currentData().toString();
  if (root.isEmpty()) return;
  if (directory_ == root || directory_.startsWith(root.endsWith('/') ? root : root + "/")) {
    // The current folder is on that volume already, unless it lies on a volume mounted
    // inside it: then the choice moves to the volume's root.
    bool deeper = false;
    for (int i = 0; i < DriveComboBox->count(); ++i) {
      QString r = DriveComboBox->itemData(i).toString();
      if (r.size() > root.size() && (directory_ == r || directory_.startsWith(r + "/")))
        deeper = true;
    }
    if (!deeper) return;
  }
  SetDirectory(root);
}

void TMainForm::FilterComboBoxChange() {
  file_mask_ = FilterComboBox->currentData().toString();
  FillFileList();
}

void TMainForm::FileListBoxClick() {
  QListWidgetItem* item = FileListBox->currentItem();
  if (!item) return;
  const QString file = item->data(Qt::UserRole).toString();
  const std::string bytes = ReadWholeFile(S(file));
  // The file's text and then the request read from it: one edit, which Ctrl+Z takes back.
  QTextCursor edit(Request->document());
  edit.beginEditBlock();
  struct TEnd {
    QTextCursor& c;
    ~TEnd() { c.endEditBlock(); }
  } end{edit};
  SetRequestText(AsMemoLines(bytes));
  const std::string text = RequestText();
  TXMLRPCRequest request(text, UTF8ToWideConversion->isChecked(), RemoveXMLWhiteSpace->isChecked());
  SetRequestText(request.GetText(UTF8ToWideConversion->isChecked()));
  RequestInfoLabel->setText(Q(request.MethodName()));
  request_file_ = file;
}

void TMainForm::FileListBoxDblClick() {
  FileListBoxClick();
  std::vector<std::string> lines;
  const QStringList memo_lines = Request->toPlainText().split('\n');
  for (const QString& l : memo_lines) lines.push_back(S(l));
  if (!memo_lines.isEmpty() && memo_lines.last().isEmpty()) lines.pop_back();
  // While a command runs, the file is loaded but not executed.
  if (IsXMLRPCRequest(lines) && !Busy()) ExecuteRequestBtn->click();
}

void TMainForm::OpenRequestFileExecute() {
  QString file = desktop_.OpenFileName(this, kOpenDialogFilter, "xml", directory_);
  if (file.isEmpty()) return;
  SetRequestText(AsMemoLines(ReadWholeFile(S(file))));
  request_file_ = file;
  Pages->setCurrentWidget(tabRequest);
}

void TMainForm::SaveRequestExecute() {
  if (request_file_.isEmpty()) {
    SaveRequestAsExecute();
    return;
  }
  WriteRequestFile(request_file_);
}

void TMainForm::SaveRequestAsExecute() {
  const QString name =
      request_file_.isEmpty() ? QString("request.xml") : QFileInfo(request_file_).fileName();
  const QString file = desktop_.SaveFileName(this, kSaveDialogFilter, "xml", directory_, name);
  if (file.isEmpty()) return;
  WriteRequestFile(file);
}

// The text as it is being edited, as Execute would send it; written whole or not at all.
void TMainForm::WriteRequestFile(const QString& file) {
  const std::string text = RequestText();
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !out.commit()) {
    throw EInOutError("Cannot write \"" + S(file) + "\": " + S(out.errorString()));
  }
  request_file_ = file;
  ShowStatus("Saved " + file);
  if (QFileInfo(file).absolutePath() == directory_) FillFileList();
}

}  // namespace brevandt

// The request file browser on the Request page: a directory list, a file list with its
// filter, and a list of volumes. Selecting a file shows its request in display form with
// its method name; a double-click or Enter on a proper request file executes it. Also the
// File menu's commands that load any file unchanged and save the text being edited.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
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
#include <QToolButton>
#include <algorithm>

#include "util/errors.h"
#include "util/text.h"
#include "window/pages/request_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "window/widgets/icons.h"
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

QWidget* TRequestPage::BuildBrowser() {
  // Made once: each holds images of several sizes, and a folder of many folders shows one
  // for each.
  icons_ = {FolderIcon(false), FolderIcon(true), FileIcon(), DriveIcon()};
  QFrame* panel = MakePanel("ExplolorPanel", this);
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
    guard_([this, item] { SetDirectory(item->data(Qt::UserRole).toString()); });
  });
  connect(DriveComboBox, qOverload<int>(&QComboBox::activated), this,
          [this] { guard_([this] { DriveComboBoxChange(); }); });
  connect(FilterComboBox, qOverload<int>(&QComboBox::activated), this,
          [this] { guard_([this] { FilterComboBoxChange(); }); });
  connect(FileListBox, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
    if (current) guard_([this] { FileListBoxClick(); });
  });
  // Only a double-click or Enter executes a file. The list's activation signal is not
  // used: on a desktop that opens items with one click it comes with a single click.
  connect(FileListBox, &QListWidget::itemDoubleClicked, this,
          [this] { guard_([this] { FileListBoxDblClick(); }); });
  OnKeys(FileListBox, {Qt::Key_Return, Qt::Key_Enter}, [this] {
    if (FileListBox->currentItem()) guard_([this] { FileListBoxDblClick(); });
  });
  folder_watch_ = new QFileSystemWatcher(this);
  connect(folder_watch_, &QFileSystemWatcher::directoryChanged, this,
          [this] { FillEnvironments(); });
  return panel;
}

void TRequestPage::SetDirectory(const QString& dir) {
  QFileInfo info(dir);
  QDir d(dir);
  if (!info.exists() || !info.isDir() || !d.isReadable())
    throw EInOutError("Cannot enter the folder \"" + S(dir) + "\"");
  directory_ = QDir::cleanPath(info.absoluteFilePath());
  if (const QStringList watched = folder_watch_->directories(); !watched.isEmpty())
    folder_watch_->removePaths(watched);
  folder_watch_->addPath(directory_);
  DirectoryListBoxChange();
  emit DirectoryChanged(directory_);
}

// The path from the root down to the current folder, then its sub-folders.
void TRequestPage::FillDirectoryList() {
  DirectoryListBox->clear();
  QStringList parts = directory_.split('/', Qt::SkipEmptyParts);
  QString path = "/";
  auto add = [this](const QString& caption, const QString& target, int depth, bool open) {
    auto* item = new QListWidgetItem(QString(depth * 2, ' ') + caption, DirectoryListBox);
    item->setData(Qt::UserRole, target);
    item->setIcon(open ? icons_.open_folder : icons_.folder);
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

void TRequestPage::FillDrives() {
  DriveComboBox->blockSignals(true);
  DriveComboBox->clear();
  QStringList roots;
  for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
    if (!s.isValid() || !s.isReady()) continue;
    QString r = s.rootPath();
    if (!roots.contains(r)) roots << r;
  }
  std::sort(roots.begin(), roots.end());
  for (const QString& r : roots) DriveComboBox->addItem(icons_.drive, r, r);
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

// The choice stays while its file is there.
void TRequestPage::FillEnvironments() {
  const QString chosen = EnvironmentFile();
  EnvironmentBox->blockSignals(true);
  EnvironmentBox->clear();
  EnvironmentBox->addItem("No environment");
  QDir d(directory_);
  for (const QString& f : d.entryList({"*.env.yaml", "*.env.yml"}, QDir::Files | QDir::Hidden,
                                      QDir::Name | QDir::IgnoreCase)) {
    QString name = f;
    name.chop(f.endsWith(".yml") ? 8 : 9);
    EnvironmentBox->addItem(name, d.filePath(f));
  }
  EnvironmentBox->blockSignals(false);
  SetEnvironmentFile(chosen);
}

void TRequestPage::ShowCaptured(const QStringList& names) {
  CapturedBtn->setVisible(!names.isEmpty());
  CapturedBtn->setText(QString::number(names.size()) + " captured");
  const QString hint =
      "Captured from replies: {{" + names.join("}}, {{") + "}}. Click to forget them.";
  CapturedBtn->setToolTip(hint);
  CapturedBtn->setStatusTip(hint);
}

QString TRequestPage::EnvironmentFile() const {
  return EnvironmentBox->currentData().toString();
}

void TRequestPage::SetEnvironmentFile(const QString& file) {
  const int at = file.isEmpty() ? 0 : EnvironmentBox->findData(file);
  EnvironmentBox->setCurrentIndex(std::max(at, 0));
}

void TRequestPage::FillFileList() {
  FileListBox->blockSignals(true);
  FileListBox->clear();
  QDir d(directory_);
  const QStringList files = d.entryList(QStringList{PlatformMask(file_mask_)},
                                        QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
  for (const QString& f : files) {
    auto* item = new QListWidgetItem(icons_.file, f, FileListBox);
    item->setData(Qt::UserRole, d.filePath(f));
  }
  FileListBox->setCurrentRow(-1);
  FileListBox->blockSignals(false);
  FillEnvironments();
}

void TRequestPage::DirectoryListBoxChange() {
  FillDirectoryList();
  FillDrives();
  FillFileList();
}

void TRequestPage::DriveComboBoxChange() {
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

void TRequestPage::FilterComboBoxChange() {
  file_mask_ = FilterComboBox->currentData().toString();
  FillFileList();
}

void TRequestPage::FileListBoxClick() {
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
  const TReadOptions options = read_options_();
  TXMLRPCRequest request(text, options.utf8_to_wide, options.remove_white_space);
  SetRequestText(request.GetText(options.utf8_to_wide));
  RequestInfoLabel->setText(Q(request.MethodName()));
  TakeFile(file, bytes);
}

void TRequestPage::FileListBoxDblClick() {
  FileListBoxClick();
  std::vector<std::string> lines;
  const QStringList memo_lines = Request->toPlainText().split('\n');
  for (const QString& l : memo_lines) lines.push_back(S(l));
  if (!memo_lines.isEmpty() && memo_lines.last().isEmpty()) lines.pop_back();
  // While a command runs, the file is loaded but not executed.
  if (IsXMLRPCRequest(lines) && !execute_held_) ExecuteRequestBtn->click();
}

bool TRequestPage::OpenRequestFileExecute() {
  QString file = desktop_.OpenFileName(this, kOpenDialogFilter, "xml", directory_);
  if (file.isEmpty()) return false;
  const std::string bytes = ReadWholeFile(S(file));
  SetRequestText(AsMemoLines(bytes));
  TakeFile(file, bytes);
  return true;
}

void TRequestPage::TakeFile(const QString& file, const std::string& bytes) {
  request_file_ = file;
  const std::size_t lf = bytes.find('\n');
  file_line_end_ = lf != std::string::npos && (lf == 0 || bytes[lf - 1] != '\r') ? "\n" : "\r\n";
  Request->document()->setModified(false);
}

void TRequestPage::SaveRequestExecute() {
  FinishEditing();
  if (request_file_.isEmpty()) {
    SaveRequestAsExecute();
    return;
  }
  // The text shows the file as the list reads it (packed, say): written back unedited it
  // would only lose the file's layout.
  if (!Request->document()->isModified() &&
      !desktop_.Ask(this, "Save request",
                    "The request text has not been edited since it was read from " + request_file_ +
                        ". Write it over that file as it is shown?")) {
    emit Status("Not saved: the request text has not been edited.");
    return;
  }
  WriteRequestFile(request_file_);
}

void TRequestPage::SaveRequestAsExecute() {
  FinishEditing();
  const QString name =
      request_file_.isEmpty() ? QString("request.xml") : QFileInfo(request_file_).fileName();
  const QString file = desktop_.SaveFileName(this, kSaveDialogFilter, "xml", directory_, name);
  if (file.isEmpty()) return;
  WriteRequestFile(file);
}

// The text as it is being edited, as Execute would send it, its lines ended as those of the
// file it came from; written whole or not at all.
void TRequestPage::WriteRequestFile(const QString& file) {
  std::string text = RequestText();
  if (file_line_end_ == "\n") {
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    text = std::move(lf);
  }
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !out.commit()) {
    throw EInOutError("Cannot write \"" + S(file) + "\": " + S(out.errorString()));
  }
  request_file_ = file;
  Request->document()->setModified(false);
  emit Status("Saved " + file);
  FileWritten(file);
}

void TRequestPage::FileWritten(const QString& file) {
  if (QFileInfo(file).absolutePath() == directory_) FillFileList();
}

}  // namespace brevandt

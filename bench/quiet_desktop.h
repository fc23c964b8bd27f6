#pragma once
// What benchmarks of the window share: the desktop's services, where nothing is shown or
// opened and an error box goes to standard error so that a failed run is noticed; and the
// program's files, all in one scratch folder.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "util/apppaths.h"
#include "window/widgets/desktop.h"

namespace brevandt {

class QuietDesktop : public TDesktop {
 public:
  void ShowError(QWidget*, const QString&, const QString& t) override {
    std::fprintf(stderr, "error box: %s\n", t.toUtf8().constData());
  }
  void ShowMessage(QWidget*, const QString&, const QString&) override {}
  void Beep() override {}
  bool OpenUrl(const QString&) override { return true; }
  void SetBusyCursor(bool) override {}
  QString ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
  QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return {};
  }
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&,
                       const QString&) override {
    return {};
  }
  bool Ask(QWidget*, const QString&, const QString&) override { return false; }
  std::optional<QString> AskText(QWidget*, const QString&, const QString&,
                                 const QString&) override {
    return std::nullopt;
  }
  std::optional<QString> ReadSecret(const QString&, QString&) override { return std::nullopt; }
  bool WriteSecret(const QString&, const QString&, QString& error) override {
    error = "no secret store in a benchmark";
    return false;
  }
  bool DeleteSecret(const QString&, QString&) override { return true; }
};

// The window's files in `folder`: settings, log and service list (none there); no history.
inline TProgramFiles BenchFiles(const std::filesystem::path& folder, const std::string& exe) {
  TProgramFiles files;
  files.exe = exe;
  files.app_dir = folder.string() + "/";
  files.data_dir = files.app_dir;
  files.settings = (folder / "bench.ini").string();
  files.log = (folder / "bench.log").string();
  files.service_list = (folder / "service.opml").string();
  files.manual = files.app_dir + "manual/index.html";
  files.samples = files.app_dir + "samples";
  return files;
}

}  // namespace brevandt

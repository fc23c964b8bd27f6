#pragma once
// The desktop's services for benchmarks of the window: nothing is shown or opened, and an
// error box goes to standard error so that a failed run is noticed.
#include <cstdio>
#include <optional>

#include "window/desktop.h"

namespace brevandt {

class QuietDesktop : public TDesktop {
 public:
  void ShowError(QWidget*, const QString&, const QString& t) override {
    std::fprintf(stderr, "error box: %s\n", t.toUtf8().constData());
  }
  void ShowMessage(QWidget*, const QString&, const QString&) override {}
  void Beep() override {}
  void OpenUrl(const QString&) override {}
  void SetBusyCursor(bool) override {}
  QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return {};
  }
  bool Ask(QWidget*, const QString&, const QString&) override { return false; }
  std::optional<QString> ReadSecret(const QString&, QString&) override { return std::nullopt; }
  bool WriteSecret(const QString&, const QString&, QString& error) override {
    error = "no secret store in a benchmark";
    return false;
  }
  bool DeleteSecret(const QString&, QString&) override { return true; }
};

}  // namespace brevandt

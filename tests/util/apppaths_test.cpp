#include "util/apppaths.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace brevandt {
namespace {

TEST(ProgramFiles, BesideTheExecutableNamedAfterIt) {
  test::TempDir dir;
  const std::string exe = (dir / "brevandt-xmlrpc").string();
  TProgramFiles f = TProgramFiles::ForExecutable(exe);
  EXPECT_EQ(f.app_dir, dir.path().string() + "/");
  EXPECT_EQ(f.settings, f.app_dir + "brevandt-xmlrpc.ini");
  EXPECT_EQ(f.log, f.app_dir + "brevandt-xmlrpc.log");
  EXPECT_EQ(f.history, f.app_dir + "brevandt-xmlrpc-history.sqlite");
  EXPECT_EQ(f.service_list, f.app_dir + "service.opml");
  EXPECT_EQ(f.manual, f.app_dir + "manual/index.html");
  EXPECT_EQ(f.samples, f.app_dir + "samples");
  EXPECT_EQ(f.data_dir, f.app_dir);
  // An extension is replaced, not kept.
  EXPECT_EQ(TProgramFiles::ForExecutable((dir / "client.exe").string()).settings,
            f.app_dir + "client.ini");
}

TEST(ProgramFiles, AnUnwritableFolderSendsSettingsAndLogToTheUsersFolders) {
  test::TempDir home;
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  // A folder that does not exist cannot take files, whoever runs the test.
  TProgramFiles f = TProgramFiles::ForExecutable("/no/such/folder/brevandt-xmlrpc");
  EXPECT_EQ(f.settings, (home / "config").string() + "/brevandt-xmlrpc/brevandt-xmlrpc.ini");
  EXPECT_EQ(f.log, (home / "state").string() + "/brevandt-xmlrpc/brevandt-xmlrpc.log");
  EXPECT_EQ(f.history,
            (home / "state").string() + "/brevandt-xmlrpc/brevandt-xmlrpc-history.sqlite");
  EXPECT_EQ(f.service_list, "/no/such/folder/service.opml");
  test::WriteFile(home / "config" / "brevandt-xmlrpc" / "service.opml", "<opml/>");
  EXPECT_EQ(TProgramFiles::ForExecutable("/no/such/folder/brevandt-xmlrpc").service_list,
            (home / "config").string() + "/brevandt-xmlrpc/service.opml");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_STATE_HOME");
}

// Writes a file, making its folders first.
void Put(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  test::WriteFile(path, bytes);
}

// The user's folders point into a temporary folder for the test's lifetime.
struct UserFolders {
  UserFolders() {
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  }
  ~UserFolders() {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
  }
  std::string Config() const { return (home / "config").string() + "/brevandt-xmlrpc/"; }
  std::string State() const { return (home / "state").string() + "/brevandt-xmlrpc/"; }
  test::TempDir home;
};

// "<prefix>/bin/brevandt-xmlrpc" with the shipped files in "<prefix>/share/brevandt-xmlrpc/".
struct InstalledLayout {
  InstalledLayout() {
    std::filesystem::create_directories(prefix / "bin");
    Put(share() + "manual/index.html", "<html/>");
    Put(share() + "samples/demo.add.xml", "<methodCall/>");
    Put(share() + "service.opml", "<opml/>");
  }
  std::string exe() const { return (prefix / "bin" / "brevandt-xmlrpc").string(); }
  std::string bin() const { return (prefix / "bin").string() + "/"; }
  std::string share() const { return (prefix / "share" / "brevandt-xmlrpc").string() + "/"; }
  test::TempDir prefix;
};

TEST(ProgramFiles, InstalledReadsTheShareFolderAndWritesOnlyToTheUsersFolders) {
  UserFolders user;
  InstalledLayout installed;
  EXPECT_EQ(InstalledDataDir(installed.exe()), installed.share());
  EXPECT_EQ(InstalledDataDir("/usr/bin/brevandt-xmlrpc"), "/usr/share/brevandt-xmlrpc/");
  TProgramFiles f = TProgramFiles::ForExecutable(installed.exe());
  EXPECT_EQ(f.app_dir, installed.bin());
  EXPECT_EQ(f.data_dir, installed.share());
  EXPECT_EQ(f.manual, installed.share() + "manual/index.html");
  EXPECT_EQ(f.samples, installed.share() + "samples");
  EXPECT_EQ(f.service_list, installed.share() + "service.opml");
  // The bin folder can take files here, but an installed program leaves it alone.
  EXPECT_EQ(f.settings, user.Config() + "brevandt-xmlrpc.ini");
  EXPECT_EQ(f.log, user.State() + "brevandt-xmlrpc.log");
  EXPECT_EQ(f.history, user.State() + "brevandt-xmlrpc-history.sqlite");
  // The user's own service list goes before the shipped one.
  Put(user.Config() + "service.opml", "<opml/>");
  EXPECT_EQ(TProgramFiles::ForExecutable(installed.exe()).service_list,
            user.Config() + "service.opml");
}

TEST(ProgramFiles, AnyShippedFileBesideTheExecutableMeansPortableUse) {
  UserFolders user;
  for (const char* beside : {"manual/index.html", "service.opml", "samples/demo.echo.xml"}) {
    SCOPED_TRACE(beside);
    InstalledLayout layout;
    Put(layout.bin() + beside, "x");
    TProgramFiles f = TProgramFiles::ForExecutable(layout.exe());
    EXPECT_EQ(f.data_dir, layout.bin());
    EXPECT_EQ(f.manual, layout.bin() + "manual/index.html");
    EXPECT_EQ(f.samples, layout.bin() + "samples");
    EXPECT_EQ(f.settings, layout.bin() + "brevandt-xmlrpc.ini");
    EXPECT_EQ(f.log, layout.bin() + "brevandt-xmlrpc.log");
  }
}

}  // namespace
}  // namespace brevandt

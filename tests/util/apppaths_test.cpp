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

}  // namespace
}  // namespace brevandt

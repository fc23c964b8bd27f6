#include "util/verres.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/process.h"
#include "version/version_info.h"

namespace brevandt {
namespace {

TEST(VersionData, OfTheBuiltExecutable) {
  const std::string exe = test::BinPath("brevandt-xmlrpc-cli");
  TVerRes v(exe);
  ASSERT_FALSE(v.Empty());
  EXPECT_EQ(v.Translation(), "040904E4");
  EXPECT_EQ(v.Language(), kTranslationLanguage);
  EXPECT_EQ(v.CodePage(), kTranslationCodePage);
  EXPECT_EQ(v.ProductName(), kProductName);
  EXPECT_EQ(v.ProductVersion(), kProductVersion);
  EXPECT_EQ(v.FileVersion(), kFileVersion);
  std::string s;
  v.QueryString("FileDescription", s);
  EXPECT_EQ(s, kFileDescription);
  v.QueryString("InternalName", s);
  EXPECT_EQ(s, kInternalName);
  v.QueryString("OriginalFilename", s);
  EXPECT_EQ(s, kOriginalFilename);
  s = "kept";
  v.QueryString("Comments", s);  // present with zero length
  EXPECT_EQ(s, "kept");
  v.QueryString("Nope", s);
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(GetProductName(exe) + " ver." + GetProductVersion(exe),
            "Brevandt XML-RPC Client ver.1.10");
}

TEST(VersionData, OfFilesWithout) {
  test::TempDir dir;
  test::WriteFile(dir / "text.txt", "just text");
  for (const std::string& f :
       {(dir / "text.txt").string(), (dir / "missing").string(), std::string("/bin/sh")}) {
    TVerRes v(f);
    EXPECT_TRUE(v.Empty()) << f;
    EXPECT_EQ(v.ProductName(), "");
    EXPECT_EQ(v.ProductVersion(), "");
    EXPECT_EQ(v.FileVersion(), "");
    EXPECT_EQ(GetProductName(f) + " ver." + GetProductVersion(f), " ver.");
  }
}

}  // namespace
}  // namespace brevandt

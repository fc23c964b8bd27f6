#include "util/inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/fixtures.h"
#include "util/errors.h"

namespace brevandt {
namespace {

TEST(IniFile, Reading) {
  test::TempDir dir;
  test::WriteFile(dir / "a.ini",
                  "; comment\r\n[Config]\r\n  Beep = 0 \r\nFontName=\"Sans Serif\"\r\nq='x'\r\n"
                  "half=\"x\r\n[connection]\r\nPORT=0x1F90\r\nbad=abc\r\nneg=-5\r\ndollar=$10\r\n"
                  "long=" +
                      std::string(3000, 'a') + "\r\n");
  TIniFile ini((dir / "a.ini").string());
  EXPECT_EQ(ini.ReadString("config", "beep", "d"), "0");
  EXPECT_FALSE(ini.ReadBool("CONFIG", "BEEP", true));
  EXPECT_EQ(ini.ReadString("config", "fontname", ""), "Sans Serif");
  EXPECT_EQ(ini.ReadString("config", "q", ""), "x");
  EXPECT_EQ(ini.ReadString("config", "half", ""), "\"x");
  EXPECT_EQ(ini.ReadString("config", "missing", "def"), "def");
  EXPECT_EQ(ini.ReadString("nosection", "beep", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("Connection", "port", 80), 8080);
  EXPECT_EQ(ini.ReadInteger("Connection", "bad", 80), 80);
  EXPECT_EQ(ini.ReadInteger("Connection", "neg", 80), -5);
  EXPECT_EQ(ini.ReadInteger("Connection", "dollar", 80), 16);
  EXPECT_TRUE(ini.ReadBool("Connection", "neg", false));
  EXPECT_TRUE(ini.ReadBool("Connection", "bad", true));
  EXPECT_EQ(ini.ReadString("Connection", "long", "").size(), 2047u);

  TIniFile none((dir / "none.ini").string());
  EXPECT_EQ(none.ReadInteger("a", "b", 7), 7);
  none.UpdateFile();  // nothing written: no file made
  EXPECT_FALSE(std::filesystem::exists(dir / "none.ini"));
}

TEST(IniFile, WritingReplacesInPlaceAndAppends) {
  test::TempDir dir;
  const auto path = dir / "a.ini";
  test::WriteFile(path, "[config]\nbeep=1\nother=x\n\n[Position]\nTop=3\n");
  TIniFile ini(path.string());
  ini.WriteBool("Config", "Beep", false);      // replaced in place, new letter case
  ini.WriteInteger("config", "FontSize", 10);  // added at the end of its section
  ini.WriteString("Proxy", "port", "abc");     // a new section at the end
  ini.WriteInteger("position", "top", -20);
  ini.UpdateFile();
  EXPECT_EQ(test::ReadFile(path),
            "[config]\nBeep=0\nother=x\nFontSize=10\n\n[Position]\ntop=-20\n[Proxy]\nport=abc\n");
  TIniFile again(path.string());
  EXPECT_EQ(again.ReadString("proxy", "PORT", ""), "abc");
  EXPECT_EQ(again.ReadInteger("proxy", "port", 8080), 8080);
}

// A value with a line break would become a line of its own (a key of the caller's choosing)
// when the file is read back: it is refused, and the file keeps what it had.
TEST(IniFile, ALineBreakIsNeverWritten) {
  test::TempDir dir;
  const auto path = dir / "a.ini";
  test::WriteFile(path, "[Main]\nHost=a\n");
  TIniFile ini(path.string());
  const struct {
    const char* section;
    const char* key;
    const char* value;
    const char* message;
  } cases[] = {
      {"Main", "Host", "b\n[Certificates]\nx=1",
       "The settings file cannot keep a line break: [Main] Host was not written"},
      {"Main", "Ho\rst", "b",
       "The settings file cannot keep a line break: [Main] Ho\\rst was not written"},
      {"Ma\nin", "Host", "b",
       "The settings file cannot keep a line break: [Ma\\nin] Host was not written"},
  };
  for (const auto& c : cases) {
    try {
      ini.WriteString(c.section, c.key, c.value);
      ADD_FAILURE() << c.message;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  ini.WriteString("Main", "Port", "80");
  ini.UpdateFile();
  EXPECT_EQ(test::ReadFile(path), "[Main]\nHost=a\nPort=80\n");
}

// A section read and replaced as a whole: its keys in file order (a repeated key once, with
// the value ReadString gives), and erasing it leaves the sections around it.
TEST(IniFile, WholeSections) {
  test::TempDir dir;
  const auto path = dir / "a.ini";
  test::WriteFile(path, "[a]\nx=1\n[Trusted]\nh:1 = 'AB:CD'\n; note\nH:1=EF\n[b]\ny=2\n");
  TIniFile ini(path.string());
  using KV = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ini.ReadSectionValues("trusted"), (KV{{"h:1", "AB:CD"}}));
  EXPECT_TRUE(ini.ReadSectionValues("none").empty());
  EXPECT_TRUE(ini.ValueExists("B", "Y"));
  EXPECT_FALSE(ini.ValueExists("b", "x"));
  ini.EraseSection("TRUSTED");
  ini.EraseSection("none");
  ini.UpdateFile();
  EXPECT_EQ(test::ReadFile(path), "[a]\nx=1\n[b]\ny=2\n");
}

TEST(IniFile, NewFileIsPrivateAndCrLfIsKept) {
  test::TempDir dir;
  TIniFile ini((dir / "new.ini").string());
  ini.WriteString("a", "b", "c");
  ini.UpdateFile();
  struct stat st {};
  ASSERT_EQ(stat((dir / "new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  test::WriteFile(dir / "crlf.ini", "[a]\r\nb=1\r\n");
  TIniFile crlf((dir / "crlf.ini").string());
  crlf.WriteString("a", "c", "2");
  crlf.UpdateFile();
  EXPECT_EQ(test::ReadFile(dir / "crlf.ini"), "[a]\r\nb=1\r\nc=2\r\n");
}

TEST(IniFile, AFailedWriteLeavesTheOldFileAndNamesIt) {
  test::TempDir dir;
  const auto path = dir / "a.ini";
  test::WriteFile(path, "[a]\nb=1\n");
  TIniFile ini(path.string());
  ini.WriteString("a", "b", "2");
  // The folder refuses new files (the temporary file cannot be made); root ignores modes,
  // so a missing folder stands in for a read-only one there.
  TIniFile elsewhere((dir / "gone" / "a.ini").string());
  elsewhere.WriteString("a", "b", "2");
  try {
    elsewhere.UpdateFile();
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("a.ini"), std::string::npos);
  }
  // A crash between writing the new text and putting it in place leaves the old file.
  TIniFile::BeforeReplaceHook = [](const std::string&) { throw std::runtime_error("crash"); };
  EXPECT_THROW(ini.UpdateFile(), std::runtime_error);
  TIniFile::BeforeReplaceHook = nullptr;
  EXPECT_EQ(test::ReadFile(path), "[a]\nb=1\n");
}

}  // namespace
}  // namespace brevandt

/*
 * Reads, edits and saves INI files through TIniFile. Sections and keys are matched without regard
 * to case, and each change reaches the disk at once, which is why several tests read the file
 * while the object still lives. An edit keeps comments, blank lines and foreign entries. A failed
 * save raises EIniFileError with the path and the system's reason, and leaves both the old file
 * and the values in memory as they were; the failures are provoked with folder permissions and a
 * file-size limit.
 */
#include "platform/base/IniFile.h"

#include "support/TestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace {

// The irregular parts are deliberate: a comment, a blank line, spaces around "=", a trailing
// space, a quoted value and a section with bare LF endings. The reading and rewriting tests depend
// on them.
const char* kSample = "; settings\r\n"
                      "[General]\r\n"
                      "Start Minimized=1\r\n"
                      "Unknown Key = kept \r\n"
                      "\r\n"
                      "[Other]\n"
                      "Name=\"quoted value\"\n";

} // namespace

TEST(IniFile, ReadsCaseInsensitivelyWithDefaults) {
  qtest::TempDir dir;
  qtest::writeFile(dir / "a.ini", kSample);
  TIniFile ini(dir / "a.ini");
  EXPECT_TRUE(ini.ReadBool("general", "START MINIMIZED", false));
  // Spaces around both key and value are dropped on reading, and so are the quotes around the next
  // value, though the file keeps them.
  EXPECT_EQ(ini.ReadString("GENERAL", "unknown key", "x"), "kept");
  EXPECT_EQ(ini.ReadString("Other", "Name", ""), "quoted value");
  EXPECT_EQ(ini.ReadString("Other", "Missing", "def"), "def");
  EXPECT_EQ(ini.ReadString("Missing", "Name", "def"), "def");
  EXPECT_TRUE(ini.SectionExists("oTHER"));
  EXPECT_FALSE(ini.SectionExists("Third"));
  // Names come back in file order and in the file's spelling, not the caller's.
  EXPECT_EQ(ini.ReadSection("general"), (std::vector<std::string>{"Start Minimized", "Unknown Key"}));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"General", "Other"}));
}

TEST(IniFile, IntegerAndBooleanForms) {
  // The whole text must be a number once outer spaces are gone, so "12abc" and "1.5" fall back to
  // the default, as does a value too large for int. Hex may start with "$" or "0x", and eight
  // digits may set the sign bit: $FF000005 reads as -16777211.
  struct Case {
    const char* text;
    int expected; // default is -7
  } cases[] = {{"42", 42},
               {"-3", -3},
               {"$1F", 31},
               {"0x10", 16},
               {"$FF000005", static_cast<int>(0xFF000005u)},
               {"abc", -7},
               {"12abc", -7},
               {"", -7},
               {"99999999999", -7},
               {"1.5", -7},
               {" 8 ", 8}};
  qtest::TempDir dir;
  std::string text = "[S]\r\n";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    text += "K" + std::to_string(i) + "=" + cases[i].text + "\r\n";
  qtest::writeFile(dir / "i.ini", text);
  TIniFile ini(dir / "i.ini");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string key = "K" + std::to_string(i);
    EXPECT_EQ(ini.ReadInteger("S", key, -7), cases[i].expected) << cases[i].text;
    // One expression covers both outcomes: a number is true unless zero, and text that is no
    // number gives the default true, matched by -7 being nonzero.
    EXPECT_EQ(ini.ReadBool("S", key, true), cases[i].expected != 0) << cases[i].text;
  }
}

TEST(IniFile, WritingKeepsOtherLinesAndAppendsToSection) {
  qtest::TempDir dir;
  qtest::writeFile(dir / "a.ini", kSample);
  {
    TIniFile ini(dir / "a.ini");
    ini.WriteBool("GENERAL", "start minimized", false); // replaces in place, keeps the key's spelling given
    ini.WriteInteger("General", "PDF Page Width", 640); // appended after the last entry of General
    ini.WriteString("New", "Key", "v");                 // new section at the end
  }
  // Saving writes CRLF throughout, even for the lines of [Other] that ended in LF. The untouched
  // entry keeps its spaces and quotes, and the new key goes before the blank line that closes
  // General.
  EXPECT_EQ(qtest::readFile(dir / "a.ini"), "; settings\r\n"
                                            "[General]\r\n"
                                            "start minimized=0\r\n"
                                            "Unknown Key = kept \r\n"
                                            "PDF Page Width=640\r\n"
                                            "\r\n"
                                            "[Other]\r\n"
                                            "Name=\"quoted value\"\r\n"
                                            "[New]\r\n"
                                            "Key=v\r\n");
  // A second object has to load the file again, so these values come from the disk and not from
  // memory.
  TIniFile again(dir / "a.ini");
  EXPECT_FALSE(again.ReadBool("General", "Start Minimized", true));
  EXPECT_EQ(again.ReadInteger("general", "pdf page width", 0), 640);
}

TEST(IniFile, EraseSectionAndDeleteKey) {
  qtest::TempDir dir;
  qtest::writeFile(dir / "a.ini", kSample);
  TIniFile ini(dir / "a.ini");
  ini.DeleteKey("general", "unknown key");
  ini.EraseSection("OTHER");
  // The blank line before [Other] belongs to General, so it survives the erasing.
  EXPECT_EQ(qtest::readFile(dir / "a.ini"), "; settings\r\n[General]\r\nStart Minimized=1\r\n\r\n");
  EXPECT_FALSE(TIniFile(dir / "a.ini").SectionExists("Other"));
}

TEST(IniFile, MissingFileIsEmptyAndCreatedOnFirstWrite) {
  qtest::TempDir dir;
  TIniFile ini(dir / "new.ini");
  EXPECT_FALSE(ini.SectionExists("General"));
  EXPECT_EQ(ini.ReadInteger("General", "X", 5), 5);
  // Reading from a missing file gives defaults and must not create the file.
  EXPECT_FALSE(std::filesystem::exists(dir / "new.ini"));
  ini.WriteString("General", "X", "6");
  EXPECT_EQ(qtest::readFile(dir / "new.ini"), "[General]\r\nX=6\r\n");
  // No temporary file is left beside it.
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
    ++files;
  EXPECT_EQ(files, 1);
}

TEST(IniFile, UnwritableFolderRaisesWithFileAndReasonAndKeepsOldContent) {
  qtest::TempDir dir;
  // Saving needs to create a new file in the folder, so taking away the folder's write permission
  // is enough to make it fail.
  auto sub = dir / "ro";
  std::filesystem::create_directory(sub);
  qtest::writeFile(sub / "a.ini", "[General]\r\nX=1\r\n");
  ::chmod(sub.c_str(), 0555);
  // As an ordinary user: root would write through the folder's permissions.
  auto r = qtest::runUnprivileged([&](std::string& out) {
    // The outcome travels as an exit code: 0 is the expected failure with the old value kept, 1
    // means the write went through, and 2 that memory holds the value that was never saved.
    TIniFile ini(sub / "a.ini");
    try {
      ini.WriteString("General", "X", "2");
      return 1;
    } catch (const EIniFileError& e) {
      out = e.what();
    }
    return ini.ReadString("General", "X", "") == "1" ? 0 : 2; // the failed write is not kept in memory
  });
  ::chmod(sub.c_str(), 0755);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find((sub / "a.ini").string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Permission denied"), std::string::npos) << r.out;
  EXPECT_EQ(qtest::readFile(sub / "a.ini"), "[General]\r\nX=1\r\n");
}

TEST(IniFile, WriteIntoMissingFolderFailsCleanly) {
  qtest::TempDir dir;
  EXPECT_THROW(WriteFileAtomic(dir / "missing" / "a.ini", "x"), EIniFileError);
  // The missing folder must not be created on the way to the error.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(IniFile, FailedWriteLeavesFileIntactAndNoTemporaryBehind) {
  // A file-size limit makes the write fail as a full disk would, even for root.
  qtest::TempDir dir;
  const std::string old = "[General]\r\nX=1\r\n";
  qtest::writeFile(dir / "a.ini", old);
  TIniFile ini(dir / "a.ini");
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with EFBIG instead, whose text is the "File too large" expected below.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // The old file has 16 bytes and fits, while the 200-character value cannot. Only the soft limit
  // is lowered, so it can be raised again without privileges.
  small.rlim_cur = 64;
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::string error;
  // Caught by hand so that the limit and the signal handler are restored before anything is
  // asserted. If nothing is thrown, error stays empty and the searches below fail.
  try {
    ini.WriteString("General", "Long", std::string(200, 'v'));
  } catch (const EIniFileError& e) {
    error = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(error.find((dir / "a.ini").string()), std::string::npos) << error;
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_EQ(qtest::readFile(dir / "a.ini"), old);
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
    ++files;
  // Only a.ini may remain: the partly written temporary file has to be removed on failure too.
  EXPECT_EQ(files, 1);
}

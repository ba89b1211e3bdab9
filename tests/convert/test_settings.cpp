/*
 * Each test works in a temporary folder of its own, where it writes Options.ini or HotKeys.ini by
 * hand or through the save functions, then loads the file again and checks the result. Loading
 * turns missing or unusable values into defaults, while saving is compared with the whole file
 * text, so key order, spelling and CRLF line ends are fixed too. The functions take the folder and
 * not a file name, and the tests pass state from a save to the next load only through the files
 * there. The last test needs no folder and checks the window titles.
 */
#include "convert/Settings.h"

#include "platform/base/IniFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qconv;

TEST(Settings, MissingOptionsGiveDefaultsAndCreateNothing) {
  qtest::TempDir dir;
  TOptions o = LoadOptions(dir.path());
  EXPECT_FALSE(o.StartMinimized);
  EXPECT_EQ(o.ActivationHotKey, "Ctrl+$");
  EXPECT_EQ(o.IndentHotKey, "Ctrl+*");
  EXPECT_EQ(o.ConvertHotKey, "Alt+*");
  EXPECT_EQ(o.PdfPageWidth, 600);
  EXPECT_EQ(o.PdfPageHeight, 800);
  EXPECT_FALSE(o.ShowSetupDialog);
  EXPECT_EQ(o.DefaultExportFormat, 0);
  EXPECT_FALSE(o.OpenAfterExport);
  EXPECT_EQ(o.DefaultConfig, "standard");
  // The code is computed from the text "Alt+*": 0x8000 stands for Alt and the low byte 0x6A is the
  // numeric keypad's multiply key.
  EXPECT_EQ(o.ConvertShortCut(), 0x806Au);
  // Reading must have no side effect, so a folder without settings still has none after a load.
  EXPECT_FALSE(std::filesystem::exists(dir / "Options.ini"));
  EXPECT_EQ(DefaultConfigName(dir.path()), "standard");
}

TEST(Settings, ReadingRules) {
  qtest::TempDir dir;
  // The section and the first key are in lower case on purpose, since names must match whatever
  // their case.
  qtest::writeFile(dir / "Options.ini", "[general]\r\n"
                                        "start minimized=7\r\n"
                                        "PDF Page Width=wide\r\n"
                                        "PDF Page Height=1000\r\n"
                                        "Default Export Format=12\r\n"
                                        "Open After Export=no\r\n"
                                        "Convert HotKey=Shift+Ctrl+P\r\n"
                                        "Default Config=\r\n");
  TOptions o = LoadOptions(dir.path());
  // A number other than 0 counts as true, so 7 does as well as 1.
  EXPECT_TRUE(o.StartMinimized);
  // "wide" is not a number, so the width falls back to 600, while the valid height beside it is
  // still used.
  EXPECT_EQ(o.PdfPageWidth, 600);
  EXPECT_EQ(o.PdfPageHeight, 1000);
  EXPECT_EQ(o.DefaultExportFormat, 12);
  EXPECT_FALSE(o.OpenAfterExport);
  // Shift and Ctrl together give 0x6000, and the letter P adds its character code 0x50.
  EXPECT_EQ(o.ConvertShortCut(), 0x6050u);
  // An empty configuration name reads as the default one, unlike an empty hot key, which stays
  // empty.
  EXPECT_EQ(o.DefaultConfig, "standard");
  EXPECT_EQ(DefaultConfigName(dir.path()), "standard");
  SaveDefaultConfig(dir.path(), "mine");
  EXPECT_EQ(DefaultConfigName(dir.path()), "mine");
}

TEST(Settings, DefaultConfigNeedsTheGeneralSection) {
  qtest::TempDir dir;
  qtest::writeFile(dir / "Options.ini", "[Other]\r\nDefault Config=elsewhere\r\n");
  EXPECT_EQ(DefaultConfigName(dir.path()), "standard");
}

TEST(Settings, SaveWritesTheNineKeysInDialogOrderAndKeepsOtherLines) {
  qtest::TempDir dir;
  TOptions o;
  o.StartMinimized = true;
  o.PdfPageWidth = 612;
  o.DefaultExportFormat = 9;
  // An empty text means no hot key. It must survive the round trip as empty and give shortcut 0,
  // not turn back into the default "Alt+*".
  o.ConvertHotKey = "";
  SaveOptions(dir.path(), o);
  // DefaultConfig is not among the keys written here, which is why the later save can leave that
  // line to SaveDefaultConfig or another writer.
  EXPECT_EQ(qtest::readFile(dir / "Options.ini"), "[General]\r\n"
                                                  "Start Minimized=1\r\n"
                                                  "Indent HotKey=Ctrl+*\r\n"
                                                  "Convert HotKey=\r\n"
                                                  "Activation HotKey=Ctrl+$\r\n"
                                                  "PDF Page Width=612\r\n"
                                                  "PDF Page Height=800\r\n"
                                                  "Default Export Format=9\r\n"
                                                  "Show Setup Dialog=0\r\n"
                                                  "Open After Export=0\r\n");
  TOptions back = LoadOptions(dir.path());
  EXPECT_TRUE(back.StartMinimized);
  EXPECT_EQ(back.PdfPageWidth, 612);
  EXPECT_EQ(back.DefaultExportFormat, 9);
  EXPECT_EQ(back.ConvertHotKey, "");
  EXPECT_EQ(back.ConvertShortCut(), 0u);

  // A second save rewrites values in place and leaves foreign lines alone.
  qb::TIniFile(dir / "Options.ini").WriteString("General", "Default Config", "mine");
  o.StartMinimized = false;
  SaveOptions(dir.path(), o);
  std::string text = qtest::readFile(dir / "Options.ini");
  EXPECT_NE(text.find("Start Minimized=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("Default Config=mine\r\n"), std::string::npos);
  EXPECT_EQ(LoadOptions(dir.path()).DefaultConfig, "mine");
}

TEST(Settings, HotKeysFile) {
  qtest::TempDir dir;
  EXPECT_EQ(LoadHotKeys(dir.path()), THotKeys::BuiltIn());
  EXPECT_EQ(THotKeys::BuiltIn().Get("ConvertToHTML"), 0x74u);
  EXPECT_EQ(THotKeys::BuiltIn().Get("ConvertToPDF"), 0u);

  // One line for each case: an empty value, a valid shortcut under a key in lower case, and a text
  // that is no shortcut.
  qtest::writeFile(dir / "HotKeys.ini", "[HotKeys]\r\n"
                                        "ConvertToHTML=\r\n"
                                        "converttopdf=Shift+Ctrl+P\r\n"
                                        "ConvertToExcel=Nonsense\r\n");
  THotKeys hk = LoadHotKeys(dir.path());
  EXPECT_EQ(hk.Get("ConvertToHTML"), 0x74u); // empty keeps F5
  EXPECT_EQ(hk.Get("ConvertToPDF"), 0x6050u);
  EXPECT_EQ(hk.Get("ConvertToExcel"), 0u); // a text that does not parse gives no shortcut

  hk.Set("ConvertToSVG", qb::scCtrl | qb::scAlt | 'H');
  SaveHotKeys(dir.path(), hk);
  // The key typed as converttopdf comes out as ConvertToPDF, and commands absent from the file get
  // a line too, empty where the shortcut is 0.
  EXPECT_EQ(qtest::readFile(dir / "HotKeys.ini"), "[HotKeys]\r\n"
                                                  "ConvertToHTML=F5\r\n"
                                                  "ConvertToPDF=Shift+Ctrl+P\r\n"
                                                  "ConvertToExcel=\r\n"
                                                  "ConvertToRTF=\r\n"
                                                  "ConvertToLotus=\r\n"
                                                  "ConvertToBitmap=\r\n"
                                                  "ConvertToPNG=\r\n"
                                                  "ConvertToJPG=\r\n"
                                                  "ConvertToSVG=Ctrl+Alt+H\r\n"
                                                  "ConvertToQuattroPro=\r\n");
  // An empty value loads as the built-in shortcut, so this equality relies on the commands saved
  // empty having 0 built in.
  EXPECT_EQ(LoadHotKeys(dir.path()), hk);
}

TEST(Settings, WindowTitles) {
  EXPECT_EQ(AppTitle(), "Quorbel v1.0.0");
  EXPECT_EQ(CaptionForFile("/home/u/a.txt"), "Quorbel v1.0.0 - [/home/u/a.txt]");
  EXPECT_EQ(CaptionUntitled(), "Quorbel v1.0.0 - [Untitled]");
}

#include "convert/CaptureDOS.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qconv;

// The shipped configuration, run the way the HTML conversion runs it, indents the markup and keeps
// every visible character: leading spaces, no-break spaces, long lines, Windows-1252 text.
TEST(TidyConfig, IndentsWithoutChangingVisibleText) {
  QTEST_REQUIRE_TOOL("tidy", "tidy");
  qtest::TempDir dir;
  std::filesystem::create_symlink(qtest::findTool("tidy"), dir / "tidy");
  std::filesystem::copy_file(qtest::sourceDir() / "data" / "tdy_config.txt", dir / "tdy_config.txt");
  const std::string longLine(300, 'w');
  const std::string body = "<pre>    four leading spaces\r\n"
                           "\t\ttabs stay</pre>\r\n"
                           "<p><font face=\"Courier New\">&nbsp;&nbsp;&nbsp;x&nbsp;&nbsp;y caf\xE9 \x80 " +
                           longLine + "</font></p>\r\n";
  qtest::writeFile(dir / "tdy.html",
                   "<html><head><title>t</title></head><body>" + body + "</body></html>\r\n");

  TCaptureResult r = CaptureDOS(TidyCommandLine(dir.path()));
  ASSERT_TRUE(r.exited);
  EXPECT_TRUE(std::filesystem::exists(dir / "err.txt"));
  std::string out = qtest::readFile(dir / "tdy.html");
  EXPECT_NE(out.find("<pre>    four leading spaces\r\n\t\ttabs stay</pre>"), std::string::npos) << out;
  EXPECT_NE(out.find("&nbsp;&nbsp;&nbsp;x&nbsp;&nbsp;y caf\xE9 \x80 " + longLine), std::string::npos) << out;
  EXPECT_EQ(out.find("generator"), std::string::npos); // no tidy mark
  EXPECT_NE(out.find("\r\n  <"), std::string::npos);   // indented
  // The report has its summary and no line for each <font>, which nobody reads.
  const std::string report = qtest::readFile(dir / "err.txt");
  EXPECT_NE(report.find("Tidy found"), std::string::npos) << report;
  EXPECT_EQ(report.find("<font>"), std::string::npos) << report;
}

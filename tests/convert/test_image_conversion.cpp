// --to bmp, png, jpg, svg from a source file: what the outside readers see, and the run's options.
#include "convert/Batch.h"
#include "convert/Converter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

using namespace qconv;
namespace fs = std::filesystem;

namespace {

struct ImageRun {
  qtest::TempDir dir{"imgconv"};
  std::vector<std::string> warnings;

  fs::path input(const std::string& text, const std::string& name = "code.c") {
    qtest::writeFile(dir / name, text);
    return dir / name;
  }
  TFileResult convert(TFormat format, const fs::path& in, TOptionValues options = {},
                      const std::function<void(TConversionContext&)>& adjust = {},
                      std::optional<fs::path> output = std::nullopt) {
    std::unique_ptr<TFormatConverter> converter = CreateConverter(format);
    EXPECT_TRUE(converter);
    TConversionContext ctx;
    ctx.dataDir = dir.path();
    ctx.workDir = dir.path() / "Printer";
    ctx.options = std::move(options);
    ctx.warn = [this](const std::string& w) { warnings.push_back(w); };
    if (adjust)
      adjust(ctx);
    return converter->Convert(in, output ? *output : OutputNameFor(in, format), ctx);
  }
};

// Two pages of text, each line telling its number.
std::string source(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i)
    text += "if (a_" + std::to_string(i) + " < b && c) return 'x';\n";
  return text;
}

std::string identify(const fs::path& p, const char* format = "%wx%h") {
  auto r = qtest::run({"identify", "-format", format, p.string()});
  return r.exitCode == 0 ? r.out : "identify failed: " + r.err;
}

std::vector<std::string> names(const TFileResult& r) {
  std::vector<std::string> n;
  for (auto& p : r.outputs)
    n.push_back(p.filename().string());
  return n;
}

} // namespace

TEST(ImageConversion, EveryFormatWritesPagesThatOutsideReadersOpen) {
  QTEST_REQUIRE_TOOL("pngcheck", "pngcheck");
  QTEST_REQUIRE_TOOL("djpeg", "libjpeg-turbo-progs");
  QTEST_REQUIRE_TOOL("identify", "imagemagick");
  QTEST_REQUIRE_TOOL("rsvg-convert", "librsvg2-bin");
  ImageRun run;
  const fs::path in = run.input(source(70));
  const std::pair<TFormat, std::string> formats[] = {
      {TFormat::PNG, "png"}, {TFormat::Bitmap, "bmp"}, {TFormat::JPG, "jpg"}, {TFormat::SVG, "svg"}};
  for (const auto& [format, ext] : formats) {
    TFileResult r = run.convert(format, in);
    ASSERT_EQ(r.outcome, TOutcome::Converted) << ext << ": " << r.message;
    EXPECT_EQ(names(r), (std::vector<std::string>{"code1." + ext, "code2." + ext})) << ext;
    for (const fs::path& page : r.outputs) {
      if (ext == "png") {
        auto c = qtest::run({"pngcheck", "-v", page.string()});
        EXPECT_EQ(c.exitCode, 0) << c.out;
      } else if (ext == "jpg") {
        EXPECT_EQ(qtest::run({"djpeg", "-outfile", "/dev/null", page.string()}).exitCode, 0) << page;
      } else if (ext == "svg") {
        EXPECT_EQ(qtest::run({"rsvg-convert", "-o", page.string() + ".png", page.string()}).exitCode, 0)
            << page;
      }
      if (ext != "svg")
        EXPECT_EQ(identify(page), "794x1123") << page;
    }
  }
  // The text elements hold the input lines, escaped.
  const std::string svg1 = qtest::readFile(run.dir / "code1.svg"),
                    svg2 = qtest::readFile(run.dir / "code2.svg");
  EXPECT_NE(svg1.find(">if (a_1 &lt; b &amp;&amp; c) return &apos;x&apos;;</text>\r\n"), std::string::npos);
  EXPECT_NE(svg2.find(">if (a_70 &lt; b &amp;&amp; c) return &apos;x&apos;;</text>\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(run.dir / "Printer" / "print.rtf"));
}

TEST(ImageConversion, OptionsReachTheEngines) {
  QTEST_REQUIRE_TOOL("pngcheck", "pngcheck");
  QTEST_REQUIRE_TOOL("identify", "imagemagick");
  ImageRun run;
  const fs::path in = run.input("int x;\n");
  TFileResult r = run.convert(TFormat::Bitmap, in, {{"scale", "2,1.5"}, {"monochrome", "1"}});
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  EXPECT_EQ(identify(r.outputs[0], "%wx%h %z"), "1588x1684 1");

  r = run.convert(TFormat::PNG, in,
                  {{"png-color", "gray"}, {"png-dpi", "96"}, {"png-transparent", "FF0000"}});
  ASSERT_EQ(r.outcome, TOutcome::Converted) << r.message;
  auto c = qtest::run({"pngcheck", "-v", r.outputs[0].string()});
  EXPECT_NE(c.out.find("8-bit grayscale"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("3780x3780 pixels/meter"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("gray = 0x0055"), std::string::npos) << c.out;

  r = run.convert(TFormat::PNG, in, {{"png-color", "rgba"}, {"png-alpha", "100"}});
  c = qtest::run({"pngcheck", "-v", r.outputs[0].string()});
  EXPECT_NE(c.out.find("32-bit RGB+alpha"), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find("tRNS"), std::string::npos);

  const std::pair<TFormat, TOptionValues> bad[] = {
      {TFormat::PNG, {{"scale", "0"}}},        {TFormat::PNG, {{"png-color", "cmyk"}}},
      {TFormat::PNG, {{"png-alpha", "101"}}},  {TFormat::PNG, {{"png-transparent", "red"}}},
      {TFormat::JPG, {{"jpeg-quality", "x"}}}, {TFormat::SVG, {{"svg-image-format", "gif"}}},
  };
  for (const auto& [format, options] : bad) {
    r = run.convert(format, in, options);
    EXPECT_EQ(r.outcome, TOutcome::Failed);
    EXPECT_NE(r.message.find("--" + options.begin()->first + " " + options.begin()->second),
              std::string::npos)
        << r.message;
    EXPECT_TRUE(r.outputs.empty());
  }
}

// The PNG page and poppler's 96 dpi rendering of the same page of the PDF: the share of pixels whose
// grey values differ by more than a quarter of the range, after both are flattened over white and
// blurred by one pixel (our glyphs are hinted, poppler's are not). A blank page scores about 2.9 %,
// the same page moved by two pixels 2.2 %, ours 0.9 %.
TEST(ImageConversion, PngPageMatchesThePdfRendering) {
  QTEST_REQUIRE_TOOL("pdftoppm", "poppler-utils");
  QTEST_REQUIRE_TOOL("compare", "imagemagick");
  ImageRun run;
  const fs::path in = run.input(source(40));
  TFileResult png = run.convert(TFormat::PNG, in);
  // The PDF embeds its font, so both sides draw the same faces.
  TFileResult pdf = run.convert(TFormat::PDF, in, {{"embed-fonts", "full"}});
  ASSERT_EQ(png.outcome, TOutcome::Converted) << png.message;
  ASSERT_EQ(pdf.outcome, TOutcome::Converted) << pdf.message;
  const fs::path ref = run.dir / "ref";
  ASSERT_EQ(qtest::run({"pdftoppm", "-png", "-r", "96", "-f", "1", "-l", "1", "-singlefile",
                        pdf.outputs[0].string(), ref.string()})
                .exitCode,
            0);
  auto flat = [&](const fs::path& src, const std::string& name) {
    const fs::path out = run.dir / name;
    qtest::run({"convert", src.string(), "-background", "white", "-flatten", "-colorspace", "Gray", "-extent",
                "794x1123", "-blur", "0x1", out.string()});
    return out;
  };
  const fs::path a = flat(png.outputs[0], "a.png"), b = flat(run.dir / "ref.png", "b.png");
  auto share = [&](const fs::path& x, const fs::path& y) {
    auto r = qtest::run({"compare", "-metric", "AE", "-fuzz", "25%", x.string(), y.string(), "null:"});
    return std::stod(r.err.empty() ? "1e9" : r.err) / (794.0 * 1123.0);
  };
  const fs::path blank = run.dir / "blank.png";
  qtest::run({"convert", b.string(), "-fill", "white", "-colorize", "100%", blank.string()});
  ASSERT_GT(share(blank, b), 0.02); // the measure sees a missing text
  const double s = share(a, b);
  RecordProperty("differing_share", std::to_string(s));
  EXPECT_LT(s, 0.015);
}

// In the desktop's batch (one job, no worker processes) a page named as an earlier input's page
// fails its document, whose pages then never take their names.
TEST(ImageConversion, APageNameTakenInTheBatchFailsItsDocumentWhole) {
  for (TFormat format : {TFormat::PNG, TFormat::SVG}) {
    SCOPED_TRACE(std::string(FormatInfo(format).cliName));
    ImageRun run;
    const fs::path one = run.input(source(800), "f1.txt"), eleven = run.input(source(3), "f11.txt");
    const std::string ext(FormatInfo(format).extension);
    qtest::writeFile(run.dir / ("f112" + ext), "earlier");
    TConversionContext ctx;
    ctx.dataDir = run.dir.path();
    ctx.workDir = run.dir.path() / "Printer";
    TBatchOptions options;
    options.stopOnError = false;
    auto converter = CreateConverter(format);
    // The later document comes first in time here: its pages are refused, not the earlier's.
    TBatchResult r = RunBatch(format, {eleven.string(), one.string()}, *converter, ctx, options);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].outcome, TOutcome::Converted) << r.files[0].message;
    EXPECT_EQ(r.files[1].outcome, TOutcome::Failed);
    EXPECT_NE(r.files[1].message.find("f111" + ext + " is already the output of " + eleven.string()),
              std::string::npos)
        << r.files[1].message;
    EXPECT_FALSE(fs::exists(run.dir / ("f12" + ext))) << "no page of the refused document";
    EXPECT_EQ(qtest::readFile(run.dir / ("f112" + ext)), "earlier");
    for (const auto& e : fs::directory_iterator(run.dir.path()))
      EXPECT_NE(e.path().filename().string()[0], '.') << "temporary left: " << e.path();
  }
}

// Pages played and encoded on several threads are the very files one thread writes, under the
// same names and in the same order: plain for every page format, and highlighted (several faces
// and a header rule played at once) for PNG, whose playback the other pictures share.
TEST(ImageConversion, PagesOnEightThreadsAreThoseOfOne) {
  ImageRun run;
  fs::copy(fs::path(QUORBEL_SOURCE_DIR) / "data" / "schemes", run.dir / "schemes");
  const fs::path in = run.input(source(60 * 66));
  const TOptionValues highlighted{{"language", "auto"}, {"fancy-header", ""}, {"line-numbers", ""}};
  std::map<TFormat, std::string> plainFirstPage;
  for (const TOptionValues& options : {TOptionValues{}, highlighted})
    for (TFormat format : {TFormat::PNG, TFormat::Bitmap, TFormat::JPG, TFormat::SVG, TFormat::EMF}) {
      if (!options.empty() && format != TFormat::PNG)
        continue;
      const std::string ext(FormatInfo(format).extension);
      SCOPED_TRACE(ext + (options.empty() ? " plain" : " highlighted"));
      std::vector<TFileResult> results;
      for (int threads : {1, 8}) {
        const fs::path folder = run.dir / ("t" + std::to_string(threads));
        fs::create_directories(folder);
        results.push_back(run.convert(
            format, in, options, [&](TConversionContext& ctx) { ctx.pageThreads = threads; },
            folder / ("code" + ext)));
        ASSERT_EQ(results.back().outcome, TOutcome::Converted) << results.back().message;
      }
      ASSERT_GE(results[0].outputs.size(), 60u);
      ASSERT_EQ(names(results[0]), names(results[1]));
      for (std::size_t i = 0; i < results[0].outputs.size(); ++i)
        ASSERT_TRUE(qtest::readFile(results[0].outputs[i]) == qtest::readFile(results[1].outputs[i]))
            << results[1].outputs[i];
      const std::string first = qtest::readFile(results[0].outputs[0]);
      if (options.empty())
        plainFirstPage[format] = first;
      else
        EXPECT_NE(first, plainFirstPage[format]) << "the highlighted run drew the plain page";
    }
}

// A stop in the middle of a document written on several threads leaves none of its pages and no
// temporary file, also with pages still being played, encoded or written.
TEST(ImageConversion, AStopWhilePagesAreEncodedLeavesNoPage) {
  for (TFormat format : {TFormat::PNG, TFormat::JPG, TFormat::SVG, TFormat::EMF}) {
    SCOPED_TRACE(std::string(FormatInfo(format).cliName));
    ImageRun run;
    const fs::path in = run.input(source(60 * 66));
    std::atomic<bool> stop{false};
    TFileResult r = run.convert(format, in, {}, [&](TConversionContext& ctx) {
      ctx.pageThreads = 8;
      ctx.stop = &stop;
      ctx.pageDone = [&](int pages) { stop = pages == 30; };
    });
    EXPECT_TRUE(r.stopped) << r.message;
    EXPECT_TRUE(r.outputs.empty());
    for (const auto& e : fs::directory_iterator(run.dir.path()))
      EXPECT_TRUE(e.path() == in || e.path().filename() == "Printer") << "left: " << e.path();
  }
}

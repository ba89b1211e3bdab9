// The engine model: units, settings, the document lifecycle, page output and its order, errors.
#include "RecordingEngine.h"
#include "docengine/gtCstDocEng.h"
#include "platform/gfx/Emf.h"
#include "platform/gfx/Fonts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace qb;
using qtest::TFixedDialog;
using qtest::TRecordingEngine;

namespace {

// A document with `pages` pages, each with one text line "Page N".
void MakePages(TRecordingEngine& e, int pages) {
  // Pixels keep the coordinates given here equal to those in the log, and with the setup dialog
  // off BeginDoc starts at once. The document is left open on the last page: the caller may draw
  // more and has to call EndDoc itself.
  e.SetMeasurementUnit(muPixels);
  e.Preferences().SetShowSetupDialog(false);
  e.BeginDoc();
  for (int p = 1; p <= pages; ++p) {
    // BeginDoc has already opened page 1, so NewPage is needed only from the second page on.
    if (p > 1)
      e.NewPage();
    e.TextOut(10, 10, L"Page " + std::to_wstring(p));
  }
}

// Keeps the page numbers in output order, which a mere count of BeginPage lines would not show.
std::vector<std::string> PagesBegun(const TRecordingEngine& e) {
  std::vector<std::string> out;
  for (auto& l : e.log)
    if (l.rfind("BeginPage", 0) == 0)
      out.push_back(l);
  return out;
}

} // namespace

TEST(EngineUnits, UnitFactorsAndConversion) {
  // Screen pixels per point. At 96 pixels per inch this is 96 / 72 = 1.333, so the factor for
  // inches, 72 * ppp, comes to 96.
  const double ppp = ScreenPPI() / 72.0;
  struct {
    TgtUnitType unit;
    double factor;
  } cases[] = {
      {muPixels, 1.0}, {muInches, 72 * ppp}, {muMM, 2.83464 * ppp}, {muPoints, ppp}, {muTwips, 0.05 * ppp}};
  for (auto& c : cases) {
    TRecordingEngine e;
    e.SetMeasurementUnit(c.unit);
    EXPECT_DOUBLE_EQ(e.UnitFactor(), c.factor) << int(c.unit);
    // The page keeps pixels and answers in the unit.
    EXPECT_NEAR(e.Page().Width() * c.factor, 8.2677 * 72 * ppp, 1e-9) << int(c.unit);
  }
  // A new engine measures in inches, which is why tests with pixel coordinates set the unit first.
  TRecordingEngine e;
  EXPECT_EQ(e.MeasurementUnit(), muInches);
  EXPECT_DOUBLE_EQ(e.ConvX(1), ScreenPPI());
}

TEST(EngineUnits, PixelsAtTwiceTheScreenResolutionAreHalved) {
  TRecordingEngine e;
  e.SetMeasurementUnit(muPixels);
  // Only the horizontal resolution changes, so x 200 becomes 100 while y 200 stays 200.
  e.SetInputXRes(2 * ScreenPPI());
  EXPECT_DOUBLE_EQ(e.ConvX(200), 100);
  EXPECT_DOUBLE_EQ(e.ConvY(200), 200);
  // And a text drawn at x 200 lands at 100 screen pixels.
  e.Preferences().SetShowSetupDialog(false);
  e.BeginDoc();
  e.TextOut(200, 40, L"half");
  // Metafiles drawn at the input resolution are played into the page at the screen's.
  TMetafileCanvas c(static_cast<int>(std::lround(e.Page().Width())),
                    static_cast<int>(std::lround(e.Page().Height())), ScreenPPI());
  // Both x values are halved, 200 to 100 and 400 to 200, while 40 and 80 keep their value, as the
  // logged rectangle below shows.
  c.Rectangle(200, 40, 400, 80);
  e.PlayMetafileOnPage(c.Close());
  e.EndDoc();
  // ASSERT ends the test here if the count is wrong; the indexing below would otherwise run past
  // the end of the vector.
  ASSERT_EQ(e.texts.size(), 1u);
  EXPECT_DOUBLE_EQ(e.texts[0].x, 100);
  EXPECT_DOUBLE_EQ(e.texts[0].y, 40);
  EXPECT_TRUE(e.Has("RenderRectangle 100,40,200,80")) << ::testing::PrintToString(e.log);
}

TEST(PageSettings, PaperTableOrientationAndCustomSize) {
  const double px = ScreenPPI();
  TgtPageSettings p; // pixels (unit factor 1)
  EXPECT_EQ(p.PaperSize(), A4);
  EXPECT_NEAR(p.Width(), 8.2677 * px, 1e-9);
  EXPECT_NEAR(p.Height(), 11.6929 * px, 1e-9);
  p.SetWidth(100); // ignored while the size comes from the table
  EXPECT_NEAR(p.Width(), 8.2677 * px, 1e-9);
  p.SetPaperSize(ps11X17);
  EXPECT_NEAR(p.Width(), 10 * px, 1e-9);
  EXPECT_NEAR(p.Height(), 17 * px, 1e-9);
  // Landscape swaps the two sides, so the former height of 17 inches is now the width.
  p.SetOrientation(poLandscape);
  EXPECT_NEAR(p.Width(), 17 * px, 1e-9);
  p.SetPaperSize(Letter); // landscape stays: table sizes come swapped
  EXPECT_NEAR(p.Width(), 11 * px, 1e-9);
  EXPECT_NEAR(p.Height(), 8.5 * px, 1e-9);
  p.SetOrientation(poPortrait);
  EXPECT_NEAR(p.Width(), 8.5 * px, 1e-9);
  EXPECT_NEAR(p.Height(), 11 * px, 1e-9);
  p.SetPaperSize(Custom); // keeps the size, then allows changes
  EXPECT_NEAR(p.Width(), 8.5 * px, 1e-9);
  p.SetWidth(100);
  p.SetHeight(50);
  EXPECT_EQ(p.Width(), 100);
  EXPECT_EQ(p.Height(), 50);
  // Two turns have to give back exactly 100 by 50: for a custom size there is no table entry to
  // restore the sides from.
  p.SetOrientation(poLandscape);
  p.SetOrientation(poPortrait);
  EXPECT_EQ(p.Width(), 100);
  EXPECT_EQ(p.Height(), 50);
}

// A change to the shared settings reaches a linked engine only where the engine still held the old
// shared value; a value the engine had set differently is left alone. The comparison is made per
// property and anew at each change, so the order of the steps below matters.
TEST(DocSettings, ChangesReachLinkedEnginesThatHadTheSameValue) {
  TgtDocSettings shared;
  TRecordingEngine a, b;
  a.SetSettings(&shared);
  b.SetSettings(&shared);
  b.Preferences().SetOpenAfterCreate(false); // differs from the shared value (True)
  // The shared value goes from true to false. `a` still had true and follows; `b` already holds
  // false, which now happens to equal the shared value, so the next change reaches both.
  shared.Preferences().SetOpenAfterCreate(false);
  EXPECT_FALSE(a.Preferences().OpenAfterCreate());
  shared.Preferences().SetOpenAfterCreate(true);
  EXPECT_TRUE(a.Preferences().OpenAfterCreate());
  EXPECT_TRUE(b.Preferences().OpenAfterCreate()); // equal again since the step before

  // `a` now differs from the shared true, but that has no effect on `b`, which still matches and
  // follows.
  a.Preferences().SetCalculateVariables(false);
  shared.Preferences().SetCalculateVariables(false); // b had True like the shared object
  EXPECT_FALSE(b.Preferences().CalculateVariables());

  shared.Page().SetPaperSize(Letter);
  EXPECT_EQ(a.Page().PaperSize(), Letter);
  shared.DocInfo().SetTitle(L"T");
  EXPECT_EQ(b.DocInfo().Title(), L"T");
  shared.SetBackgroundColor(0x00FF00);
  EXPECT_EQ(a.BackgroundColor(), 0x00FF00);
  // Unlinking keeps the values received so far: the title stays "T" when the shared one becomes
  // "U".
  b.SetSettings(nullptr);
  shared.DocInfo().SetTitle(L"U");
  EXPECT_EQ(b.DocInfo().Title(), L"T");
}

TEST(Document, CancelledSetupDialogLeavesNoDocumentAndNoFile) {
  qtest::TempDir dir("cancel");
  TRecordingEngine e;
  TFixedDialog dialog(mrCancel);
  e.SetDialogProvider(&dialog);
  e.SetFileName((dir / "out.x").string());
  e.BeginDoc(); // ShowSetupDialog is on by default
  EXPECT_EQ(dialog.asked, 1);
  EXPECT_EQ(e.DocState(), dsCancelled);
  EXPECT_FALSE(e.DocumentActive());
  // Drawing calls on a cancelled document are ignored without an error, and saving the state
  // answers -1 instead of an identifier.
  e.TextOut(1, 1, L"x");
  EXPECT_EQ(e.SaveEngineState(), -1);
  e.RenderDocumentText("{\\rtf1 hello\\par}", 0, 25, 25, 600, 800, -1, 0xFFFFFF);
  e.EndDoc();
  EXPECT_EQ(e.DocState(), dsCancelled);
  // An empty log means that not even OpenDocumentOutput was reached, and the later EndDoc changed
  // nothing.
  EXPECT_TRUE(e.log.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Document, AnAssignedSetupDialogKnowsItsEngineWhileShown) {
  struct TDialog : TgtBaseDlg {
    TgtCustomDocumentEngine* seen = nullptr;
    int ShowModal() override {
      // Remembered during the call because Engine is null again once BeginDoc returns.
      seen = Engine;
      return mrOk;
    }
  } dlg;
  TRecordingEngine e;
  // The answer is mrCancel on purpose: had the provider been asked, the state would be dsCancelled
  // instead of dsBegun.
  TFixedDialog provider(mrCancel); // not asked: the assigned dialog answers
  e.SetDialogProvider(&provider);
  e.SetSetupDialog(&dlg);
  e.BeginDoc();
  EXPECT_EQ(dlg.seen, &e);
  EXPECT_EQ(dlg.Engine, nullptr);
  EXPECT_EQ(provider.asked, 0);
  EXPECT_EQ(e.DocState(), dsBegun);
  e.EndDoc();
  // Without the preference nothing is shown.
  dlg.seen = nullptr;
  // The same engine can begin a second document after EndDoc, and the assigned dialog stays in
  // place but is not shown.
  e.Preferences().SetShowSetupDialog(false);
  e.BeginDoc();
  EXPECT_EQ(dlg.seen, nullptr);
  e.EndDoc();
}

TEST(Document, WithoutAProviderTheDefaultDialogAnswersOk) {
  TRecordingEngine e;
  e.BeginDoc();
  EXPECT_EQ(e.DocState(), dsBegun);
  EXPECT_EQ(e.CurrentPage(), 1);
  e.EndDoc();
  EXPECT_EQ(e.DocState(), dsEnded);
  // The complete log of an empty document. Even a page with nothing on it gets RenderMetafileEnd
  // before its EndPage, and the output is opened before the first page and closed after the last.
  EXPECT_EQ(e.log, (std::vector<std::string>{"OpenDocumentOutput", "BeginPage 1", "RenderMetafileEnd",
                                             "EndPage 1", "CloseDocumentOutput"}));
}

TEST(Document, PageRangeHandsOnlyListedPagesToTheWriter) {
  TRecordingEngine e;
  e.SetPagesToRender("2,4-5");
  // Pages 1, 3 and 6 are still drawn by the caller but neither begun nor rendered, so three texts
  // remain of six.
  MakePages(e, 6);
  e.EndDoc();
  EXPECT_EQ(PagesBegun(e), (std::vector<std::string>{"BeginPage 2", "BeginPage 4", "BeginPage 5"}));
  ASSERT_EQ(e.texts.size(), 3u);
  EXPECT_EQ(e.texts[0].text, L"Page 2");
  EXPECT_EQ(e.texts[2].text, L"Page 5");
}

TEST(Document, PageRangeEntries) {
  // An empty range means all pages. A malformed entry is dropped by itself and the others still
  // count: "2x,3" selects 3 but not 2. Open-ended, doubled and backward ranges select nothing,
  // while an end past the last page, as in "5-12", does no harm.
  struct {
    const char* range;
    std::vector<int> pages; // of 1..6
  } cases[] = {
      {"", {1, 2, 3, 4, 5, 6}},
      {"1,3,5-12", {1, 3, 5, 6}},
      {"a,2", {2}},
      {"2x,3", {3}},
      {"-3,4", {4}},
      {"5-", {}},
      {"1-2-3", {}},
      {"6-4", {}},
  };
  for (auto& c : cases) {
    // PageInRange needs only the range string, so no document is begun here.
    TRecordingEngine e;
    e.SetPagesToRender(c.range);
    std::vector<int> got;
    for (int p = 1; p <= 6; ++p)
      if (e.PageInRange(p))
        got.push_back(p);
    EXPECT_EQ(got, c.pages) << c.range;
  }
}

TEST(Document, ProcessAfterEachPageWritesPagesAsTheNextOneStarts) {
  TRecordingEngine e;
  e.Preferences().SetProcessAfterEachPage(true);
  MakePages(e, 2);
  // Starting page 2 wrote page 1. Page 2 itself is still waiting and goes out with EndDoc.
  EXPECT_EQ(PagesBegun(e), (std::vector<std::string>{"BeginPage 1"}));
  // PageAt counts from 0, unlike CurrentPage and SetActivePage, so index 0 is page 1.
  EXPECT_EQ(e.PageAt(0), nullptr); // handed on and freed
  e.EndDoc();
  EXPECT_EQ(PagesBegun(e), (std::vector<std::string>{"BeginPage 1", "BeginPage 2"}));
}

TEST(Document, SetActivePageAddsToAnEarlierPage) {
  TRecordingEngine e;
  MakePages(e, 3);
  // This works because pages are held until EndDoc unless they are processed one by one. The added
  // text then comes out with page 1, ahead of the text of page 2, hence index 1 below.
  e.SetActivePage(1);
  e.TextOut(10, 50, L"later on page 1");
  e.EndDoc();
  ASSERT_EQ(e.texts.size(), 4u);
  EXPECT_EQ(e.texts[1].page, 1);
  EXPECT_EQ(e.texts[1].text, L"later on page 1");
}

TEST(Errors, RaisedOrHandedToOnErrorMessage) {
  // Each case runs twice: without a handler the call throws EgtDocumentError, with OnErrorMessage
  // assigned the handler gets the same message and the call returns normally. Page 7 is out of
  // range for two pages, and the state identifiers -2 and 5 lie below and above the valid ones.
  struct {
    const char* what;
    std::function<void(TRecordingEngine&)> act;
    std::string message;
  } cases[] = {
      {"page", [](TRecordingEngine& e) { e.SetActivePage(7); }, "Invalid Page Number"},
      {"state", [](TRecordingEngine& e) { e.RestoreEngineState(-2); }, "Not a valid Engine State identifier"},
      {"state high", [](TRecordingEngine& e) { e.RestoreEngineState(5); },
       "Not a valid Engine State identifier"},
      {"graphic", [](TRecordingEngine& e) { e.AddImage(TgtGraphic{}); }, "Unknown Graphics format"},
  };
  for (auto& c : cases) {
    TRecordingEngine raised;
    MakePages(raised, 2);
    try {
      c.act(raised);
      // ADD_FAILURE records the failure without leaving the test, so the remaining cases still
      // run.
      ADD_FAILURE() << c.what << ": nothing raised";
    } catch (const EgtDocumentError& ex) {
      EXPECT_EQ(ex.what(), c.message) << c.what;
    }
    TRecordingEngine routed;
    std::string seen;
    // `seen` is captured by reference and has to outlive the engine's calls; it is declared after
    // `routed` but used only inside this loop pass.
    routed.OnErrorMessage = [&](TgtCustomDocumentEngine&, const std::exception& ex) { seen = ex.what(); };
    MakePages(routed, 2);
    EXPECT_NO_THROW(c.act(routed)) << c.what;
    EXPECT_EQ(seen, c.message) << c.what;
  }
}

namespace {
// Writes one file per page; the third page's file cannot be created.
class TPageFileEngine : public TRecordingEngine {
public:
  std::string badDir;
  void BeginPage() override {
    TRecordingEngine::BeginPage();
    // The subdirectory "none" is not created, so opening a file in it fails. Pages other than the
    // third use their regular name.
    std::string name = CurrentPage() == 3 ? badDir + "/none/x.pg" : PageFileName(CurrentPage());
    auto f = CreateOutputFile(name);
    *f << "page";
  }
};
} // namespace

TEST(Errors, FileCreationFailureDeletesEveryOutputAndIsAlwaysRaised) {
  qtest::TempDir dir("files");
  TPageFileEngine e;
  // The failing path lies under the same temporary directory that is later expected to be empty.
  e.badDir = dir.path().string();
  e.SetFileExtension("pg");
  e.SetFileName((dir / "doc").string());
  bool routed = false;
  // With this handler the errors tested above would be swallowed; a file creation error has to be
  // thrown past it.
  e.OnErrorMessage = [&](TgtCustomDocumentEngine&, const std::exception&) { routed = true; };
  MakePages(e, 4);
  try {
    // Pages are written only now, so the exception comes out of EndDoc and not out of the drawing
    // calls. Pages 1 and 2 have their files by then, page 3 fails, and page 4 is not reached.
    e.EndDoc();
    FAIL() << "no error";
  } catch (const EFileCreateError& ex) {
    EXPECT_STREQ(
        ex.what(),
        "File could not be created!\r\n\r\nPossible cause: It could be in use by some other application");
  }
  EXPECT_FALSE(routed);
  EXPECT_EQ(e.DocState(), dsFileError);
  EXPECT_FALSE(e.DocumentActive());
  // An empty directory shows that the files finished before the failure were deleted too, not just
  // the one being written.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "doc1.pg and doc2.pg must be gone";
  EXPECT_TRUE(e.Has("BeginPage 2"));
  // The engine is usable again.
  e.badDir = dir.path().string() + "/..";
  e.SetFileName((dir / "again").string());
  e.log.clear();
  MakePages(e, 1);
  e.EndDoc();
  // The page number goes between base name and extension: "again", 1, ".pg".
  EXPECT_TRUE(std::filesystem::exists(dir / "again1.pg"));
}

TEST(Errors, AWriterFailureLeavesNoHalfWrittenOutput) {
  qtest::TempDir dir("fail");
  struct TFailing : TRecordingEngine {
    // The output exists before the page fails, so there is something for the engine to delete.
    void OpenDocumentOutput() override { *CreateOutputFile(FileName() + ".out") << "x"; }
    void EndPage() override { throw std::runtime_error("disk full"); }
  } e;
  e.SetFileName((dir / "doc").string());
  MakePages(e, 1);
  // The writer's own exception type gets through EndDoc unchanged, after the document has been
  // closed and its output removed.
  EXPECT_THROW(e.EndDoc(), std::runtime_error);
  EXPECT_FALSE(e.DocumentActive());
  EXPECT_FALSE(std::filesystem::exists(dir / "doc.out"));
}

TEST(Document, OpenAfterCreateOpensTheFirstOutputOnly) {
  qtest::TempDir dir("open");
  struct TWriter : TRecordingEngine {
    void OpenDocumentOutput() override {
      // Creation order decides: "fa" is created first and is the one opened, "fb" only gets
      // written. Opening is on by default, so the test does not set it.
      CreateOutputFile(FileName() + "a");
      CreateOutputFile(FileName() + "b");
    }
  } e;
  e.SetFileName((dir / "f").string());
  MakePages(e, 1);
  e.EndDoc();
  EXPECT_TRUE(e.Has("Open " + (dir / "fa").string()));
  EXPECT_EQ(e.CountOf("Open "), 1);
  TRecordingEngine none; // nothing created: nothing opened
  MakePages(none, 1);
  none.EndDoc();
  EXPECT_FALSE(none.Has("Open "));
}

TEST(Document, FileNameIsKeptWithoutExtensionAndFrozenWhileOpen) {
  TRecordingEngine e;
  e.SetFileName("/tmp/out/report.pdf");
  // The extension is cut off and not remembered; DocumentFileName adds the one given to
  // SetFileExtension.
  EXPECT_EQ(e.FileName(), "/tmp/out/report");
  e.SetFileExtension("pdf");
  EXPECT_EQ(e.DocumentFileName(), "/tmp/out/report.pdf");
  EXPECT_EQ(e.PageFileName(3), "/tmp/out/report3.pdf");
  MakePages(e, 1);
  // While a document is open the new name is ignored silently, so that the output keeps the name
  // it was begun with.
  e.SetFileName("/tmp/other");
  EXPECT_EQ(e.FileName(), "/tmp/out/report");
  e.EndDoc();
}

TEST(PageOutput, ClassesAreTestedSubclassFirstInTheFixedOrder) {
  TRecordingEngine e;
  MakePages(e, 1);
  e.TextBox({10, 100, 200, 150}, L"boxed", 0, 0);
  std::vector<TPointD> tri{{10, 200}, {50, 200}, {30, 240}};
  e.Polygon(tri, true);
  // Goes through the same hook as the polygon above, with `closed` false, and is therefore logged
  // as RenderPolyline.
  e.Polyline(tri);
  e.RoundRect(10, 300, 60, 340, 8, 6, false);
  TgtMemoryStream data(std::string("bytes"));
  e.DrawImageStream({10, 400, 20, 410}, 1, 2, data);
  TBitmap bmp(4, 3);
  // No size is given, so the image takes the 4 by 3 pixels of the bitmap.
  e.DrawImage(30, 400, TgtGraphic::FromBitmap(bmp));
  e.Arc(0, 500, 10, 510, 0, 0, 10, 10);
  e.Pie(0, 500, 10, 510, 0, 0, 10, 10, true);
  e.PolyBezier({{0, 520}, {1, 521}, {2, 522}, {3, 523}});
  // The start point decides whether an item is kept. This line starts inside the page and is
  // passed on with its far end uncut, whereas the next one is dropped although it ends inside.
  e.Line(500, 500, 5000, 5000);
  e.Line(-5, 10, 20, 20); // anchor outside the reference area: dropped
  e.EndDoc();
  // Comparing the whole log also catches calls that should not be there, such as the dropped line.
  std::vector<std::string> expected{"OpenDocumentOutput",
                                    "BeginPage 1",
                                    "RenderText 10,10 'Page 1'",
                                    "RenderTextBox 'boxed'",
                                    "RenderPolygon 3",
                                    "RenderPolyline 3",
                                    "RenderRoundRect 8,6",
                                    "RenderImageStream",
                                    "RenderImage 30,400 4x3 #1",
                                    "RenderArc",
                                    "RenderPie",
                                    "RenderPolyBezier 4",
                                    "RenderLine 500,500,5000,5000",
                                    "RenderMetafileEnd",
                                    "EndPage 1",
                                    "CloseDocumentOutput"};
  EXPECT_EQ(e.log, expected);
}

TEST(PageOutput, BandsAroundThePageBody) {
  TRecordingEngine e;
  e.SetMeasurementUnit(muPixels);
  // The body starts below both: 10 for the margin plus 40 for the header gives the top of 50
  // checked below.
  e.Page().SetHeaderHeight(40);
  e.Page().SetTopMargin(10);
  e.Preferences().SetShowSetupDialog(false);
  e.BeginDoc();
  EXPECT_EQ(e.ReferenceArea().top, 50); // below margin and header
  // Until EndHeader, coordinates count from the top of the header, just below the margin.
  // FirstPageOnly keeps "head" off page 2.
  e.BeginHeader()->FirstPageOnly = true;
  EXPECT_EQ(e.ReferenceArea().top, 10);
  e.TextOut(0, 0, L"head");
  e.EndHeader();
  // The overlay is recorded before any body text, yet has to come out after the body, and on both
  // pages.
  e.BeginOverlay();
  e.TextOut(0, 0, L"over");
  e.EndOverlay();
  e.TextOut(0, 0, L"body");
  e.NewPage();
  e.TextOut(0, 0, L"body2");
  e.EndDoc();
  std::vector<std::wstring> order;
  for (auto& t : e.texts)
    order.push_back(std::to_wstring(t.page) + L":" + t.text);
  EXPECT_EQ(order, (std::vector<std::wstring>{L"1:head", L"1:body", L"1:over", L"2:body2", L"2:over"}));
  // Each text was drawn at y 0 of its own area, so the header text lands at 10 and the body text
  // at 50.
  EXPECT_EQ(e.texts[0].y, 10);
  EXPECT_EQ(e.texts[1].y, 50);
}

TEST(PageOutput, PageBorderAlongTheMargins) {
  TRecordingEngine e;
  e.SetMeasurementUnit(muPixels);
  e.Page().SetPaperSize(Custom);
  e.Page().SetWidth(200);
  e.Page().SetHeight(100);
  e.Page().SetLeftMargin(10);
  e.Page().SetBottomMargin(5);
  // The left line stands at the left margin, x 10, and the bottom line at 100 - 5 = 95. The top
  // and right margins are 0, so the lines run from y 0 and to x 200.
  e.PageBorder().DrawLeft = e.PageBorder().DrawBottom = true;
  e.Preferences().SetShowSetupDialog(false);
  e.BeginDoc();
  e.EndDoc();
  EXPECT_TRUE(e.Has("RenderLine 10,0,10,95"));
  EXPECT_TRUE(e.Has("RenderLine 10,95,200,95"));
}

TEST(Variables, TitleInAnyCaseAndPageNumbersAtOutputTime) {
  TRecordingEngine e;
  e.DocInfo().SetTitle(L"Report");
  MakePages(e, 2);
  // MakePages leaves page 2 current. The page count is only certain when the document ends, so the
  // tokens are stored as they are and replaced during output.
  e.TextOut(10, 40, L"<%TITLE%> <%title%> <%Pg#%>/<%PgCnt%>");
  e.EndDoc();
  EXPECT_EQ(e.texts.back().text, L"Report Report 2/2");

  // With the preference off, even a built-in variable is left as text.
  e.Preferences().SetCalculateVariables(false);
  EXPECT_EQ(e.SubstituteVariables(L"<%Title%>", true), L"<%Title%>");
}

TEST(Variables, UserVariablesThroughOnCalcVariables) {
  TRecordingEngine e;
  std::vector<std::wstring> asked;
  e.OnCalcVariables = [&](TgtCustomDocumentEngine&, const std::wstring& name, std::wstring& value) {
    asked.push_back(name);
    value = name == L"Loop" ? L"<%Loop%>" : L"[" + name + L"]";
  };
  // X is asked for once and its value used in both places. The empty name in <%%> is not a
  // variable and stays. In <%<%Y%> the first <% has no partner of its own, so it stays as text and
  // only the inner token is replaced.
  EXPECT_EQ(e.SubstituteVariables(L"a<%X%>b<%X%><%%><%<%Y%>", false), L"a[X]b[X]<%%><%[Y]");
  EXPECT_EQ(asked, (std::vector<std::wstring>{L"X", L"Y"}));
  // A value holding its own token is inserted once, not expanded for ever.
  EXPECT_EQ(e.SubstituteVariables(L"<%Loop%>!", false), L"<%Loop%>!");
  // With false, the page number token is left alone and is not offered to the handler either,
  // which would have answered "[Pg#]".
  EXPECT_EQ(e.SubstituteVariables(L"<%Pg#%>", false), L"<%Pg#%>");
}

TEST(Text, EmptyTextMeasuresOneWideAndASpaceHigh) {
  TRecordingEngine e;
  TFont f;
  f.Name = "Courier New";
  f.Size = 10;
  // Empty text still has an extent, so a line with nothing in it keeps the height of a normal one.
  const TSize empty = e.TextSize(L"", f);
  EXPECT_EQ(empty.cx, 1);
  EXPECT_EQ(empty.cy, e.TextSize(L" ", f).cy);
  EXPECT_GT(empty.cy, 0);
  EXPECT_EQ(e.TextSize(L"abcd", f).cx, 4 * e.TextSize(L"a", f).cx); // fixed pitch
}

TEST(Text, ClippedTextReachesTheWriterAtTheClipLeftWithItsFullText) {
  TRecordingEngine e;
  e.Font().Name = "Courier New";
  e.Font().Size = 10;
  MakePages(e, 1);
  // The text starts at 10, left of the clip edge at 50. Its x is moved to 50 but the string is not
  // shortened; the next text starts inside and keeps its 60.
  e.TextRect({50, 0, 300, 100}, 10, 20, L"0123456789abcdef");
  e.TextRect({50, 0, 300, 100}, 60, 20, L"inside");
  e.EndDoc();
  ASSERT_EQ(e.texts.size(), 3u);
  EXPECT_EQ(e.texts[1].x, 50);
  EXPECT_EQ(e.texts[1].text, L"0123456789abcdef");
  EXPECT_EQ(e.texts[2].x, 60);
}

TEST(Text, SortTextItemsByRowThenColumn) {
  auto make = [](std::initializer_list<std::pair<double, double>> xy) {
    TgtItemList l;
    for (auto [x, y] : xy) {
      auto t = std::make_unique<TgtTextItem>();
      t->X = x;
      t->Y = y;
      l.push_back(std::move(t));
    }
    return l;
  };
  auto order = [](const TgtItemList& l) {
    std::vector<std::pair<double, double>> v;
    // The casts are valid because `make` puts nothing but TgtTextItem objects in these lists.
    for (auto& i : l)
      v.push_back({static_cast<TgtTextItem&>(*i).X, static_cast<TgtTextItem&>(*i).Y});
    return v;
  };
  TRecordingEngine e;
  TgtItemList byY = make({{30, 20}, {10, 20}, {5, 10}, {20, 20}});
  // Three items share Y 20, and they keep their given order 30, 10, 20 instead of being sorted by
  // X.
  e.SortTextItems(byY); // row height 0: by Y alone, stable
  EXPECT_EQ(order(byY), (std::vector<std::pair<double, double>>{{5, 10}, {30, 20}, {10, 20}, {20, 20}}));
  // With a row height set, items of one row are ordered by X, so the three at Y 20 become 10, 20,
  // 30. The item at (5, 10) has both the smallest X and the smallest Y and leads in either case.
  e.SetRowHeight(15);
  TgtItemList rows = make({{30, 20}, {10, 20}, {5, 10}, {20, 20}});
  e.SortTextItems(rows);
  EXPECT_EQ(order(rows), (std::vector<std::pair<double, double>>{{5, 10}, {10, 20}, {20, 20}, {30, 20}}));
}

TEST(Text, WrapText) {
  TRecordingEngine e;
  TFont f;
  f.Name = "Courier New";
  f.Size = 10;
  // In a fixed pitch font each character is this wide, so the widths below can be read as numbers
  // of characters.
  const int cw = e.TextSize(L"x", f).cx;
  // `first` limits the first line and `width` the following ones. With 7, "aaa bbb" just fits and
  // the space at the break is dropped; with 3, only "aaa" fits before the wider lines begin. A
  // word longer than the line is cut, here after 4 characters. Line breaks stay at the end of
  // their line as \r\n, even when given as \n, and a final break adds no empty line.
  struct {
    std::wstring text;
    double first, width;
    std::vector<std::wstring> lines;
  } cases[] = {
      {L"aaa bbb ccc", 7.0 * cw, 7.0 * cw, {L"aaa bbb", L"ccc"}},
      {L"aaa bbb ccc", 3.0 * cw, 11.0 * cw, {L"aaa", L"bbb ccc"}},
      {L"abcdefghij", 4.0 * cw, 4.0 * cw, {L"abcd", L"efgh", L"ij"}},
      {L"one\r\ntwo", 20.0 * cw, 20.0 * cw, {L"one\r\n", L"two"}},
      {L"end\n", 20.0 * cw, 20.0 * cw, {L"end\r\n"}},
  };
  for (auto& c : cases) {
    TWideStrings lines;
    e.WrapText(c.text, lines, f, false, c.first, c.width);
    EXPECT_EQ(lines, c.lines) << qtest::Narrow(c.text);
  }
  TWideStrings one;
  // The result is one character wider than the two-letter text, 3 * cw, plus the pen width on both
  // sides. The text stays on one line despite the zero widths.
  EXPECT_EQ(e.WrapText(L"ab", one, f, true, 0, 0), 3 * cw + 2 * e.Pen().Width);
  EXPECT_EQ(one, TWideStrings{L"ab"});
}

TEST(Text, BidiRunsReversedDigitsKeptBracketsMirrored) {
  TRecordingEngine e;
  const std::wstring alef = L"\u05D0", bet = L"\u05D1", gimel = L"\u05D2";
  EXPECT_EQ(e.ReorderBidiText(L"abc"), L"abc");
  EXPECT_EQ(e.ReorderBidiText(alef + bet + gimel), gimel + bet + alef);
  // The stretch between x and y is turned round as a whole, so the two letters change places,
  // while 123 keeps its digit order and the Latin letters stay where they are.
  EXPECT_EQ(e.ReorderBidiText(L"x " + alef + L" 123 " + bet + L" y"), L"x " + bet + L" 123 " + alef + L" y");
  // Reversing alone would give ")" before "("; swapping each bracket for its mirror image keeps
  // the pair enclosing the middle letter.
  EXPECT_EQ(e.ReorderBidiText(alef + L"(" + bet + L")" + gimel), gimel + L"(" + bet + L")" + alef);
}

TEST(Shapes, WritersWithoutShapeHooksGetBitmapsOfTheShape) {
  TRecordingEngine e;
  // The base versions of the shape hooks now run and hand over their result through
  // RenderShapeBitmap.
  e.rasterise = true;
  e.Brush().Color = clRed;
  MakePages(e, 1);
  e.Rectangle(20, 30, 60, 50, true);
  e.Polygon({{100, 100}, {140, 100}, {120, 130}}, true);
  e.EndDoc();
  ASSERT_EQ(e.shapeBitmaps.size(), 2u);
  // The bitmap covers exactly the rectangle: 60 - 20 = 40 wide and 50 - 30 = 20 high, placed at
  // its upper left corner.
  EXPECT_EQ(e.shapeBitmaps[0].width, 40);
  EXPECT_EQ(e.shapeBitmaps[0].height, 20);
  EXPECT_EQ(e.shapeBitmaps[0].x, 20);
  EXPECT_EQ(e.shapeBitmaps[0].y, 30);
  EXPECT_EQ(e.shapeBitmaps[1].width, 42); // polygons: extent + 2
  EXPECT_EQ(e.shapeBitmaps[1].height, 32);
}

TEST(Drawing, FormattedTextRunsParagraphsAndTables) {
  TRecordingEngine e;
  e.Font().Name = "Courier New";
  e.Font().Size = 10;
  MakePages(e, 1);
  const int cw = e.TextSize(L"x", e.Font()).cx;
  // Tags match in either case, and each change of style starts a new text. "ab" takes two cells
  // and "cd" two more, so the runs start at 0, 2 * cw and 4 * cw.
  e.FormattedTextOut(0, 100, L"ab<B>cd</b>e");
  // Six characters are too few for "aaa bbb", so each word gets a line of its own and arrives as a
  // separate text.
  e.BeginParagraph(0, 200, 6.0 * cw);
  e.ParagraphTextOut(L"aaa bbb ccc");
  e.EndParagraph();
  auto* cols = e.BeginTable(2, 0, 300);
  ASSERT_NE(cols, nullptr);
  e.NewTableRow(20);
  // Cell text stays inside the table item, so "cell" is absent from the list of texts below.
  e.TableCellTextOut(1, L"cell");
  e.EndTable();
  e.EndDoc();
  std::vector<std::wstring> texts;
  for (auto& t : e.texts)
    texts.push_back(t.text);
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"Page 1", L"ab", L"cd", L"e", L"aaa", L"bbb", L"ccc"}));
  EXPECT_EQ(e.texts[2].x, 2 * cw);
  EXPECT_EQ(e.texts[3].x, 4 * cw);
  EXPECT_GT(e.texts[5].y, e.texts[4].y);
  EXPECT_TRUE(e.Has("RenderTable 1"));
}

TEST(Drawing, TableRowsPastThePageContinueOnANewPage) {
  TRecordingEngine e;
  e.SetMeasurementUnit(muPixels);
  e.Page().SetPaperSize(Custom);
  e.Page().SetHeight(100);
  e.Preferences().SetShowSetupDialog(false);
  e.BeginDoc();
  e.BeginTable(1, 0, 0);
  // Three rows of 30 fill 90 of the 100 pixels and a fourth would need 120. Seven rows therefore
  // split into 3, 3 and 1, each part a table of its own on its own page.
  for (int i = 0; i < 7; ++i)
    e.NewTableRow(30);
  e.EndTable();
  e.EndDoc();
  EXPECT_EQ(e.PageCount(), 0); // released
  EXPECT_EQ(e.CountOf("BeginPage"), 3);
  EXPECT_EQ(e.CountOf("RenderTable 3"), 2);
  EXPECT_EQ(e.CountOf("RenderTable 1"), 1);
}

TEST(EngineStates, SaveAndRestoreDrawingAttributes) {
  TRecordingEngine e;
  MakePages(e, 1);
  e.Font().Size = 30;
  const int s = e.SaveEngineState();
  e.Font().Size = 5;
  // The identifier from SaveEngineState brings back the size of 30 in force when it was taken.
  e.RestoreEngineState(s);
  EXPECT_EQ(e.Font().Size, 30);
  e.Font().Size = 7;
  // The font was changed after BeginDoc, so all of these changes end with the document and the
  // size is the default again.
  e.EndDoc(); // the document's base state comes back
  EXPECT_EQ(e.Font().Size, TFont{}.Size);
}

TEST(Images, ImageSettingsAskTheWriterAboutFormats) {
  struct TNoJpeg : TRecordingEngine {
    bool CanUseImageFormat(TgtOutputImageFormat f, std::string& m) override {
      // The message is filled in for accepted formats as well; the return value alone decides.
      m = "The Engine does not support image format";
      return f != ifJPEG;
    }
  } e;
  TFixedDialog dialogs(mrOk);
  e.SetDialogProvider(&dialogs);
  // A refused format leaves the setting at its former value, BMP, and the writer's message goes to
  // the dialog provider's error box.
  EXPECT_FALSE(e.ImageSettings().SetOutputImageFormat(ifJPEG));
  EXPECT_EQ(e.ImageSettings().OutputImageFormat(), ifBMP);
  EXPECT_EQ(dialogs.errors, (std::vector<std::string>{"The Engine does not support image format"}));
  EXPECT_TRUE(e.ImageSettings().SetOutputImageFormat(ifPNG));
}

TEST(PaperTable, NamesRoundTripWithoutRegardToCase) {
  // Relies on the enumeration running from 0 without gaps up to Custom. A new paper size has to go
  // before Custom and needs a name that differs from the others by more than case.
  for (int i = 0; i < Custom; ++i) {
    const auto size = static_cast<TgtPaperSize>(i);
    EXPECT_EQ(PaperSizeByName(PaperSizeName(size)), size) << PaperSizeName(size);
  }
  EXPECT_EQ(PaperSizeByName("letter"), Letter);
  EXPECT_EQ(PaperSizeByName("PS11x17"), ps11X17);
  EXPECT_EQ(PaperSizeByName("Custom"), Custom);
  // An unknown name gives Custom instead of an error, so the result alone does not tell a misspelt
  // name from "Custom".
  EXPECT_EQ(PaperSizeByName("A9"), Custom);
  EXPECT_EQ(PaperSizeName(A4), "A4");
}

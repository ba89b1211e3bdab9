/*
 * Writes a PDF as its pages are rendered: opening picks the stream and reserves the fixed objects,
 * each page gathers its content in memory, and closing adds the page tree, resources, fonts, info
 * and trailer. Finished pages wait in two batches, one being filled and one whose streams a worker
 * may be compressing and encrypting. The worker never touches the object writer, so pages reach
 * the output in order. All of this hangs on doc_, which lives from OpenDocumentOutput to the end
 * of CloseDocumentOutput, with BeginPage and EndPage paired in between.
 */
#include "pdf/gtCstPDFEng.h"

#include "pdf/gtCstPDFEngState.h"
#include "platform/gfx/Fonts.h"

#include <cmath>
#include <strings.h>

namespace qb {

namespace {
// Joined at compile time, so the version macro must be a string literal. InfoDictionary widens it
// char by char, so keep it ASCII.
const char* kProducer = "Quorbel " QUORBEL_VERSION;

// The leading FE FF marks a PDF text string as big-endian UTF-16; without it a reader would take
// the bytes for single-byte text.
std::string utf16be(const std::wstring& s) {
  std::string out = "\xFE\xFF";
  auto unit = [&](std::uint32_t u) {
    out += static_cast<char>((u >> 8) & 0xFF);
    out += static_cast<char>(u & 0xFF);
  };
  for (wchar_t wc : s) {
    auto c = static_cast<std::uint32_t>(wc);
    // Characters beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
    // 0x3D give D83D and lower bits 0x200 give DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      unit(0xD800 + (c >> 10));
      unit(0xDC00 + (c & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// True for the empty string as well, since nothing but whitespace is found in it.
bool blank(const std::wstring& s) {
  return s.find_first_not_of(L" \t\r\n") == std::wstring::npos;
}
} // namespace

// The text follows "/S" in PageEntries, so it starts with the style name and may carry further
// keys of the same dictionary, as in "/S/Wipe/Di 90".
const char* TransitionEffectText(TgtTransitionEffect e) {
  switch (e) {
  case teNone:
    return "/R";
  case teSplitHorizontalInward:
    return "/Split/Dm/H/M/I";
  case teSplitHorizontalOutward:
    return "/Split/Dm/H/M/O";
  case teSplitVerticalInward:
    return "/Split/Dm/V/M/I";
  case teSplitVerticalOutward:
    return "/Split/Dm/V/M/O";
  case teBlindsHorizontal:
    return "/Blinds/Dm/H";
  case teBlindsVertical:
    return "/Blinds/Dm/V";
  case teBoxInward:
    return "/Box/M/I";
  case teBoxOutward:
    return "/Box/M/O";
  case teWipeLeftToRight:
    return "/Wipe/Di 0";
  case teWipeBottomToTop:
    return "/Wipe/Di 90";
  case teWipeRightToLeft:
    return "/Wipe/Di 180";
  case teWipeTopToBottom:
    return "/Wipe/Di 270";
  case teDissolve:
    return "/Dissolve";
  case teGlitterLeftToRight:
    return "/Glitter/Di 0";
  case teGlitterTopToBottom:
    return "/Glitter/Di 270";
  case teGlitterTopLeftToBottomRight:
    return "/Glitter/Di 315";
  }
  // Reached by a value outside the enumeration; the page then simply replaces the one before.
  return "/R";
}

void TgtPDFPreferences::Assign(const TgtPreferences& other) {
  TgtPlainSheetPreferences::Assign(other);
  // Preferences of another engine copy just the shared part and leave the embedding choice as it
  // was.
  if (auto* p = dynamic_cast<const TgtPDFPreferences*>(&other))
    EmbedTrueTypeFonts = p->EmbedTrueTypeFonts;
}

TgtCustomPDFEngine::TgtCustomPDFEngine() {
  SetFileExtension("pdf");
  SetFileDescription("Adobe PDF Files");
  SetCapabilities(ecText | ecImage | ecShape | ecScalesPictures);
  SetBackgroundDisplayType(dtCenter);
}

TgtCustomPDFEngine::~TgtCustomPDFEngine() = default;

std::unique_ptr<TgtPreferences> TgtCustomPDFEngine::PreferencesClass() {
  return std::make_unique<TgtPDFPreferences>();
}

TgtPDFPreferences& TgtCustomPDFEngine::PDFPreferences() {
  // The reference cast throws std::bad_cast if the preferences are not of the type
  // PreferencesClass makes, so an override there must return a type derived from
  // TgtPDFPreferences.
  return dynamic_cast<TgtPDFPreferences&>(Preferences());
}

const std::string& TgtCustomPDFEngine::DocumentDateString() const {
  // Gives the returned reference something lasting to point to while no document is open.
  static const std::string none;
  return doc_ ? doc_->date : none;
}

bool TgtCustomPDFEngine::CanUseImageFormat(TgtOutputImageFormat format, std::string& message) {
  switch (format) {
  case ifBMP:
  case ifJPEG:
  case ifCCITT3:
  case ifCCITT4:
    return true;
  default:
    message = "The PDF Engine does not support image format";
    return false;
  }
}

// --- coordinates -----------------------------------------------------------------------------------

double TgtCustomPDFEngine::ToPdfX(double x) const {
  // The result still carries the factor InputXRes / S, which the matrix set in BeginPage takes out
  // again. With S = 96 and an input resolution of 192, x = 96 gives 144, and the matrix scale 0.5
  // makes it 72 points.
  double S = ScreenPPI();
  return x * (72.0 / S) * InputXRes() / S;
}
double TgtCustomPDFEngine::ToPdfW(double w) const {
  return ToPdfX(w);
}
double TgtCustomPDFEngine::ToPdfH(double h) const {
  double S = ScreenPPI();
  return h * (72.0 / S) * InputYRes() / S;
}
// PDF counts y upwards from the bottom edge, so y is subtracted from the page height, itself
// scaled by the same factor as ToPdfH. With S and the input resolution both 96 and a height of
// 792, y = 96 gives 720.
double TgtCustomPDFEngine::ToPdfY(double y) const {
  double S = ScreenPPI();
  const TgtPageInfo* page = doc_ ? doc_->Page() : nullptr;
  // Without a page height there is nothing to flip against, and y is only scaled.
  if (!page || page->Height == 0)
    return ToPdfH(y);
  return page->Height * InputYRes() / S - ToPdfH(y);
}

// --- encryption hooks --------------------------------------------------------------------------------

std::string TgtCustomPDFEngine::EncryptStream(std::string_view data, int objectNumber) {
  // Data passes through unchanged until the encryption object exists, which is at the first
  // rendered page or, failing that, at closing.
  if (doc_ && doc_->crypt && Encryption.Enabled)
    return doc_->crypt->EncryptStream(data, objectNumber);
  return std::string(data);
}

std::string TgtCustomPDFEngine::EncryptString(std::string_view text, int objectNumber) {
  if (doc_ && doc_->crypt && Encryption.Enabled)
    return doc_->crypt->EncryptString(text, objectNumber);
  return std::string(text);
}

std::string TgtCustomPDFEngine::CCITTImageData(const TBitmap&, TgtOutputImageFormat) {
  return {};
}

// --- document ----------------------------------------------------------------------------------------

void TgtCustomPDFEngine::OpenDocumentOutput() {
  auto d = std::make_unique<TDocument>();
  std::uint64_t base = 0;
  if (Preferences().OutputToUserStream() && UserStream()) {
    d->out = UserStream();
    // Offsets must count from where the PDF begins in the caller's stream, which may already hold
    // data. A stream that can't tell its position reports -1 and counts from 0.
    auto pos = d->out->tellp();
    base = pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
  } else {
    d->file = CreateOutputFile(DocumentFileName());
    d->out = d->file.get();
  }
  d->w = std::make_unique<TgtPDFObjectWriter>(*d->out, base);
  // Numbers 1 to 5 are fixed: catalog, page tree, info, procedure sets and shared resources. Pages
  // refer to them long before most are written.
  d->w->SetCounter(5);

  std::time_t now = DocumentDate ? *DocumentDate : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  d->date = PDFDateString(local, LocalStandardBias());
  // The second line is a comment of bytes above 127, by which transfer programs recognise the file
  // as binary.
  d->w->Write("%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n");
  // Assigned last, so an exception further up leaves no half-opened document behind.
  doc_ = std::move(d);
}

std::string TgtCustomPDFEngine::CatalogEntries() {
  const TgtViewerPreferences& v = ViewerPreferences;
  std::string s = "/Type/Catalog/Pages " + Ref(2) + "/PageMode";
  switch (v.PageMode) {
  case pmUseOutlines:
    s += "/UseOutlines";
    break;
  case pmUseThumbs:
    s += "/UseThumbs";
    break;
  case pmFullScreen:
    s += "/FullScreen";
    break;
  default:
    s += "/UseNone";
  }
  s += "/PageLayout";
  switch (v.PageLayout) {
  case plSinglePage:
    s += "/SinglePage";
    break;
  case plTwoColumnLeft:
    s += "/TwoColumnLeft";
    break;
  case plTwoColumnRight:
    s += "/TwoColumnRight";
    break;
  default:
    s += "/OneColumn";
  }
  s += "/ViewerPreferences <<";
  if (v.CenterWindow)
    s += "/CenterWindow true";
  if (v.FitWindow)
    s += "/FitWindow true";
  if (v.HideWindowUI)
    s += "/HideWindowUI true";
  if (v.HideMenuBar)
    s += "/HideMenubar true";
  if (v.HideToolBar)
    s += "/HideToolbar true";
  // This entry has a meaning only for documents that open in full-screen mode.
  if (v.PageMode == pmFullScreen) {
    s += "/NonFullScreenPageMode";
    s += v.NonFullScreenPageMode == nfspmUseOutlines ? "/UseOutlines"
         : v.NonFullScreenPageMode == nfspmUseThumbs ? "/UseThumbs"
                                                     : "/UseNone";
  }
  s += " >>";
  return s;
}

// Needs a current page; EndPage checks for one before calling.
std::string TgtCustomPDFEngine::PageEntries() {
  const TgtPageInfo& p = *doc_->Page();
  std::string s = "/Type/Page/Parent " + Ref(2) + "/MediaBox [0 0 " + NumberText(p.Width) + " " +
                  NumberText(p.Height) + "]/Resources " + Ref(5) + "/Contents " + Ref(doc_->contentNumber);
  // The list is built with a leading separator, which substr(1) drops.
  if (PlainSheetPreferences().ActiveHyperLinks() && !doc_->annots.empty())
    s += "/Annots [" + doc_->annots.substr(1) + "]";
  const TgtPresentationMode& pm = ViewerPreferences.PresentationMode;
  s += "/Dur " + std::to_string(pm.Duration) + "/Trans <</Type/Trans/D " + std::to_string(pm.Duration) +
       "/S" + TransitionEffectText(pm.TransitionEffect) + " >>";
  return s;
}

// Call it after the last object number is handed out, because /Size must be one above the highest,
// and after WriteEncryptionDictionary, which sets encryptNumber_.
std::string TgtCustomPDFEngine::TrailerEntries() {
  std::string s = "/Root " + Ref(1) + "/Info " + Ref(3) + "/Size " + std::to_string(doc_->w->Counter() + 1);
  if (Encryption.Enabled && doc_->crypt) {
    std::string id = HexText(doc_->crypt->FileIdentifier());
    s += "/ID [<" + id + "><" + id + ">]/Encrypt " + Ref(encryptNumber_);
  }
  return s;
}

void TgtCustomPDFEngine::WriteEncryptionDictionary() {
  encryptNumber_ = doc_->w->NewObjectNumber();
  doc_->w->WriteObject(doc_->crypt->DictionaryBody(), encryptNumber_, true);
}

void TgtCustomPDFEngine::BeginPage() {
  if (!doc_)
    return;
  TDocument& d = *doc_;
  // Written with the first page rather than at opening, so viewer preferences can still be set in
  // between; later changes no longer reach the catalog.
  if (!d.catalogWritten) {
    d.w->WriteObject(CatalogEntries() + "\r\n", 1, true);
    d.catalogWritten = true;
  }
  // Created with the first rendered page, also when page 1 lies outside the page range.
  if (Encryption.Enabled && !d.crypt)
    d.crypt = std::make_unique<TgtPDFEncryption>(Encryption, FileName() + FileExtension(), d.date);
  d.ResetPageState();

  double S = ScreenPPI();
  // Appended, not assigned: the page buffer keeps its capacity from page to page.
  d.content += "q ";
  // Scales by S / InputXRes and S / InputYRes, undoing the input resolution left in ToPdfX and
  // ToPdfY. EndPage closes the "q" opened here.
  AppendNumber(d.content, S / InputXRes());
  d.content += " 0 0 ";
  AppendNumber(d.content, S / InputYRes());
  d.content += " 0 0 cm\r\n";

  int p = CurrentPage();
  double f = 72.0 / S;
  const TgtPageItem* page = PageAt(p - 1);
  double w = page ? page->Settings.PixelWidth() : Page().PixelWidth();
  double h = page ? page->Settings.PixelHeight() : Page().PixelHeight();
  // Pages outside the rendered range leave entries without an object number. If page 3 comes
  // first, entries 1 and 2 stay empty and the page tree skips them.
  if (static_cast<int>(d.pages.size()) < p)
    d.pages.resize(p);
  // Pixels become points: at 96 per inch, a width of 816 is stored as 612.
  d.pages[p - 1] = TgtPageInfo{d.w->NewObjectNumber(), w * f, h * f};
  d.pageIndex = p;
  // Content and length get their numbers now, although both objects are written much later by
  // WriteBatch.
  d.contentNumber = d.w->NewObjectNumber();
  d.lengthNumber = d.w->NewObjectNumber();
  WriteBackground();
}

void TgtCustomPDFEngine::EndPage() {
  if (!doc_ || !doc_->Page())
    return;
  TDocument& d = *doc_;
  TgtPageBatch& b = *d.filling;
  // A batch used before still carries the state of its last round, so its first new page resets
  // it.
  if (b.count == 0)
    b.state.store(TgtPageBatch::sFilling);
  TgtPendingPage& p = b.pages[b.count++];
  // Built before ResetPageState, since it reads the page's annotations and content number.
  p.entries = PageEntries() + "\r\n";
  p.pageNumber = d.Page()->ObjectNumber;
  p.contentNumber = d.contentNumber;
  p.lengthNumber = d.lengthNumber;
  // Clip states still open must end before the final "Q", or the saved graphics states would not
  // balance.
  d.CloseClipStates();
  d.content += "\r\nQ\r\n";
  // Swapping hands the page over without copying and gives d back buffers that WriteBatch emptied
  // but whose memory is kept.
  std::swap(p.content, d.content);
  std::swap(p.pageObjects, d.pageObjects);
  std::swap(p.pageObjectOffsets, d.pageObjectOffsets);
  d.ResetPageState();
  if (b.count == TgtPageBatch::kPages) {
    // The batch before goes to the file (its streams are made by now), this one to the worker.
    d.w->SetDeferred(nullptr);
    // Empties the older batch so that the swap below yields one free to be filled.
    WriteBatch(*d.sent);
    std::swap(d.sent, d.filling);
    TgtPageBatch* sent = d.sent;
    sent->state.store(TgtPageBatch::sQueued);
    if (!d.streams)
      d.streams = std::make_unique<TWorkPool>(2, 8);
    // If WriteBatch gets to this batch before the pool does, the job finds it no longer queued and
    // returns.
    d.streams->Submit([this, sent, &d] { MakeStreams(*sent, d); });
  }
  // Lets the writer put out all waiting pages, the sent batch first because its pages are older.
  d.w->SetDeferred([this, &d] {
    WriteBatch(*d.sent);
    WriteBatch(*d.filling);
  });
}

void TgtCustomPDFEngine::MakeStreams(TgtPageBatch& b, TDocument& d) {
  int queued = TgtPageBatch::sQueued;
  // The exchange succeeds for one thread only, so a batch's streams are made once, by the worker
  // or by the caller of WriteBatch.
  if (!b.state.compare_exchange_strong(queued, TgtPageBatch::sTaken))
    return; // made, or being made
  try {
    for (std::size_t i = 0; i < b.count; ++i) {
      TgtPendingPage& p = b.pages[i];
      // Compression comes before encryption: readers decrypt first and then inflate, and encrypted
      // bytes would hardly shrink.
      p.data.assign(b.deflater.Deflate(p.content, Compression.Level, Compression.Enabled));
      if (d.crypt && Encryption.Enabled)
        p.data = d.crypt->EncryptStream(p.data, p.contentNumber);
    }
  } catch (...) {
    // An exception must not leave the worker; it is kept here and thrown again by WriteBatch.
    b.failure = std::current_exception();
  }
  // Set after a failure too, otherwise WriteBatch would wait forever.
  b.state.store(TgtPageBatch::sMade);
  b.state.notify_all();
}

void TgtCustomPDFEngine::WriteBatch(TgtPageBatch& b) {
  if (b.count == 0)
    return;
  // Made here unless a worker has it, then waited for.
  int filling = TgtPageBatch::sFilling;
  // Changes only a partly filled batch that was never submitted; one already queued, taken or made
  // keeps its state.
  b.state.compare_exchange_strong(filling, TgtPageBatch::sQueued);
  MakeStreams(b, *doc_);
  // Returns at once unless a worker is still busy with the batch.
  b.state.wait(TgtPageBatch::sTaken);
  // Zeroed before any output, so another call for this batch, even one made from inside the
  // writer, does nothing.
  const std::size_t count = std::exchange(b.count, 0);
  if (b.failure)
    std::rethrow_exception(std::exchange(b.failure, nullptr));
  TgtPDFObjectWriter& w = *doc_->w;
  for (std::size_t i = 0; i < count; ++i) {
    TgtPendingPage& p = b.pages[i];
    w.WriteObject(p.entries, p.pageNumber, true);
    // The length is a reference to an object of its own, written right after the stream.
    w.WriteObject("/Length " + Ref(p.lengthNumber) + (Compression.Enabled ? "/Filter /FlateDecode" : "") +
                      "\r\n",
                  p.contentNumber, false);
    w.Write("stream\r\n");
    w.Write(p.data);
    w.Write("\r\nendstream\r\nendobj\r\n");
    w.WriteObject(std::to_string(p.data.size()), p.lengthNumber, true);
    // The offsets are relative to the start of pageObjects, so the current size is added before
    // that text is written: at size 5000, an offset of 120 is recorded as 5120.
    for (auto& [offset, number] : p.pageObjectOffsets)
      w.RecordOffset(number, w.Size() + offset);
    w.Write(p.pageObjects);
    p.content.clear();
    p.pageObjects.clear();
    p.pageObjectOffsets.clear();
  }
}

// Strings are encrypted for object number 3, the number CloseDocumentOutput writes this dictionary
// under; the two must agree.
std::string TgtCustomPDFEngine::InfoDictionary() {
  std::string date = "<" + HexText(EncryptString(doc_->date, 3)) + ">";
  std::string s = "/CreationDate " + date + "/ModDate " + date;
  auto text = [&](const char* key, const std::wstring& v) {
    s += std::string(key) + " <" + HexText(EncryptString(utf16be(v), 3)) + ">";
  };
  std::string producer(kProducer);
  text("/Producer", std::wstring(producer.begin(), producer.end()));
  const TgtDocInfo& info = DocInfo();
  const std::pair<const char*, const std::wstring*> entries[] = {{"/Author", &info.Author()},
                                                                 {"/Keywords", &info.Keywords()},
                                                                 {"/Creator", &info.Creator()},
                                                                 {"/Title", &info.Title()},
                                                                 {"/Subject", &info.Subject()}};
  // Blank fields are left out entirely, while the producer and both dates are always present.
  for (auto& [key, value] : entries)
    if (!blank(*value))
      text(key, *value);
  return s + "\r\n";
}

void TgtCustomPDFEngine::CloseDocumentOutput() {
  if (!doc_)
    return;
  TDocument& d = *doc_;
  TgtPDFObjectWriter& w = *d.w;
  if (!d.catalogWritten) { // a document without a rendered page still gets its catalog
    w.WriteObject(CatalogEntries() + "\r\n", 1, true);
    d.catalogWritten = true;
  }
  if (Encryption.Enabled && !d.crypt)
    d.crypt = std::make_unique<TgtPDFEncryption>(Encryption, FileName() + FileExtension(), d.date);

  // Counts only rendered pages, since /Count has to match the references in /Kids.
  int count = 0;
  std::string kids;
  for (const TgtPageInfo& p : d.pages)
    if (p.ObjectNumber) {
      kids += (count++ ? " " : "") + Ref(p.ObjectNumber);
    }
  w.WriteObject("/Type/Pages/Count " + std::to_string(count) + "/Kids [" + kids + "]\r\n", 2, true);

  bool background = BackgroundImage() && BackgroundImage()->Width > 0 && BackgroundImage()->Height > 0 &&
                    d.backgroundImage >= 0;
  // Added before the resources are built, so that they list the pattern; the number is reserved
  // here.
  if (background)
    d.patterns.emplace_back("PI", w.NewObjectNumber());

  std::string res;
  if (!d.patterns.empty()) {
    res += "/ColorSpace <</CSP [/Pattern /DeviceRGB]>>\r\n/Pattern <<";
    for (auto& [name, number] : d.patterns)
      res += "/" + name + " " + Ref(number);
    res += ">>\r\n";
  }
  if (!d.fonts.empty()) {
    res += "/Font <<";
    // The position in d.fonts is the resource name, F0 for the first, and the same index goes to
    // WriteObjects below, so the order must not change in between.
    for (std::size_t i = 0; i < d.fonts.size(); ++i)
      res += "/F" + std::to_string(i) + " " + Ref(d.fonts[i]->Info().ObjectNumber) + " ";
    for (std::size_t i = 0; i < d.fallbackFonts.size(); ++i)
      res += "/FB" + std::to_string(i) + " " + Ref(d.fallbackFonts[i]->ObjectNumber()) + " ";
    res += ">>\r\n";
  }
  res += "/ProcSet " + Ref(4);
  if (!d.images.empty() || background) {
    res += "/XObject <<";
    for (auto& [index, variants] : d.images)
      for (std::size_t v = 0; v < variants.size(); ++v)
        res += "/Img" + std::to_string(index) + std::to_string(v) + " " + Ref(variants[v].ObjectNumber);
    if (background)
      res += " /Img0 " + Ref(d.backgroundImage);
    res += " >>";
  }
  res += "\r\n";
  // One resource dictionary serves every page, which is why it can wait until all fonts, images
  // and patterns are known.
  w.WriteObject(res, 5, true);

  std::string procSet = "[/PDF";
  if (ItemsToRender() & irText)
    procSet += " /Text";
  if (ItemsToRender() & irImage)
    procSet += " /ImageC";
  w.WriteObject(procSet + "]", 4, true);

  WritePatterns();
  TgtPDFFontOutput fo;
  fo.Writer = &w;
  fo.Compression = Compression;
  // Null when encryption is off, even if an encryption object was made earlier.
  fo.Crypt = Encryption.Enabled ? d.crypt.get() : nullptr;
  fo.Encoding = FontEncoding;
  fo.Embedding = PDFPreferences().EmbedTrueTypeFonts;
  for (std::size_t i = 0; i < d.fonts.size(); ++i) {
    TgtPDFFont& font = *d.fonts[i];
    fo.Excluded = false;
    // Names are compared without regard to ASCII case. Fonts that are not TrueType count as
    // excluded whatever the list says.
    for (const std::string& ex : FontEmbedExcludeList)
      if (strcasecmp(ex.c_str(), font.Font().Name.c_str()) == 0)
        fo.Excluded = true;
    if (!font.TrueType())
      fo.Excluded = true;
    font.WriteObjects(fo, static_cast<int>(i));
  }
  for (std::size_t i = 0; i < d.fallbackFonts.size(); ++i)
    d.fallbackFonts[i]->WriteObjects(fo, "FB" + std::to_string(i));
  ReportMissingChars();
  // Takes a new object number, so it has to precede the trailer, which refers to it and states the
  // size.
  if (Encryption.Enabled)
    WriteEncryptionDictionary();
  w.WriteObject(InfoDictionary(), 3, true);
  // Comes after all objects, whose offsets the cross-reference table lists.
  w.WriteXrefAndTrailer(TrailerEntries());
  w.Flush();
  doc_.reset(); // closes a file; a caller's stream stays open
}

} // namespace qb

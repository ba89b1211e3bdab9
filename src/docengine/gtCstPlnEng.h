#pragma once
// The base of the page-oriented writers (PDF, SVG) with its table of contents, and the services
// several writers share: picture preparation, PNG and JPEG encoding, link detection.
#include "docengine/gtCstDocEng.h"

#include <memory>
#include <string>
#include <vector>

namespace qb {

struct TgtTOCItem {
  std::wstring Title;
  int PageNumber = 0;
  int ParentIndex = -1; // -1: top level
  int TargetX = 0, TargetY = 0;
  std::wstring Link;
};

class TgtCustomPlainsheetEngine : public TgtCustomDocumentEngine {
public:
  void BeginDoc() override;
  void EndDoc() override;
  std::unique_ptr<TgtPreferences> PreferencesClass() override;
  TgtPlainSheetPreferences& PlainSheetPreferences(); // Preferences() as created by this class

  // Index of the new entry, or -1 without a document, with a parent outside -1 .. count - 1 or a
  // page outside 1 .. PageCount.
  virtual int AddTOCItem(const std::wstring& title, int parentIndex, int pageNumber, int targetX,
                         int targetY);                                                          // 98
  virtual int AddTOCLink(const std::wstring& title, int parentIndex, const std::wstring& link); // 99
  const std::vector<TgtTOCItem>& TOC() const { return toc_; }

private:
  std::vector<TgtTOCItem> toc_;
  bool tocOpen_ = false;
};

// CRC-32 as PNG defines it, over type and data.
std::uint32_t PngCrc32(const std::string& bytes);

} // namespace qb

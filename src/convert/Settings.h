#pragma once
// The settings files of the data folder: "Options.ini" (section "General") and "HotKeys.ini"
// (section "HotKeys"), read with their defaults and written as the options dialog writes them.
#include "platform/base/HotKeys.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace qconv {

namespace fs = std::filesystem;

inline constexpr std::string_view kOptionsFile = "Options.ini";
inline constexpr std::string_view kHotKeysFile = "HotKeys.ini";
inline constexpr std::string_view kGeneralSection = "General";
inline constexpr std::string_view kHotKeysSection = "HotKeys";
inline constexpr std::string_view kStandardConfig = "standard";

struct TOptions {
  bool StartMinimized = false;
  std::string ActivationHotKey = "Ctrl+$";
  std::string IndentHotKey = "Ctrl+*";
  std::string ConvertHotKey = "Alt+*";
  static constexpr int kDefaultPdfPageWidth = 600;
  static constexpr int kDefaultPdfPageHeight = 800;
  int PdfPageWidth = kDefaultPdfPageWidth; // kept as read, see PdfRenderWidth
  int PdfPageHeight = kDefaultPdfPageHeight;
  bool ShowSetupDialog = false;
  int DefaultExportFormat = 0; // kept as read; any value outside 0..9 means HTML
  bool OpenAfterExport = false;
  // Text is read and written as UTF-8 where the format can hold it ("Unicode"); off, the ANSI
  // code page throughout.
  bool Unicode = false;
  std::string DefaultConfig = std::string(kStandardConfig);
  // The input editor highlights by language and the window shows the language selector (read
  // only: the options dialog does not write it).
  bool HighlightInput = false;

  // The page size a PDF is laid out to: a width or height of 0 or less stands for its default
  // (taken as it is, it would make a page of one character).
  int PdfRenderWidth() const { return PdfPageWidth > 0 ? PdfPageWidth : kDefaultPdfPageWidth; }
  int PdfRenderHeight() const { return PdfPageHeight > 0 ? PdfPageHeight : kDefaultPdfPageHeight; }

  qb::TShortCut ActivationShortCut() const { return qb::TextToHotKey(ActivationHotKey, true); }
  qb::TShortCut IndentShortCut() const { return qb::TextToHotKey(IndentHotKey, true); }
  qb::TShortCut ConvertShortCut() const { return qb::TextToHotKey(ConvertHotKey, true); }
};

// Missing file or keys give the defaults; the file is not created.
TOptions LoadOptions(const fs::path& dataDir);
// Writes the nine keys the options dialog writes, in its order ("Default Config" is written only by
// SaveDefaultConfig). Throws qb::EIniFileError.
void SaveOptions(const fs::path& dataDir, const TOptions& options);
void SaveDefaultConfig(const fs::path& dataDir, std::string_view name);
// "Default Config" of Options.ini when the file has the section "General" and the value is not
// empty; else "standard".
std::string DefaultConfigName(const fs::path& dataDir);

// The ten convert commands in the order of HotKeys.ini.
inline constexpr std::array<std::string_view, 10> kConvertCommands = {
    "ConvertToHTML", "ConvertToPDF", "ConvertToRTF", "ConvertToLotus",      "ConvertToBitmap",
    "ConvertToPNG",  "ConvertToJPG", "ConvertToSVG", "ConvertToQuattroPro", "ConvertToExcel"};

struct THotKeys {
  // Built-in shortcuts: F5 for ConvertToHTML, none for the others.
  std::array<qb::TShortCut, kConvertCommands.size()> keys{qb::VK_F5};

  static THotKeys BuiltIn() { return {}; }
  // Index of a command name (exact), or -1.
  static int IndexOf(std::string_view command);
  qb::TShortCut Get(std::string_view command) const;
  void Set(std::string_view command, qb::TShortCut shortcut);
  friend bool operator==(const THotKeys&, const THotKeys&) = default;
};

// An empty or missing value keeps the built-in shortcut; any other text is parsed (0 when it does
// not parse).
THotKeys LoadHotKeys(const fs::path& dataDir);
// Every command, in order, as shortcut text (empty for none). Throws qb::EIniFileError.
void SaveHotKeys(const fs::path& dataDir, const THotKeys& hotKeys);

// Window titles.
std::string AppTitle();                            // "Quorbel v1.0.0"
std::string CaptionForFile(std::string_view file); // "Quorbel v1.0.0 - [file]"
std::string CaptionUntitled();                     // "Quorbel v1.0.0 - [Untitled]"

} // namespace qconv

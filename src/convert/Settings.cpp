/*
 * Moves options and shortcuts between plain structs and the two ini files of the data folder. Each
 * load or save opens its file anew and nothing is cached here, so a load reflects what the file
 * holds at that moment. Defaults come from the structs' own initial values, and loading overwrites
 * them key by key. Numbers are not range checked on the way in; their users interpret them.
 */
#include "convert/Settings.h"

#include "platform/base/IniFile.h"

namespace qconv {

TOptions LoadOptions(const fs::path& dataDir) {
  TOptions o;
  qb::TIniFile ini(dataDir / kOptionsFile);
  const auto g = kGeneralSection;
  // Each read passes the field's present value as the fallback, so a default is changed in
  // TOptions alone. The key texts must match those in SaveOptions, or a saved value would no
  // longer be found.
  o.StartMinimized = ini.ReadBool(g, "Start Minimized", o.StartMinimized);
  o.ActivationHotKey = ini.ReadString(g, "Activation HotKey", o.ActivationHotKey);
  o.IndentHotKey = ini.ReadString(g, "Indent HotKey", o.IndentHotKey);
  o.ConvertHotKey = ini.ReadString(g, "Convert HotKey", o.ConvertHotKey);
  // An odd size survives a load and save unchanged: a width of 0 is stored as 0 again, while
  // PdfRenderWidth gives 600 for it.
  o.PdfPageWidth = ini.ReadInteger(g, "PDF Page Width", o.PdfPageWidth);
  o.PdfPageHeight = ini.ReadInteger(g, "PDF Page Height", o.PdfPageHeight);
  o.ShowSetupDialog = ini.ReadBool(g, "Show Setup Dialog", o.ShowSetupDialog);
  o.DefaultExportFormat = ini.ReadInteger(g, "Default Export Format", o.DefaultExportFormat);
  o.OpenAfterExport = ini.ReadBool(g, "Open After Export", o.OpenAfterExport);
  o.Unicode = ini.ReadBool(g, "Unicode", o.Unicode);
  o.DefaultConfig = ini.ReadString(g, "Default Config", o.DefaultConfig);
  // The fallback above covers a missing key; a key that is present but empty needs this second
  // check.
  if (o.DefaultConfig.empty())
    o.DefaultConfig = std::string(kStandardConfig);
  o.HighlightInput = ini.ReadBool(g, "Highlight Input", o.HighlightInput);
  return o;
}

// "Unicode" and "Highlight Input" are read by LoadOptions but not written here, so changing those
// two fields and saving does not store them.
void SaveOptions(const fs::path& dataDir, const TOptions& o) {
  qb::TIniFile ini(dataDir / kOptionsFile);
  const auto g = kGeneralSection;
  ini.WriteBool(g, "Start Minimized", o.StartMinimized);
  ini.WriteString(g, "Indent HotKey", o.IndentHotKey);
  ini.WriteString(g, "Convert HotKey", o.ConvertHotKey);
  ini.WriteString(g, "Activation HotKey", o.ActivationHotKey);
  ini.WriteInteger(g, "PDF Page Width", o.PdfPageWidth);
  ini.WriteInteger(g, "PDF Page Height", o.PdfPageHeight);
  ini.WriteInteger(g, "Default Export Format", o.DefaultExportFormat);
  ini.WriteBool(g, "Show Setup Dialog", o.ShowSetupDialog);
  ini.WriteBool(g, "Open After Export", o.OpenAfterExport);
}

// An empty name may be stored: both readers turn it back into "standard".
void SaveDefaultConfig(const fs::path& dataDir, std::string_view name) {
  qb::TIniFile ini(dataDir / kOptionsFile);
  ini.WriteString(kGeneralSection, "Default Config", name);
}

std::string DefaultConfigName(const fs::path& dataDir) {
  qb::TIniFile ini(dataDir / kOptionsFile);
  if (!ini.SectionExists(kGeneralSection))
    return std::string(kStandardConfig);
  std::string name = ini.ReadString(kGeneralSection, "Default Config", kStandardConfig);
  return name.empty() ? std::string(kStandardConfig) : name;
}

// The comparison is case-sensitive: "ConvertToPDF" gives 1, "converttopdf" gives -1. The index
// also addresses THotKeys::keys, so both arrays must keep the same order.
int THotKeys::IndexOf(std::string_view command) {
  for (std::size_t i = 0; i < kConvertCommands.size(); ++i)
    if (kConvertCommands[i] == command)
      return static_cast<int>(i);
  return -1;
}

qb::TShortCut THotKeys::Get(std::string_view command) const {
  int i = IndexOf(command);
  // An unknown command gives 0, the same answer as a known command without a shortcut.
  return i < 0 ? 0 : keys[static_cast<std::size_t>(i)];
}

void THotKeys::Set(std::string_view command, qb::TShortCut shortcut) {
  int i = IndexOf(command);
  // An unknown command is ignored without notice; callers that must know can ask IndexOf first.
  if (i >= 0)
    keys[static_cast<std::size_t>(i)] = shortcut;
}

THotKeys LoadHotKeys(const fs::path& dataDir) {
  THotKeys hk;
  qb::TIniFile ini(dataDir / kHotKeysFile);
  for (std::size_t i = 0; i < kConvertCommands.size(); ++i) {
    std::string text = ini.ReadString(kHotKeysSection, kConvertCommands[i], "");
    // hk starts with the built-in shortcuts, so skipping an empty text leaves F5 on the first
    // command and 0 on the others.
    if (!text.empty())
      hk.keys[i] = qb::TextToHotKey(text, false);
  }
  return hk;
}

void SaveHotKeys(const fs::path& dataDir, const THotKeys& hk) {
  qb::TIniFile ini(dataDir / kHotKeysFile);
  for (std::size_t i = 0; i < kConvertCommands.size(); ++i)
    ini.WriteString(kHotKeysSection, kConvertCommands[i], qb::ShortCutToText(hk.keys[i]));
}

std::string AppTitle() {
  return std::string("Quorbel v") + QUORBEL_VERSION;
}
std::string CaptionForFile(std::string_view file) {
  return AppTitle() + " - [" + std::string(file) + "]";
}
std::string CaptionUntitled() {
  return CaptionForFile("Untitled");
}

} // namespace qconv

// HTML with a style sheet: the runs of equal paint become spans of a class per look, so the markup
// is the text, one tag pair per run and one rule per look instead of font elements around every run.
#include "export/dcexport.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <string>
#include <vector>

namespace qb {

namespace {

constexpr std::string_view kCrLf = "\r\n";

bool SameLook(const TFont& a, TColor aBack, const TFont& b, TColor bBack) {
  return aBack == bBack && a.Name == b.Name && a.Size == b.Size && a.Pitch == b.Pitch && a.Style == b.Style &&
         a.Charset == b.Charset && a.Color == b.Color;
}

struct TLook {
  TFont font;
  TColor back = clWindow;
  std::string name; // the class
  std::string stem; // the class before a number made it unique
};

// "Reserved words" -> "reserved-words"; a class name starts with a letter.
std::string ClassName(std::string_view style, std::uint8_t attr) {
  std::string s;
  for (char c : style) {
    const char l = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9'))
      s += l;
    else if ((l == ' ' || l == '-' || l == '_') && !s.empty() && s.back() != '-')
      s += '-';
  }
  while (!s.empty() && s.back() == '-')
    s.pop_back();
  if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z'))
    s = "a" + std::to_string(attr) + (s.empty() ? "" : "-" + s);
  return s;
}

// A font name inside a quoted CSS string of the style element: nothing that could end either.
std::string FamilyName(std::string_view name) {
  std::string s;
  for (char c : name)
    if (c != '"' && c != '\\' && c != '<' && c != '>' && static_cast<unsigned char>(c) >= ' ')
      s += c;
  return s;
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
}

std::string CharsetName(int codePage) {
  return codePage == 65001 ? "utf-8" : "windows-" + std::to_string(codePage);
}

std::string Declarations(const TLook& look, const TFont& editorFont, TColor editorBack) {
  std::string d;
  if (look.font.Name != editorFont.Name)
    d += " font-family: \"" + FamilyName(look.font.Name) + "\", monospace;";
  if (look.font.Size != editorFont.Size)
    d += " font-size: " + std::to_string(look.font.Size) + "pt;";
  if (look.font.Color != editorFont.Color)
    d += " color: " + HtmlColor(look.font.Color) + ";";
  if (look.font.bold() != editorFont.bold())
    d += look.font.bold() ? " font-weight: bold;" : " font-weight: normal;";
  if (look.font.italic() != editorFont.italic())
    d += look.font.italic() ? " font-style: italic;" : " font-style: normal;";
  if (look.font.underline() != editorFont.underline() || look.font.strikeOut() != editorFont.strikeOut())
    d += std::string(" text-decoration:") + (look.font.underline() ? " underline" : "") +
         (look.font.strikeOut() ? " line-through" : "") +
         (look.font.underline() || look.font.strikeOut() ? ";" : " none;");
  if (look.back != editorBack)
    d += " background-color: " + HtmlColor(look.back) + ";";
  return d;
}

// The looks of the attribute bytes the text uses. The look that paints the most characters is the
// pre element's own: its bytes get no class (-1); every other byte gets the class of its text style.
class TLookTable {
public:
  TLookTable(TDCExportSource& src, const TFont& editorFont, TColor editorBack) {
    FClass.fill(-1);
    FBase.font = editorFont;
    FBase.back = editorBack;
    if (!src.ColorHighlighting())
      return;
    std::array<std::uint64_t, 256> chars{};
    for (int i = 0, n = src.LineCount(); i < n; ++i) {
      if (src.IsLineEmpty(i))
        continue;
      const auto line = src.GetLine(i, false);
      for (char c : line.attrs)
        ++chars[static_cast<unsigned char>(c)];
      if (line.attrs.size() < line.text.size())
        chars[0] += line.text.size() - line.attrs.size();
    }
    // The base look: the one that paints the most characters, whichever styles share it.
    std::vector<std::pair<TLook, std::uint64_t>> byLook;
    for (int a = 0; a < 256; ++a) {
      if (!chars[size_t(a)])
        continue;
      const TLook look = LookOf(src, std::uint8_t(a), editorBack);
      auto it = std::find_if(byLook.begin(), byLook.end(), [&](const auto& l) {
        return SameLook(l.first.font, l.first.back, look.font, look.back);
      });
      if (it == byLook.end())
        byLook.emplace_back(look, chars[size_t(a)]);
      else
        it->second += chars[size_t(a)];
    }
    if (byLook.empty())
      return;
    FBase = std::max_element(byLook.begin(), byLook.end(), [](const auto& x, const auto& y) {
              return x.second < y.second;
            })->first;
    for (int a = 0; a < 256; ++a)
      if (chars[size_t(a)])
        Add(LookOf(src, std::uint8_t(a), editorBack), std::uint8_t(a));
  }
  int Class(std::uint8_t a) const { return FClass[a]; }
  const std::vector<TLook>& Looks() const { return FLooks; }
  // The pre element's look.
  const TLook& Base() const { return FBase; }

private:
  static TLook LookOf(TDCExportSource& src, std::uint8_t a, TColor editorBack) {
    TLook look{src.AttrFont(a), src.AttrBackColor(a), ClassName(src.AttrStyleName(a), a), {}};
    look.stem = look.name;
    if (look.back == TColor(-1))
      look.back = editorBack;
    return look;
  }
  void Add(TLook look, std::uint8_t a) {
    if (SameLook(look.font, look.back, FBase.font, FBase.back))
      return;
    for (size_t i = 0; i < FLooks.size(); ++i)
      if (FLooks[i].stem == look.stem && SameLook(FLooks[i].font, FLooks[i].back, look.font, look.back)) {
        FClass[a] = int(i);
        return;
      }
    for (int k = 2; NameTaken(look.name); ++k)
      look.name = look.stem + "-" + std::to_string(k);
    FLooks.push_back(std::move(look));
    FClass[a] = int(FLooks.size() - 1);
  }
  bool NameTaken(const std::string& name) const {
    for (const TLook& l : FLooks)
      if (l.name == name)
        return true;
    return false;
  }

  std::array<int, 256> FClass{};
  std::vector<TLook> FLooks;
  TLook FBase;
};

void Write(std::ostream& out, std::string_view s) {
  out.write(s.data(), std::streamsize(s.size()));
}

} // namespace

void ExportTextCSS(TDCExportSource& src, std::ostream& out, int codePage) {
  const TFont editorFont = src.EditorFont();
  const TColor editorBack = src.EditorBackColor();
  const TLookTable looks(src, editorFont, editorBack);

  std::string head =
      "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"" + CharsetName(codePage) + "\">\r\n<title>";
  AppendEscaped(head, src.DocumentTitle());
  head += "</title>\r\n<style>\r\nbody { background-color: " + HtmlColor(editorBack) + "; }\r\n";
  const TLook& base = looks.Base();
  TLook plain{TFont(), editorBack, {}, {}};
  plain.font.Name.clear(); // every declaration of the base look is written
  plain.font.Size = 0;
  plain.font.Color = TColor(-1);
  head += "pre {" + Declarations(base, plain.font, editorBack) + " }\r\n";
  for (const TLook& l : looks.Looks())
    head += "." + l.name + " {" + Declarations(l, base.font, base.back) + " }\r\n";
  // A line break straight after the pre tag is dropped by readers: this one keeps an empty first line.
  head += "</style>\r\n</head>\r\n<body>\r\n<pre>\r\n";
  Write(out, head);

  std::string buf;
  const int count = src.LineCount();
  for (int i = 0; i < count; ++i) {
    buf.clear();
    if (i > 0)
      buf += kCrLf;
    if (!src.IsLineEmpty(i)) {
      const auto [text, attrs] = src.GetLine(i, true);
      auto classAt = [&](size_t k) { return looks.Class(k < attrs.size() ? std::uint8_t(attrs[k]) : 0); };
      for (size_t start = 0; start < text.size();) {
        const int cls = classAt(start);
        size_t end = start + 1;
        while (end < text.size() && classAt(end) == cls)
          ++end;
        if (cls >= 0) {
          buf += "<span class=\"";
          buf += looks.Looks()[size_t(cls)].name;
          buf += "\">";
        }
        AppendEscaped(buf, text.substr(start, end - start));
        if (cls >= 0)
          buf += "</span>";
        start = end;
      }
    }
    Write(out, buf);
  }
  Write(out, "\r\n</pre>\r\n</body>\r\n</html>\r\n");
  out.flush();
}

} // namespace qb

/*
 * Describes drawing tools as copyable values that hold no system handle, so creating, copying and
 * dropping one has no side effects. Each structure starts with usable defaults and compares field
 * by field, which lets a caller detect a changed font, pen or brush with one test.
 */
#pragma once
// Fonts, pens and brushes as plain values with the platform's defaults.
#include "platform/base/Color.h"

#include <cstdint>
#include <string>

namespace qb {

// The values are single bits so that they combine in one byte: bold with underline is 1 | 4 = 5.
enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t; // set of TFontStyle bits

enum class TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };

using TFontCharset = std::uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;
constexpr TFontCharset SYMBOL_CHARSET = 2;

// Equality covers every field, and Name is compared exactly, so names differing only in case make
// two fonts unequal.
struct TFont {
  std::string Name = "MS Sans Serif";
  int Size = 8; // points; the pixel height follows from ScreenPPI
  TFontStyles Style = 0;
  TColor Color = clWindowText;
  TFontCharset Charset = DEFAULT_CHARSET;
  TFontPitch Pitch = TFontPitch::fpDefault;
  int Orientation = 0; // tenths of a degree, counter-clockwise

  bool bold() const { return Style & fsBold; }
  bool italic() const { return Style & fsItalic; }
  bool underline() const { return Style & fsUnderline; }
  bool strikeOut() const { return Style & fsStrikeOut; }
  friend bool operator==(const TFont&, const TFont&) = default;
};

// The default of TPen is the first enumerator here and in TPenMode, so a zeroed value means the
// same as a default one.
enum class TPenStyle : std::uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum class TPenMode : std::uint8_t { pmCopy, pmNotCopy, pmXor, pmBlack, pmWhite, pmNot, pmMask, pmMerge };

struct TPen {
  TColor Color = clBlack;
  int Width = 1;
  TPenStyle Style = TPenStyle::psSolid;
  TPenMode Mode = TPenMode::pmCopy;
  friend bool operator==(const TPen&, const TPen&) = default;
};

enum class TBrushStyle : std::uint8_t {
  bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
  friend bool operator==(const TBrush&, const TBrush&) = default;
};

} // namespace qb

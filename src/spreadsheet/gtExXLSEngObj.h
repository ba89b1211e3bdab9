#pragma once
// BIFF5 drawing-object records: the object record with its cell anchor, point lists and picture data.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb::biff {

enum TObjKind : std::uint16_t {
  okLine = 1,
  okRectangle = 2,
  okEllipse = 3,
  okTextBox = 6,
  okPicture = 8,
  okPolygon = 9
};

// Cell anchor: columns with offsets in 1/1024 of the column width, rows in 1/256 of the row height.
struct TObjAnchor {
  std::uint16_t leftColumn = 0, leftOffset = 0, topRow = 0, topOffset = 0;
  std::uint16_t rightColumn = 0, rightOffset = 0, bottomRow = 0, bottomOffset = 0;
  friend bool operator==(const TObjAnchor&, const TObjAnchor&) = default;
};

struct TObjLine {
  std::uint8_t color = 0, style = 0, width = 0; // palette number, pen style, pen width
};

// The 34 bytes every object starts with, followed by `bodyLength - 34` zero bytes for the caller
// to fill in.
std::string ObjectBody(std::uint32_t counter, TObjKind kind, const TObjAnchor& anchor,
                       std::size_t bodyLength);
std::string ObjRecord(const std::string& body);

std::string LineObject(std::uint32_t counter, const TObjAnchor& a, const TObjLine& pen);
// fillColor/pattern only when the shape has a brush; cornerWord is the rounded-rectangle value (0: square).
std::string ShapeObject(std::uint32_t counter, TObjKind kind, const TObjAnchor& a, std::uint8_t white,
                        const std::uint8_t* fillColor, std::uint8_t pattern, const TObjLine& pen,
                        std::uint16_t cornerWord = 0);
std::string PolygonObject(std::uint32_t counter, const TObjAnchor& a, std::uint8_t white,
                          const std::uint8_t* fillColor, std::uint8_t pattern, const TObjLine& pen,
                          bool closed, std::uint16_t pointCount);
// Points relative to the bounding rectangle's left and top.
std::string CoordList(const std::vector<std::pair<std::int16_t, std::int16_t>>& points);
// A bitmap picture object; a name makes it a named picture.
std::string PictureObject(std::uint32_t counter, const TObjAnchor& a, bool metafile,
                          std::string_view name = {});
// The picture data record (at most 2068 data bytes) and continuation records for the rest.
std::string PictureData(std::uint16_t format, std::string_view data);
constexpr std::size_t kPictureChunk = 2068;
// 12-byte core header and the bottom-up 24-bit rows of a bitmap.
std::string BitmapPictureData(int width, int height, std::string_view bits);
// The 8-byte picture header (mapping mode 8 and the frame's extents in 0.01 mm) and a Windows
// metafile in that mapping mode that stretches the device-independent bitmap over its window.
std::string MetafilePictureData(int width, int height, int frameWidth, int frameHeight,
                                std::string_view dibInfo, std::string_view dibBits);

struct TTextBoxFields {
  std::uint8_t white = 0, fillColor = 0, pattern = 0;
  TObjLine pen;
  std::uint16_t fontNumber = 0;
  std::uint8_t hAlign = 0, vAlign = 0; // TgtHAlignment, TgtVAlignment
};
// The 70-byte object (text length at 44, run bytes at 48, font at 50, alignment at 56), the text,
// then two formatting runs (the text's font from 0, and the end mark).
std::string TextBoxObject(std::uint32_t counter, const TObjAnchor& a, const TTextBoxFields& f,
                          std::string_view text);

} // namespace qb::biff

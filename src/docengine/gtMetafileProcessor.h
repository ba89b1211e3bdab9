#pragma once
// Turns one enhanced metafile into page items of an engine: text, shapes, pictures, clip and path
// items and an end marker, in record order, with coordinates in the engine's pixel space.
#include "docengine/gtCstDocEng.h"

#include <memory>
#include <string>

namespace qb {

class TMetafile;

class TgtMetafileProcessor {
public:
  explicit TgtMetafileProcessor(TgtCustomDocumentEngine& engine);
  ~TgtMetafileProcessor();
  TgtMetafileProcessor(const TgtMetafileProcessor&) = delete;
  TgtMetafileProcessor& operator=(const TgtMetafileProcessor&) = delete;

  // Page mode: text output with update-CP follows the current position (on for page metafiles).
  void SetPageMode(bool on);
  // An extra scale after the mapping, for a metafile played into a rectangle of another size.
  void SetPlaybackScale(double sx, double sy);
  // Offsets in pixels are added to every produced coordinate. Returns the enumeration's problem,
  // "" when every record was sound; the records before a bad one are converted either way.
  std::string ProcessMetafile(const TMetafile& metafile, double xOffset, double yOffset);

private:
  struct State;
  std::unique_ptr<State> s_;
};

} // namespace qb

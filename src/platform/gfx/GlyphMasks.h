#pragma once
// Text drawn on pixel pages from glyph masks kept for the whole process. cairo keeps one glyph
// cache for every font of the process and composites glyphs under one lock of its own: page
// threads drawing at once take turns at every run, and two threads filling the cache with
// thousands of CJK glyphs lock each other for good. Each mask is made once, by cairo itself, so
// the pixels are the ones cairo draws; after that a run is composited like any other mask.
#include "platform/gfx/Fonts.h"

#include <cairo.h>

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace qb {

// Held around every use of cairo's glyph code (drawing glyphs, glyph paths, making masks).
std::mutex& GlyphDrawLock();

// True when the target of cr can take runs drawn from masks: an image surface in 32 or 24 bits
// with no device offset or scale, painted with OVER, clipped (if at all) to whole pixels.
bool CanDrawGlyphMasks(cairo_t* cr);

// Draws the glyphs (user-space positions, indexes of `face`) with cr's font face, font matrix,
// matrix, source and clip, as cairo_show_glyphs would on that target.
void ShowGlyphsFromMasks(cairo_t* cr, const TFontFace& face, std::span<const cairo_glyph_t> glyphs);

} // namespace qb

// The EMF reader and player on arbitrary bytes: enumeration, every typed view, and playback.
#include "platform/gfx/Emf.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  qb::EnumerateEmf(bytes, [](const qb::TEmfRecord& r) {
    (void)qb::ParseEmfHeader(r);
    (void)qb::ParseEmfPoly(r);
    (void)qb::ParseEmfPolyPoly(r);
    (void)qb::ParseEmfPolyDraw(r);
    (void)qb::ParseEmfFont(r);
    (void)qb::ParseEmfPen(r);
    (void)qb::ParseEmfBrush(r);
    (void)qb::ParseEmfText(r);
    (void)qb::ParseEmfBlt(r);
    (void)qb::ParseEmfRegion(r);
  });
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
  cairo_t* cr = cairo_create(s);
  qb::PlayEmf(bytes, cr, qb::TRectD{0, 0, 64, 64});
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return 0;
}

// cairo and fontconfig keep process-wide caches of fonts until exit; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcairo.so\nleak:libfontconfig.so\nleak:libfreetype.so\nleak:libpixman-1.so\n";
}

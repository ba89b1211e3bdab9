#include "platform/gfx/GlyphMasks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>

namespace qb {

std::mutex& GlyphDrawLock() {
  static std::mutex m;
  return m;
}

namespace {

// A glyph's coverage, placed relative to the pixel its origin rounds to.
struct TGlyphMask {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> alpha; // width bytes a row
};
using TGlyphMaskPtr = std::shared_ptr<const TGlyphMask>;

// The font matrix and the matrix's linear part decide the glyph's pixels; with the glyph index
// they name one mask of a face.
struct TMaskKey {
  std::array<double, 8> scale{};
  unsigned long glyph = 0;
  bool operator==(const TMaskKey&) const = default;
};
struct TMaskKeyHash {
  std::size_t operator()(const TMaskKey& k) const noexcept {
    std::size_t h = std::hash<unsigned long>{}(k.glyph);
    for (double d : k.scale)
      h = h * 1000003u ^ std::hash<double>{}(d);
    return h;
  }
};

// Masks stop being kept past this many bytes for the process; later ones are made for each use.
constexpr std::size_t kMaxKeptBytes = 128u << 20;
// A glyph larger than this is no text a page holds; cairo draws it itself.
constexpr long long kMaxMaskPixels = 1 << 22;

std::atomic<std::size_t>& keptBytes() {
  static std::atomic<std::size_t> n{0};
  return n;
}

// The masks of one face file, in shards so page threads rarely wait on each other.
class TFaceMasks {
public:
  TGlyphMaskPtr Find(const TMaskKey& k) {
    Shard& s = shard(k);
    std::lock_guard lock(s.mutex);
    auto it = s.masks.find(k);
    return it == s.masks.end() ? nullptr : it->second;
  }
  TGlyphMaskPtr Keep(const TMaskKey& k, TGlyphMaskPtr mask) {
    const std::size_t bytes = mask->alpha.size() + sizeof(TGlyphMask) + 64;
    if (keptBytes().fetch_add(bytes) + bytes > kMaxKeptBytes) {
      keptBytes().fetch_sub(bytes);
      return mask;
    }
    Shard& s = shard(k);
    std::lock_guard lock(s.mutex);
    auto [it, added] = s.masks.emplace(k, std::move(mask));
    if (!added)
      keptBytes().fetch_sub(bytes);
    return it->second;
  }

private:
  struct Shard {
    std::mutex mutex;
    std::unordered_map<TMaskKey, TGlyphMaskPtr, TMaskKeyHash> masks;
  };
  Shard& shard(const TMaskKey& k) { return shards_[(k.glyph * 2654435761u >> 8) % shards_.size()]; }
  std::array<Shard, 16> shards_;
};

// Every thread draws with a cairo face of its own for the same file (Fonts.cpp), and all of them
// draw the same pixels: the masks are kept per file and synthesis, for every thread.
TFaceMasks& masksOf(const TFontFace& face) {
  using Key = std::tuple<std::string, int, bool, bool>;
  // Run after run asks for the same face: the last answer is checked without the shared lock.
  thread_local const Key* lastKey = nullptr;
  thread_local TFaceMasks* last = nullptr;
  if (last && std::get<1>(*lastKey) == face.FaceIndex() && std::get<2>(*lastKey) == face.SyntheticBold() &&
      std::get<3>(*lastKey) == face.SyntheticItalic() && std::get<0>(*lastKey) == face.FileName())
    return *last;
  static std::mutex m;
  static std::map<Key, std::unique_ptr<TFaceMasks>> all; // lives as long as the process
  std::lock_guard lock(m);
  auto it =
      all.try_emplace(Key{face.FileName(), face.FaceIndex(), face.SyntheticBold(), face.SyntheticItalic()})
          .first;
  if (!it->second)
    it->second = std::make_unique<TFaceMasks>();
  lastKey = &it->first;
  last = it->second.get();
  return *last;
}

// The glyph drawn by cairo alone on a surface of its own, its origin on a whole pixel so it is
// placed as cairo places it on the page (at the rounded position). Caller holds GlyphDrawLock().
// Null when the glyph is too large to be worth a mask.
TGlyphMaskPtr makeMask(cairo_t* cr, const cairo_matrix_t& ctm, const cairo_matrix_t& fm,
                       unsigned long index) {
  cairo_glyph_t g{index, 0, 0};
  cairo_text_extents_t e{};
  cairo_scaled_font_glyph_extents(cairo_get_scaled_font(cr), &g, 1, &e);
  auto mask = std::make_shared<TGlyphMask>();
  if (!(e.width > 0) || !(e.height > 0))
    return mask;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool first = true;
  for (double cx : {e.x_bearing, e.x_bearing + e.width})
    for (double cy : {e.y_bearing, e.y_bearing + e.height}) {
      double dx = cx, dy = cy;
      cairo_matrix_transform_distance(&ctm, &dx, &dy);
      minX = first ? dx : std::min(minX, dx), maxX = first ? dx : std::max(maxX, dx);
      minY = first ? dy : std::min(minY, dy), maxY = first ? dy : std::max(maxY, dy);
      first = false;
    }
  if (!std::isfinite(minX + maxX + minY + maxY))
    return nullptr;
  // Antialiasing and hinting may reach a little past the glyph's box.
  constexpr int kMargin = 3;
  const double tx = kMargin - std::floor(minX), ty = kMargin - std::floor(minY);
  const long long w = static_cast<long long>(std::ceil(maxX + tx)) + kMargin;
  const long long h = static_cast<long long>(std::ceil(maxY + ty)) + kMargin;
  if (w <= 0 || h <= 0 || w * h > kMaxMaskPixels)
    return nullptr;

  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(w), static_cast<int>(h));
  cairo_t* c = cairo_create(s);
  cairo_matrix_t m = ctm;
  m.x0 = tx;
  m.y0 = ty;
  cairo_set_matrix(c, &m);
  cairo_set_font_face(c, cairo_get_font_face(cr));
  cairo_set_font_matrix(c, &fm);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_get_font_options(cr, options);
  cairo_set_font_options(c, options);
  cairo_font_options_destroy(options);
  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_show_glyphs(c, &g, 1);
  const bool ok = cairo_status(c) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(c);
  cairo_surface_flush(s);
  if (!ok || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }

  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  int x0 = static_cast<int>(w), y0 = static_cast<int>(h), x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (data[y * stride + x]) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 >= 0) {
    mask->left = x0 - static_cast<int>(tx);
    mask->top = y0 - static_cast<int>(ty);
    mask->width = x1 - x0 + 1;
    mask->height = y1 - y0 + 1;
    mask->alpha.resize(static_cast<std::size_t>(mask->width) * mask->height);
    for (int y = 0; y < mask->height; ++y)
      std::memcpy(&mask->alpha[static_cast<std::size_t>(y) * mask->width], data + (y0 + y) * stride + x0,
                  mask->width);
  }
  cairo_surface_destroy(s);
  return mask;
}

// Where cairo puts a glyph: its device position rounded half up.
int roundedPixel(double v) {
  return static_cast<int>(std::floor(v + 0.5));
}

} // namespace

bool CanDrawGlyphMasks(cairo_t* cr) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_get_operator(cr) != CAIRO_OPERATOR_OVER)
    return false;
  const cairo_format_t f = cairo_image_surface_get_format(target);
  if (f != CAIRO_FORMAT_ARGB32 && f != CAIRO_FORMAT_RGB24)
    return false;
  double ox = 0, oy = 0, sx = 1, sy = 1;
  cairo_surface_get_device_offset(target, &ox, &oy);
  cairo_surface_get_device_scale(target, &sx, &sy);
  if (ox != 0 || oy != 0 || sx != 1 || sy != 1)
    return false;
  // A clip cairo cannot hold as whole pixels weighs glyph edges its own way.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  const bool wholePixels = clip->status == CAIRO_STATUS_SUCCESS;
  cairo_rectangle_list_destroy(clip);
  cairo_restore(cr);
  return wholePixels;
}

void ShowGlyphsFromMasks(cairo_t* cr, const TFontFace& face, std::span<const cairo_glyph_t> glyphs) {
  if (glyphs.empty())
    return;
  cairo_matrix_t ctm, fm;
  cairo_get_matrix(cr, &ctm);
  cairo_get_font_matrix(cr, &fm);
  TMaskKey key;
  key.scale = {fm.xx, fm.yx, fm.xy, fm.yy, ctm.xx, ctm.yx, ctm.xy, ctm.yy};
  TFaceMasks& kept = masksOf(face);

  struct Placed {
    TGlyphMaskPtr mask;
    int x = 0, y = 0;
  };
  std::vector<Placed> placed;
  placed.reserve(glyphs.size());
  for (const cairo_glyph_t& g : glyphs) {
    key.glyph = g.index;
    TGlyphMaskPtr mask = kept.Find(key);
    if (!mask) {
      {
        std::lock_guard turn(GlyphDrawLock());
        mask = makeMask(cr, ctm, fm, g.index);
      }
      if (!mask) { // too large for a mask: cairo draws the run itself
        std::lock_guard turn(GlyphDrawLock());
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        return;
      }
      mask = kept.Keep(key, std::move(mask));
    }
    if (mask->width == 0)
      continue;
    const double dx = (ctm.xx * g.x + ctm.xy * g.y) + ctm.x0;
    const double dy = (ctm.yx * g.x + ctm.yy * g.y) + ctm.y0;
    if (!(std::fabs(dx) < 1e9 && std::fabs(dy) < 1e9))
      continue;
    placed.push_back({mask, roundedPixel(dx) + mask->left, roundedPixel(dy) + mask->top});
  }

  // The run's coverage, glyphs added where they overlap, within the target.
  cairo_surface_t* target = cairo_get_target(cr);
  const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  int bx0 = tw, by0 = th, bx1 = 0, by1 = 0;
  for (const Placed& p : placed) {
    bx0 = std::min(bx0, std::max(p.x, 0));
    by0 = std::min(by0, std::max(p.y, 0));
    bx1 = std::max(bx1, std::min(p.x + p.mask->width, tw));
    by1 = std::max(by1, std::min(p.y + p.mask->height, th));
  }
  if (bx0 >= bx1 || by0 >= by1)
    return;
  cairo_surface_t* run = cairo_image_surface_create(CAIRO_FORMAT_A8, bx1 - bx0, by1 - by0);
  if (cairo_surface_status(run) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(run);
    return;
  }
  cairo_surface_flush(run);
  unsigned char* data = cairo_image_surface_get_data(run);
  const int stride = cairo_image_surface_get_stride(run);
  for (const Placed& p : placed) {
    const TGlyphMask& m = *p.mask;
    const int x0 = std::max(p.x, bx0), x1 = std::min(p.x + m.width, bx1);
    const int y0 = std::max(p.y, by0), y1 = std::min(p.y + m.height, by1);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* src = &m.alpha[static_cast<std::size_t>(y - p.y) * m.width + (x0 - p.x)];
      unsigned char* dst = data + (y - by0) * stride + (x0 - bx0);
      for (int x = x0; x < x1; ++x, ++src, ++dst)
        *dst = static_cast<unsigned char>(std::min(255, *dst + *src));
    }
  }
  cairo_surface_mark_dirty(run);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_mask_surface(cr, run, bx0, by0);
  cairo_restore(cr);
  cairo_surface_destroy(run);
}

} // namespace qb

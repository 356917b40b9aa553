#include "quelk_x11/x11_overlay.hpp"

#include <poll.h>
#include <xcb/damage.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "quelk_core/thread.hpp"
#include "quelk_sys/overlay_geometry.hpp"
#include "x11_checked.hpp"
#include "x11_xlib.hpp"

namespace quelk::x11 {

namespace {

std::atomic<bool> g_overlay_running{false};

// The overlay's font speaks Latin-1; other characters show as '?'.
std::string latin1(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      out += cp < 0x100 ? static_cast<char>(cp) : '?';
      i += 2;
    } else {
      out += '?';
      i += (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    }
  }
  return out;
}

// 8-bit red, green and blue.
struct Rgb {
  std::uint32_t r = 0, g = 0, b = 0;
};

// How the server lays out a Z-format image of the screen's depth, and what its pixels mean. Where they
// are red, green and blue bits (TrueColor or DirectColor, at 8, 16, 24 or 32 bits a pixel) the picture
// is the screen darkened; where they are colour-map indices, or of a size the overlay does not write,
// it is a plain veil with the screen's own black and white.
struct PixelFormat {
  std::uint32_t bits = 0;  // a pixel's bits in an image; 0 where none is written
  std::uint32_t pad_bits = 32;
  bool msb_first = false;
  std::array<std::uint32_t, 3> masks{};  // red, green, blue; zero where pixels index a colour map
  std::uint32_t black = 0, white = 0;
  // The bits of a pixel that carry its value: the channels, or the colour map's index; the rest of an
  // image's pixel (the pad byte of 24 bits in 32) may hold anything.
  std::uint32_t value_bits = ~0u;
  // The pixels are the painter's own, alpha and premultiplied red, green and blue in 32 bits, for a
  // window that the compositing manager lays over the screen.
  bool alpha = false;

  bool drawn() const { return bits != 0; }
  bool has_channels() const { return masks[0] != 0 && masks[1] != 0 && masks[2] != 0; }
  std::size_t bytes() const { return bits / 8; }
  std::size_t stride(std::int32_t width) const {
    const std::size_t row = static_cast<std::size_t>(width) * bits;
    return (row + pad_bits - 1) / pad_bits * pad_bits / 8;
  }
  std::uint32_t read(const std::uint8_t* p) const {
    std::uint32_t v = 0;
    const std::size_t n = bytes();
    for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t{p[i]} << (msb_first ? 8 * (n - 1 - i) : 8 * i);
    return v;
  }
  void write(std::uint8_t* p, std::uint32_t v) const {
    const std::size_t n = bytes();
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (msb_first ? 8 * (n - 1 - i) : 8 * i));
  }
  Rgb rgb(std::uint32_t pixel) const {
    if (bytes_at_16_8_0()) return {(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF};
    return {channel_of(pixel, masks[0]), channel_of(pixel, masks[1]), channel_of(pixel, masks[2])};
  }
  // The pixel of a colour: its channels where the pixels have them, else the screen's white for a light
  // colour and its black for the rest.
  std::uint32_t pixel(Rgb c) const {
    if (bytes_at_16_8_0()) return (c.r << 16) | (c.g << 8) | c.b;
    if (!has_channels()) return c.r * 299 + c.g * 587 + c.b * 114 >= 128000 ? white : black;
    return pixel_of(c.r, masks[0]) | pixel_of(c.g, masks[1]) | pixel_of(c.b, masks[2]);
  }
  // The screens of depth 24 and 32, nearly all of them: no scaling of the channels needed.
  bool bytes_at_16_8_0() const { return masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF; }

 private:
  static std::uint32_t channel_of(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    const std::uint32_t top = mask >> std::countr_zero(mask);
    return ((pixel & mask) >> std::countr_zero(mask)) * 255 / top;
  }
  static std::uint32_t pixel_of(std::uint32_t value, std::uint32_t mask) {
    const std::uint32_t top = mask >> std::countr_zero(mask);
    return ((value * top + 127) / 255) << std::countr_zero(mask) & mask;
  }
};

// Masks with each channel's bits side by side, none shared, as a TrueColor visual has them.
bool usable_masks(const std::array<std::uint32_t, 3>& masks) {
  for (std::uint32_t m : masks) {
    if (m == 0 || std::popcount(m >> std::countr_zero(m)) != std::popcount(m)) return false;
  }
  return (masks[0] & masks[1]) == 0 && (masks[0] & masks[2]) == 0 && (masks[1] & masks[2]) == 0;
}

// The bits a pixel and a row's padding of the images of a depth, where its pixels are of a size that the
// overlay writes; none set where they are not.
void set_image_layout(PixelFormat& f, const xcb_setup_t* setup, std::uint8_t depth) {
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth != depth) continue;
    const std::uint32_t bits = it.data->bits_per_pixel;
    if ((bits == 8 || bits == 16 || bits == 24 || bits == 32) && it.data->scanline_pad >= 8) {
      f.bits = bits;
      f.pad_bits = it.data->scanline_pad;
    }
  }
}

// One of the screen's visuals by its id.
const xcb_visualtype_t* visual_of(const xcb_screen_t& screen, xcb_visualid_t id) {
  for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == id) return v.data;
    }
  }
  return nullptr;
}

PixelFormat format_of(const xcb_setup_t* setup, const xcb_screen_t& screen) {
  PixelFormat f;
  f.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  f.black = screen.black_pixel;
  f.white = screen.white_pixel;
  set_image_layout(f, setup, screen.root_depth);
  if (const xcb_visualtype_t* v = visual_of(screen, screen.root_visual)) {
    const std::array<std::uint32_t, 3> masks{v->red_mask, v->green_mask, v->blue_mask};
    const bool channels = v->_class == XCB_VISUAL_CLASS_TRUE_COLOR || v->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
    if (channels && usable_masks(masks)) f.masks = masks;
  }
  f.value_bits = f.has_channels()               ? f.masks[0] | f.masks[1] | f.masks[2]
                 : screen.root_depth < 32 ? (std::uint32_t{1} << screen.root_depth) - 1
                                          : ~0u;
  return f;
}

// A Z-format image of a drawable's top left, as the server sent it.
class Image {
 public:
  // None when the server refused it (noted in `errors`) or its pixels are not of the format given.
  static std::optional<Image> read(xcb_connection_t* c, xcb_drawable_t from, std::int32_t width,
                                   std::int32_t height, const PixelFormat& format, FirstError& errors) {
    if (!format.drawn()) return std::nullopt;
    Image image;
    const auto w = static_cast<std::uint16_t>(width), h = static_cast<std::uint16_t>(height);
    image.reply_ =
        errors.reply(xcb_get_image_reply, c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, from, 0, 0, w, h, ~0u));
    if (!image.reply_) return std::nullopt;
    image.format_ = &format;
    image.stride_ = format.stride(width);
    if (static_cast<std::size_t>(xcb_get_image_data_length(image.reply_.get())) < image.stride_ * height) {
      return std::nullopt;
    }
    image.data_ = xcb_get_image_data(image.reply_.get());
    return image;
  }
  std::uint32_t pixel(std::int32_t x, std::int32_t y) const {
    return format_->read(data_ + static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x) * format_->bytes());
  }

 private:
  Image() = default;
  Reply<xcb_get_image_reply_t> reply_;
  const std::uint8_t* data_ = nullptr;
  std::size_t stride_ = 0;
  const PixelFormat* format_ = nullptr;
};

// The X error codes of a request about a window or drawable that does not exist.
constexpr std::uint8_t kBadWindow = XCB_WINDOW, kBadDrawable = XCB_DRAWABLE;

// The core font of the texts and the height of its lines.
struct TextFont {
  xcb_font_t id = XCB_NONE;
  std::int32_t ascent = 0, descent = 0;
};

std::optional<TextFont> open_text_font(xcb_connection_t* c) {
  for (std::string_view name : {"-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso8859-1", "fixed"}) {
    TextFont font{xcb_generate_id(c)};
    FirstError errors;
    if (errors.check(c, xcb_open_font_checked(c, font.id, static_cast<std::uint16_t>(name.size()), name.data())) != 0) {
      continue;
    }
    if (auto info = errors.reply(xcb_query_font_reply, c, xcb_query_font(c, font.id))) {
      font.ascent = info->font_ascent;
      font.descent = info->font_descent;
      return font;
    }
    xcb_close_font(c, font.id);
  }
  return std::nullopt;
}

// The crosshair of the core cursor font; none (the parent's cursor) when the server lacks that font.
xcb_cursor_t crosshair_cursor(xcb_connection_t* c) {
  constexpr std::uint16_t kCrosshair = 34;
  const xcb_font_t font = xcb_generate_id(c);
  const xcb_cursor_t cursor = xcb_generate_id(c);
  const auto opened = xcb_open_font_checked(c, font, 6, "cursor");
  const auto made = xcb_create_glyph_cursor_checked(c, cursor, font, font, kCrosshair, kCrosshair + 1, 0, 0, 0,
                                                    0xFFFF, 0xFFFF, 0xFFFF);
  FirstError errors;
  if (errors.check(c, opened) == 0) xcb_close_font(c, font);
  return errors.check(c, made) == 0 ? cursor : XCB_NONE;
}

// A text of Latin-1 bytes as the items of a PolyText8 request: at most 254 bytes an item.
std::vector<std::uint8_t> text_items(const std::string& s) {
  std::vector<std::uint8_t> items;
  for (std::size_t at = 0; at < s.size(); at += 254) {
    const std::size_t n = std::min<std::size_t>(254, s.size() - at);
    items.push_back(static_cast<std::uint8_t>(n));
    items.push_back(0);
    const auto first = s.begin() + static_cast<std::ptrdiff_t>(at);
    items.insert(items.end(), first, first + static_cast<std::ptrdiff_t>(n));
  }
  return items;
}

class XCanvas final : public OverlayCanvas {
 public:
  XCanvas(xcb_connection_t* c, const xcb_screen_t& screen, const PixelFormat& format, std::optional<TextFont> font,
          std::vector<Rect> monitors, OverlayPixels picture)
      : c_(c), screen_(screen), format_(format), font_(font), monitors_(std::move(monitors)), picture_(picture) {}

  std::optional<TextSize> measure_text(std::string_view text) override {
    if (!font_) return std::nullopt;
    const auto width = text_width(latin1(text));
    if (!width) return std::nullopt;
    return TextSize{*width, font_->ascent + font_->descent};
  }
  // The text goes white on black into a pixmap of the box's size, which is read back: its lit pixels
  // are the text's.
  void draw_text(std::string_view text, const Edges& box) override {
    if (!font_ || box.width() <= 0 || box.height() <= 0) return;
    const std::string s = latin1(text);
    const auto w = static_cast<std::uint16_t>(std::min(box.width(), 0xFFFF));
    const auto h = static_cast<std::uint16_t>(std::min(box.height(), 0xFFFF));
    const xcb_pixmap_t pm = xcb_generate_id(c_);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    const auto made_pixmap = xcb_create_pixmap_checked(c_, screen_.root_depth, pm, screen_.root, w, h);
    const std::uint32_t background[] = {screen_.black_pixel};
    const auto made_gc = xcb_create_gc_checked(c_, gc, pm, XCB_GC_FOREGROUND, background);
    const xcb_rectangle_t all{0, 0, w, h};
    const auto filled = xcb_poly_fill_rectangle_checked(c_, pm, gc, 1, &all);
    const std::uint32_t ink[] = {screen_.white_pixel, font_->id};
    const auto inked = xcb_change_gc_checked(c_, gc, XCB_GC_FOREGROUND | XCB_GC_FONT, ink);
    const std::int32_t x = (box.width() - text_width(s).value_or(0)) / 2;
    const std::int32_t y = (box.height() - (font_->ascent + font_->descent)) / 2 + font_->ascent;
    const std::vector<std::uint8_t> items = text_items(s);
    const auto written = xcb_poly_text_8_checked(c_, pm, gc, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                                 static_cast<std::uint32_t>(items.size()), items.data());
    FirstError errors;
    const auto image = Image::read(c_, pm, w, h, format_, errors);
    // All answered by the image's reply: no further round trip.
    const bool have_pixmap = errors.check(c_, made_pixmap) == 0;
    const bool have_gc = errors.check(c_, made_gc) == 0;
    errors.check(c_, filled);
    errors.check(c_, inked);
    errors.check(c_, written);
    if (have_gc) xcb_free_gc(c_, gc);
    if (have_pixmap) xcb_free_pixmap(c_, pm);
    if (!image || errors.code() != 0) return;
    for (int py = 0; py < h; ++py) {
      for (int px = 0; px < w; ++px) {
        if ((image->pixel(px, py) & format_.value_bits) == (screen_.black_pixel & format_.value_bits)) continue;
        std::int64_t tx = std::int64_t{box.left} + px, ty = std::int64_t{box.top} + py;
        if (tx < 0 || ty < 0 || tx >= picture_.width || ty >= picture_.height) continue;
        picture_.pixels[ty * picture_.width + tx] = kOverlayCrosshair;
      }
    }
  }
  std::optional<Rect> monitor_near(Point screen) override {
    std::optional<Rect> best;
    std::int64_t best_distance = 0;
    for (const Rect& r : monitors_) {
      std::int64_t dx = screen.x < r.x ? std::int64_t{r.x} - screen.x
                        : screen.x >= std::int64_t{r.x} + r.width ? std::int64_t{screen.x} - r.x - r.width + 1 : 0;
      std::int64_t dy = screen.y < r.y ? std::int64_t{r.y} - screen.y
                        : screen.y >= std::int64_t{r.y} + r.height ? std::int64_t{screen.y} - r.y - r.height + 1 : 0;
      std::int64_t distance = dx * dx + dy * dy;
      if (!best || distance < best_distance) {
        best = r;
        best_distance = distance;
      }
    }
    return best;
  }

 private:
  std::optional<std::int32_t> text_width(const std::string& s) {
    std::vector<xcb_char2b_t> chars(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) chars[i] = {0, static_cast<std::uint8_t>(s[i])};
    FirstError errors;
    const auto extents = errors.reply(
        xcb_query_text_extents_reply, c_,
        xcb_query_text_extents(c_, font_->id, static_cast<std::uint32_t>(chars.size()), chars.data()));
    if (!extents) return std::nullopt;
    return extents->overall_width;
  }

  xcb_connection_t* c_;
  const xcb_screen_t& screen_;
  const PixelFormat& format_;
  std::optional<TextFont> font_;
  std::vector<Rect> monitors_;
  OverlayPixels picture_;
};

// Shows the picture: each pixel of it (premultiplied) laid over the screenshot, or over black where
// there is none; in a window of pixels with alpha, which the compositing manager lays over the live
// screen, the picture's own pixels. They go into the window's background pixmap, which the server shows
// the moment the window is mapped, so that no input can come while the window shows anything else; each
// change is copied from there into the window. Without that pixmap (the server had no room for it) they
// go to the window itself, at each exposure. Sent unchecked: a window that is gone says so among the
// events.
class Frame {
 public:
  Frame(xcb_connection_t* c, xcb_window_t w, xcb_pixmap_t background, xcb_gcontext_t gc, std::uint8_t depth,
        const PixelFormat& format, const Image* shot, const std::vector<std::uint32_t>& picture, int width,
        int height)
      : c_(c), w_(w), background_(background), gc_(gc), depth_(depth), format_(format), shot_(shot),
        picture_(picture), width_(width), height_(height),
        // The bytes of pixels one request carries: its largest length less PutImage's own 24 bytes and
        // the length word that BIG-REQUESTS adds to a request past the core limit.
        max_bytes_(static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 28) {}

  // The whole picture into the background, before the window shows it.
  void fill_background() {
    Edges all{0, 0, width_, height_};
    if (background_ != XCB_NONE && clip(all)) put(all);
  }
  // Shows a rectangle of the picture that changed.
  void show(Edges r) {
    if (!clip(r)) return;
    put(r);
    copy(r);
  }
  // What an exposure of the window asks for: the background shows the picture already, where there is
  // one; the copy also serves a server that keeps the background pixmap as it was when it was set.
  void expose(Edges r) {
    if (!clip(r)) return;
    if (background_ == XCB_NONE) put(r);
    copy(r);
  }

 private:
  bool clip(Edges& r) const {
    if (!format_.drawn()) return false;  // the window's black background stands for the veil
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width_);
    r.bottom = std::min(r.bottom, height_);
    return r.width() > 0 && r.height() > 0;
  }
  void copy(const Edges& r) {
    if (background_ == XCB_NONE) return;
    xcb_copy_area(c_, background_, w_, gc_, static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                  static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                  static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height()));
  }
  // Writes a rectangle of the picture into the background, or into the window where there is none.
  void put(const Edges& r) {
    const xcb_drawable_t to = background_ != XCB_NONE ? background_ : w_;
    // A request of the whole screen is larger than a server takes: the rectangle goes in bands of
    // whole rows, or pieces of a row where even one is too long (a pixel spare for a row's padding).
    const std::size_t bytes = format_.bytes();
    const std::int32_t columns = static_cast<std::int32_t>(std::min<std::size_t>(
        static_cast<std::size_t>(r.width()), std::max<std::size_t>(1, max_bytes_ / bytes - 1)));
    const std::size_t stride = format_.stride(columns);
    const std::int32_t rows = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(r.height()), std::max<std::size_t>(1, max_bytes_ / stride)));
    band_.resize(stride * static_cast<std::size_t>(rows));
    for (std::int32_t top = r.top; top < r.bottom; top += rows) {
      const std::int32_t band_rows = std::min(rows, r.bottom - top);
      for (std::int32_t left = r.left; left < r.right; left += columns) {
        const std::int32_t band_columns = std::min(columns, r.right - left);
        const std::size_t band_stride = format_.stride(band_columns);
        for (std::int32_t y = 0; y < band_rows; ++y) {
          for (std::int32_t x = 0; x < band_columns; ++x) {
            format_.write(band_.data() + static_cast<std::size_t>(y) * band_stride + static_cast<std::size_t>(x) * bytes,
                          blend(left + x, top + y));
          }
        }
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, to, gc_, static_cast<std::uint16_t>(band_columns),
                      static_cast<std::uint16_t>(band_rows), static_cast<std::int16_t>(left),
                      static_cast<std::int16_t>(top), 0, depth_,
                      static_cast<std::uint32_t>(band_stride * static_cast<std::size_t>(band_rows)), band_.data());
      }
    }
  }

  std::uint32_t blend(std::int32_t x, std::int32_t y) const {
    const std::uint32_t src = picture_[static_cast<std::size_t>(y) * width_ + x];
    if (format_.alpha) return src;  // the compositing manager lays it over the screen
    const Rgb base = shot_ ? format_.rgb(shot_->pixel(x, y)) : Rgb{};
    const std::uint32_t a = src >> 24;
    auto channel = [&](int shift, std::uint32_t b) {
      return std::min<std::uint32_t>(255, ((src >> shift) & 0xFF) + b * (255 - a) / 255);
    };
    return format_.pixel({channel(16, base.r), channel(8, base.g), channel(0, base.b)});
  }

  xcb_connection_t* c_;
  xcb_window_t w_;
  xcb_pixmap_t background_;
  xcb_gcontext_t gc_;
  std::uint8_t depth_;
  const PixelFormat& format_;
  const Image* shot_;
  const std::vector<std::uint32_t>& picture_;
  int width_, height_;
  std::size_t max_bytes_;
  std::vector<std::uint8_t> band_;
};

// Gone: another client unmapped or destroyed the window, which ends the pick as a cancel.
enum class Grab : std::uint8_t { Held, Taken, Gone, Failed };

constexpr std::uint16_t kPointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;

Grab grab_all(xcb_connection_t* c, xcb_window_t w) {
  // The window was just mapped and may need a moment until it is viewable; another program's grab (an
  // open menu) may end within the second.
  std::uint8_t status = XCB_GRAB_STATUS_SUCCESS;
  for (int i = 0; i < 100; ++i) {
    FirstError errors;
    const auto pointer = errors.reply(xcb_grab_pointer_reply, c,
                                      xcb_grab_pointer(c, 0, w, kPointerEvents, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME));
    if (pointer) status = pointer->status;
    if (pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS) {
      const auto keyboard = errors.reply(
          xcb_grab_keyboard_reply, c,
          xcb_grab_keyboard(c, 0, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      if (keyboard) status = keyboard->status;
      if (keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS) return Grab::Held;
      xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    }
    if (errors.code() == kBadWindow) return Grab::Gone;
    if (errors.code() != 0 || !pointer) return Grab::Failed;  // the connection is gone
    if (status == XCB_GRAB_STATUS_NOT_VIEWABLE) {
      const auto a = errors.reply(xcb_get_window_attributes_reply, c, xcb_get_window_attributes(c, w));
      if (!a || a->map_state == XCB_MAP_STATE_UNMAPPED) return Grab::Gone;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN ? Grab::Taken : Grab::Failed;
}

// Takes the mouse and the keyboard on the root at once, a single try: what the user does before the
// overlay shows then reaches no program. Another program's grab is waited out later, by `grab_all`.
void hold_input_early(xcb_connection_t* c, xcb_window_t root) {
  const auto pointer = xcb_grab_pointer(c, 0, root, kPointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                        XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  const auto keyboard =
      xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  FirstError errors;
  (void)errors.reply(xcb_grab_pointer_reply, c, pointer);
  (void)errors.reply(xcb_grab_keyboard_reply, c, keyboard);
}

// The keycodes whose first keysym is Escape, as the keyboard is laid out when the pick starts.
std::array<bool, 256> escape_keys(xcb_connection_t* c) {
  std::array<bool, 256> escape{};
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  FirstError errors;
  const auto map = errors.reply(xcb_get_keyboard_mapping_reply, c,
                                xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)));
  if (!map || map->keysyms_per_keycode == 0) return escape;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  const int per = map->keysyms_per_keycode;
  const int held = xcb_get_keyboard_mapping_keysyms_length(map.get());
  for (int k = 0; k < count && k * per < held; ++k) {
    if (syms[k * per] == XK_Escape) escape[static_cast<std::size_t>(setup->min_keycode + k)] = true;
  }
  return escape;
}

const xcb_screen_t* screen_of(xcb_connection_t* c, int number) {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < number && it.rem > 0; ++i) xcb_screen_next(&it);
  return it.rem > 0 ? it.data : nullptr;
}

// What one pick holds on the server, given back as it ends. Each request is checked and its error read
// here: a window that another client has unmapped or destroyed already costs an error nobody else sees.
struct Held {
  xcb_connection_t* c;
  xcb_window_t window = XCB_NONE;
  xcb_cursor_t cursor = XCB_NONE;
  xcb_gcontext_t gc = XCB_NONE;
  xcb_font_t font = XCB_NONE;
  xcb_pixmap_t background = XCB_NONE;
  xcb_colormap_t colours = XCB_NONE;
  ~Held() {
    std::vector<xcb_void_cookie_t> sent{xcb_ungrab_keyboard_checked(c, XCB_CURRENT_TIME),
                                        xcb_ungrab_pointer_checked(c, XCB_CURRENT_TIME)};
    if (window != XCB_NONE) sent.push_back(xcb_destroy_window_checked(c, window));
    if (background != XCB_NONE) sent.push_back(xcb_free_pixmap_checked(c, background));
    if (colours != XCB_NONE) sent.push_back(xcb_free_colormap_checked(c, colours));
    if (gc != XCB_NONE) sent.push_back(xcb_free_gc_checked(c, gc));
    if (cursor != XCB_NONE) sent.push_back(xcb_free_cursor_checked(c, cursor));
    if (font != XCB_NONE) sent.push_back(xcb_close_font_checked(c, font));
    FirstError errors;
    for (const auto& cookie : sent) errors.check(c, cookie);
  }
};

// The overlay's own connection, XCB alone: the loss of it (another client kills it) ends the pick and
// nothing else, as no process-wide handler of Xlib's ever hears of it.
class OwnConnection {
 public:
  // `patient`: a display that refuses it for the moment (too many clients connecting) is tried again.
  static std::optional<OwnConnection> open(bool patient) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::nullopt;
    errno = 0;
    for (int attempt = 0;; ++attempt) {
      int screen = 0;
      xcb_connection_t* c = xcb_connect(name, &screen);
      if (xcb_connection_has_error(c) == 0) return OwnConnection(c, screen);
      const int refused = errno;
      xcb_disconnect(c);
      errno = refused;
      if (!patient || !retry_refused_connection(attempt)) return std::nullopt;
    }
  }
  OwnConnection(OwnConnection&& other) noexcept
      : c_(std::exchange(other.c_, nullptr)), screen_(other.screen_) {}
  OwnConnection& operator=(OwnConnection&&) = delete;
  ~OwnConnection() {
    if (c_) xcb_disconnect(c_);
  }
  xcb_connection_t* get() const { return c_; }
  int screen() const { return screen_; }

 private:
  OwnConnection(xcb_connection_t* c, int screen) : c_(c), screen_(screen) {}
  xcb_connection_t* c_;
  int screen_;
};

using Clock = std::chrono::steady_clock;

// The next event or error, waiting on the connection's descriptor until the deadline; none then, or
// when the connection broke.
Reply<xcb_generic_event_t> next_event_until(xcb_connection_t* c, Clock::time_point deadline) {
  for (;;) {
    if (Reply<xcb_generic_event_t> ev{xcb_poll_for_event(c)}) return ev;
    if (xcb_connection_has_error(c) != 0) return nullptr;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    (void)poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
  }
}

// The area a window takes on the screen, its border included.
Rect outer_of(const xcb_get_geometry_reply_t& g) {
  return Rect{g.x, g.y, g.width + 2 * g.border_width, g.height + 2 * g.border_width};
}

// The top-level window (a child of the root: the window manager's frame, or the window itself) that
// holds `window`, with the area it takes on the screen; none when the window, or a window between it and
// the root, is gone (a window manager that takes its frame down destroys it).
std::optional<std::pair<xcb_window_t, Rect>> top_level_of(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
  FirstError errors;
  for (int depth = 0; depth < 64; ++depth) {
    const auto tree = errors.reply(xcb_query_tree_reply, c, xcb_query_tree(c, window));
    if (!tree) return std::nullopt;
    if (tree->parent == root) break;
    window = tree->parent;
  }
  const auto g = errors.reply(xcb_get_geometry_reply, c, xcb_get_geometry(c, window));
  if (!g) return std::nullopt;
  return std::pair{window, outer_of(*g)};
}

// Whether a compositing manager runs on the screen: it owns the screen's _NET_WM_CM_S selection.
bool composited(xcb_connection_t* c, int screen_number) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen_number);
  FirstError errors;
  const auto atom = errors.reply(xcb_intern_atom_reply, c,
                                 xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data()));
  if (!atom || atom->atom == XCB_NONE) return false;
  const auto owner = errors.reply(xcb_get_selection_owner_reply, c, xcb_get_selection_owner(c, atom->atom));
  return owner && owner->owner != XCB_NONE;
}

// Where two rectangles meet; empty (right at or before left, or bottom at or before top) where they do not.
Edges overlap(const Edges& a, const Edges& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The windows that show in an area as the watch begins, with the program that made each (the client
// part of its id): what an exposure of theirs is and whose drawing is whose. Asked a level of the tree
// at a time, so that a deep tree costs a few round trips.
class WindowsBelow {
 public:
  struct Shown {
    xcb_window_t id = XCB_NONE;
    std::int32_t x = 0, y = 0;  // the top left of its inside on the screen
    Edges inside;               // where it can draw: its inside, clipped to its parent's
    std::uint32_t program = 0;  // an index among the programs met
    std::vector<std::size_t> children;  // bottom to top
  };
  // Past this many windows the rest count as parts of their parents.
  static constexpr std::size_t kMostWindows = 4096;

  static WindowsBelow in(xcb_connection_t* c, xcb_window_t root, const Edges& area) {
    WindowsBelow below;
    const std::uint32_t id_mask = xcb_get_setup(c)->resource_id_mask;
    // The windows whose children come next, by index; the root is none.
    std::vector<std::pair<xcb_window_t, std::optional<std::size_t>>> parents{{root, std::nullopt}};
    for (int depth = 0; depth < 64 && !parents.empty(); ++depth) {
      std::vector<xcb_query_tree_cookie_t> trees;
      trees.reserve(parents.size());
      for (const auto& parent : parents) trees.push_back(xcb_query_tree(c, parent.first));
      struct Asked {
        xcb_window_t id;
        std::optional<std::size_t> parent;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
      };
      std::vector<Asked> asked;
      for (std::size_t i = 0; i < parents.size(); ++i) {
        FirstError gone;  // a window may go while it is asked about
        const auto tree = gone.reply(xcb_query_tree_reply, c, trees[i]);
        if (!tree) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int k = 0; k < xcb_query_tree_children_length(tree.get()); ++k) {
          asked.push_back({children[k], parents[i].second, xcb_get_window_attributes(c, children[k]),
                           xcb_get_geometry(c, children[k])});
        }
      }
      parents.clear();
      for (const Asked& a : asked) {
        FirstError gone;
        const auto attributes = gone.reply(xcb_get_window_attributes_reply, c, a.attributes);
        const auto g = gone.reply(xcb_get_geometry_reply, c, a.geometry);
        if (!attributes || !g || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
          continue;
        }
        if (!a.parent) {
          const Rect r = outer_of(*g);
          below.top_levels_.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
        }
        if (below.windows_.size() >= kMostWindows) continue;
        // A window's place is relative to its parent's inside; the root's is the screen.
        const Shown* parent = a.parent ? &below.windows_[*a.parent] : nullptr;
        const std::int32_t x = saturating_add(parent ? parent->x : 0, g->x + g->border_width);
        const std::int32_t y = saturating_add(parent ? parent->y : 0, g->y + g->border_width);
        Edges inside{x, y, saturating_add(x, g->width), saturating_add(y, g->height)};
        if (parent) inside = overlap(inside, parent->inside);
        const Edges shown = overlap(inside, area);
        if (shown.left >= shown.right || shown.top >= shown.bottom) continue;
        const std::size_t index = below.windows_.size();
        below.windows_.push_back({a.id, x, y, inside, below.program_of(a.id & ~id_mask), {}});
        (a.parent ? below.windows_[*a.parent].children : below.tops_).push_back(index);
        parents.emplace_back(a.id, index);
      }
    }
    return below;
  }

  const std::vector<Shown>& windows() const { return windows_; }
  // The outer rectangles of the root's children on the screen, wherever they lie.
  const std::vector<Edges>& top_levels() const { return top_levels_; }
  const Shown* find(xcb_window_t id) const {
    const auto it = std::find_if(windows_.begin(), windows_.end(), [id](const Shown& w) { return w.id == id; });
    return it == windows_.end() ? nullptr : &*it;
  }
  // The program of the window that shows at a point (the topmost, innermost); none where the root shows.
  std::optional<std::uint32_t> program_at(std::int32_t x, std::int32_t y) const {
    std::optional<std::uint32_t> program;
    const std::vector<std::size_t>* level = &tops_;
    for (bool deeper = true; deeper;) {
      deeper = false;
      for (auto it = level->rbegin(); it != level->rend(); ++it) {
        const Shown& w = windows_[*it];
        if (x >= w.inside.left && x < w.inside.right && y >= w.inside.top && y < w.inside.bottom) {
          program = w.program;
          level = &w.children;
          deeper = true;
          break;
        }
      }
    }
    return program;
  }
  std::size_t programs() const { return programs_.size(); }

 private:
  std::uint32_t program_of(std::uint32_t client) {
    const auto it = std::find(programs_.begin(), programs_.end(), client);
    if (it != programs_.end()) return static_cast<std::uint32_t>(it - programs_.begin());
    programs_.push_back(client);
    return static_cast<std::uint32_t>(programs_.size() - 1);
  }

  std::vector<Shown> windows_;
  std::vector<std::size_t> tops_;
  std::vector<Edges> top_levels_;
  std::vector<std::uint32_t> programs_;  // the client parts of the ids
};

// Which pixels of an area show what the windows there draw now. A pixel is drawn once drawing reached
// it; one that the server filled with a window's background at an exposure is taken as drawn once the
// window's program has drawn anywhere after it: a terminal or an Xt program leaves its empty parts to
// that fill and draws only its text, and a slow one draws over it later.
class Redrawn {
 public:
  Redrawn(Edges area, std::size_t programs)
      : area_(area), left_(static_cast<std::size_t>(std::max(area.width(), 0)) * std::max(area.height(), 0)),
        state_(left_, kUndrawn), waiting_(programs, 0) {}
  // Notes drawing in a rectangle by a program (none where it is the server's, or nobody's known); whether
  // it touched the area.
  bool note(Edges r, std::optional<std::uint32_t> program) {
    bool changed = false;
    if (program && *program < waiting_.size() && waiting_[*program] > 0) {
      const std::uint16_t filled = filled_by(*program);
      for (std::uint16_t& s : state_) s = s == filled ? kDrawn : s;
      left_ -= waiting_[*program];
      waiting_[*program] = 0;
      changed = true;
    }
    const auto in = within(r);
    if (!in) return changed;
    each(*in, [this](std::uint16_t& s) { set(s, kDrawn); });
    return true;
  }
  // Notes an exposure of a window's rectangle: it has to be drawn again, by anyone where the server left
  // the old pixels, and by the window's program where it filled the window's background (`filled`).
  bool exposed(Edges r, std::uint32_t program, bool filled) {
    const auto in = within(r);
    if (!in) return false;
    const std::uint16_t to = filled && program < waiting_.size() ? filled_by(program) : kUndrawn;
    each(*in, [this, to](std::uint16_t& s) { set(s, to); });
    return true;
  }
  // Notes as drawn every pixel outside the windows given: there only the root shows, whose background the
  // server fills itself and nobody draws again.
  void note_outside(const std::vector<Edges>& windows) {
    std::vector<std::uint8_t> inside(state_.size(), 0);
    for (const Edges& r : windows) {
      const auto in = within(r);
      if (!in) continue;
      for (std::int32_t y = in->top; y < in->bottom; ++y) {
        std::uint8_t* row = inside.data() + static_cast<std::size_t>(y - area_.top) * area_.width();
        std::fill(row + (in->left - area_.left), row + (in->right - area_.left), std::uint8_t{1});
      }
    }
    for (std::size_t i = 0; i < state_.size(); ++i) {
      if (inside[i] == 0) set(state_[i], kDrawn);
    }
  }
  bool whole() const { return left_ == 0; }

 private:
  static constexpr std::uint16_t kDrawn = 0, kUndrawn = 1;
  static std::uint16_t filled_by(std::uint32_t program) { return static_cast<std::uint16_t>(program + 2); }
  void set(std::uint16_t& s, std::uint16_t to) {
    if (s == to) return;
    if (s == kDrawn) ++left_;
    if (s >= 2) --waiting_[s - 2u];
    if (to == kDrawn) --left_;
    if (to >= 2) ++waiting_[to - 2u];
    s = to;
  }
  template <typename F>
  void each(const Edges& in, F f) {
    for (std::int32_t y = in.top; y < in.bottom; ++y) {
      std::uint16_t* row = state_.data() + static_cast<std::size_t>(y - area_.top) * area_.width();
      for (std::int32_t x = in.left; x < in.right; ++x) f(row[x - area_.left]);
    }
  }
  // The part of a rectangle inside the area; none where they do not meet.
  std::optional<Edges> within(const Edges& r) const {
    const Edges in = overlap(r, area_);
    if (in.left >= in.right || in.top >= in.bottom) return std::nullopt;
    return in;
  }
  Edges area_;
  std::size_t left_;                   // pixels not drawn
  std::vector<std::uint16_t> state_;   // drawn, undrawn, or filled and waiting for a program's drawing
  std::vector<std::size_t> waiting_;   // a program's filled pixels that wait for its drawing
};

// When the windows below count as drawn again: each pixel of the area drawn, and then either a short
// stillness or, where something below keeps moving (a video, a scrolling terminal), a little longer
// than a frame or two of it; never past the bound. An exposure after that starts it over.
class RepaintWatch {
 public:
  static constexpr auto kStill = std::chrono::milliseconds(30);
  static constexpr auto kAfterWhole = std::chrono::milliseconds(100);

  RepaintWatch(Edges area, std::size_t programs) : redrawn_(area, programs) {}
  void note_outside(const std::vector<Edges>& windows, Clock::time_point now) {
    redrawn_.note_outside(windows);
    note_time(now);
  }
  void note(Edges r, std::optional<std::uint32_t> program, Clock::time_point now) {
    if (redrawn_.note(r, program)) note_time(now);
  }
  void exposed(Edges r, std::uint32_t program, bool filled, Clock::time_point now) {
    if (redrawn_.exposed(r, program, filled)) note_time(now);
  }
  // Whether the wait may end now; `due` gets the instant at which it will, without further drawing.
  bool done(Clock::time_point now, Clock::time_point& due) const {
    if (!whole_since_) return false;
    due = std::min(last_change_ + kStill, *whole_since_ + kAfterWhole);
    return now >= due;
  }

 private:
  void note_time(Clock::time_point now) {
    last_change_ = now;
    if (!redrawn_.whole()) {
      whole_since_.reset();
    } else if (!whole_since_) {
      whole_since_ = now;
    }
  }
  Redrawn redrawn_;
  Clock::time_point last_change_{};
  std::optional<Clock::time_point> whole_since_;
};

// The rectangle of a damage event, when the event is one.
std::optional<Edges> damage_of(const xcb_generic_event_t& ev, const xcb_query_extension_reply_t* ext) {
  if (!ext || (ev.response_type & 0x7F) != ext->first_event + XCB_DAMAGE_NOTIFY) return std::nullopt;
  const auto& e = reinterpret_cast<const xcb_damage_notify_event_t&>(ev);
  return Edges{e.area.x, e.area.y, e.area.x + e.area.width, e.area.y + e.area.height};
}

bool meets(const Edges& a, const Edges& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Waits until the server reports drawing that meets `where`, numbered from `from` on (events carry the
// number of this connection's last request carried out); false at the deadline or when the connection
// broke.
bool drawn_at(xcb_connection_t* c, const xcb_query_extension_reply_t* ext, const Edges& where,
              Clock::time_point deadline, std::uint32_t from = 0) {
  for (;;) {
    const auto ev = next_event_until(c, deadline);
    if (!ev) return false;
    if (ev->full_sequence < from) continue;
    if (const auto r = damage_of(*ev, ext); r && meets(*r, where)) return true;
  }
}

// The screen's visual of 32-bit pixels with alpha, where it has one.
std::optional<xcb_visualid_t> argb_visual(const xcb_screen_t& screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0; xcb_depth_next(&d)) {
    if (d.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
    }
  }
  return std::nullopt;
}

// A window's visual and the pixels of its images.
struct WindowLook {
  xcb_visualid_t visual;
  PixelFormat format;
};

// The look of a window that the compositing manager lays over the screen with the alpha of each pixel,
// as a layered window: 32 bits of alpha and red, green and blue in the bytes that the painter's pixels
// have them in, so that those go to the server as they are. None where the screen offers no such visual.
std::optional<WindowLook> alpha_look(const xcb_setup_t* setup, const xcb_screen_t& screen) {
  const auto visual = argb_visual(screen);
  if (!visual) return std::nullopt;
  WindowLook look{*visual, {}};
  look.format.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  set_image_layout(look.format, setup, 32);
  const xcb_visualtype_t* v = visual_of(screen, *visual);
  if (!v || look.format.bits != 32) return std::nullopt;
  look.format.masks = {v->red_mask, v->green_mask, v->blue_mask};
  if (!look.format.bytes_at_16_8_0()) return std::nullopt;
  look.format.alpha = true;
  return look;
}

// A compositing manager repaints what it has learned of in one go, so once it has drawn a window that
// was mapped after the hidden window left, the area shows what is below. That window is one clear pixel
// (alpha 0: the screen does not change), in a corner away from the area, so that its drawing tells
// itself apart. Whether the compositing manager drew it within the bound; false also where the screen
// offers no clear pixels.
bool wait_for_compositor(xcb_connection_t* c, const xcb_screen_t& screen, const Edges& area,
                         const xcb_query_extension_reply_t* ext, Clock::time_point deadline) {
  const auto visual = argb_visual(screen);
  if (!visual) return false;
  const std::int32_t right = screen.width_in_pixels - 1, bottom = screen.height_in_pixels - 1;
  Edges pixel{0, 0, 1, 1};
  for (const auto& [x, y] : {std::pair{0, bottom}, std::pair{0, 0}, std::pair{right, bottom}, std::pair{right, 0}}) {
    if (!meets({x, y, x + 1, y + 1}, area)) {
      pixel = {x, y, x + 1, y + 1};
      break;
    }
  }
  const xcb_colormap_t colours = xcb_generate_id(c);
  const xcb_window_t clear = xcb_generate_id(c);
  const std::uint32_t values[] = {0, 0, 1, colours};  // background, border, override-redirect, colour map
  const auto made_colours = xcb_create_colormap_checked(c, XCB_COLORMAP_ALLOC_NONE, colours, screen.root, *visual);
  const auto made = xcb_create_window_checked(
      c, 32, clear, screen.root, static_cast<std::int16_t>(pixel.left), static_cast<std::int16_t>(pixel.top), 1, 1, 0,
      XCB_WINDOW_CLASS_INPUT_OUTPUT, *visual,
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
  FirstError errors;
  const bool have_colours = errors.check(c, made_colours) == 0;
  if (errors.check(c, made) != 0) {
    if (have_colours) xcb_free_colormap(c, colours);
    return false;
  }
  // Damage numbered before the map came before the compositing manager could know of the window.
  const std::uint32_t mapped = xcb_map_window(c, clear).sequence;
  xcb_flush(c);
  const bool drawn = drawn_at(c, ext, pixel, deadline, mapped);
  xcb_destroy_window(c, clear);
  xcb_free_colormap(c, colours);
  xcb_flush(c);
  return drawn;
}

// Without a compositing manager a window's pixels are not kept while it is covered: once the window
// above goes, the windows below get an exposure and draw themselves again, a slow application 100 to
// 200 ms later, and until then the screen shows what was above them (or nothing). The picture of the
// screen waits for that: until the hidden window and its frame are off the screen, then until each of
// their pixels has been drawn again (`RepaintWatch`), within a bound. A window of ours that comes and goes
// over the area exposes it once more, so that every repaint that counts comes after the watch began,
// whenever the hidden window went. The windows below tell this connection of their exposures: what the
// server fills with a window's background as something above it goes (the cover, or a frame that a window
// manager takes down later) waits for that window's program to draw, and then stands as drawn, as a
// terminal's empty parts stay the server's.
// With a compositing manager the windows below keep their pixels, and once it has repainted after the
// hidden window left, the screen is as it is (`wait_for_compositor`).
void wait_for_what_was_below(xcb_connection_t* c, const xcb_screen_t& screen, bool compositor, xcb_window_t hidden,
                             Rect known_frame) {
  using namespace std::chrono;
  constexpr auto kBound = milliseconds(400);
  // A compositing manager repaints within a frame or two of a window's going; the longest to wait for one
  // when the window may have gone, and the repaint come, before the watch began.
  constexpr auto kCompositorFrames = milliseconds(50);
  if (hidden == XCB_NONE && (known_frame.width <= 0 || known_frame.height <= 0)) return;
  const auto began = Clock::now();
  const auto deadline = began + kBound;
  FirstError errors;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
  xcb_damage_damage_t damage = XCB_NONE;
  if (ext && ext->present &&
      errors.reply(xcb_damage_query_version_reply, c, xcb_damage_query_version(c, 1, 1)) != nullptr) {
    damage = xcb_generate_id(c);
    if (first_error(c, {xcb_damage_create_checked(c, damage, screen.root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)}) !=
        0) {
      damage = XCB_NONE;
    }
  }
  if (damage == XCB_NONE) ext = nullptr;
  // The top-level's going is heard among the root's children.
  first_error(c, {listen_for(c, screen.root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY)});
  // None when the window manager is taking the frame down already.
  xcb_window_t top = XCB_NONE;
  Rect top_rect{};
  if (hidden != XCB_NONE) {
    if (const auto found = top_level_of(c, screen.root, hidden)) std::tie(top, top_rect) = *found;
  }
  const std::int32_t sw = screen.width_in_pixels, sh = screen.height_in_pixels;
  Edges area{sw, sh, 0, 0};
  for (const Rect& r : {known_frame, top_rect}) {
    if (r.width <= 0 || r.height <= 0) continue;
    area = {std::min(area.left, r.x), std::min(area.top, r.y), std::max(area.right, saturating_add(r.x, r.width)),
            std::max(area.bottom, saturating_add(r.y, r.height))};
  }
  area = {std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, sw), std::min(area.bottom, sh)};

  // Until the top-level is off the screen. A look-up that failed means that its frame is going.
  bool gone_before = true;
  if (top != XCB_NONE) {
    const auto a = errors.reply(xcb_get_window_attributes_reply, c, xcb_get_window_attributes(c, top));
    gone_before = !a || a->map_state != XCB_MAP_STATE_VIEWABLE;
  }
  const bool watched = area.width() > 0 && area.height() > 0;
  bool gone = gone_before;
  while (!gone) {
    const auto ev = next_event_until(c, deadline);
    if (!ev) break;
    const auto type = ev->response_type & 0x7F;
    if (type == XCB_UNMAP_NOTIFY) {
      gone = reinterpret_cast<const xcb_unmap_notify_event_t*>(ev.get())->window == top;
    } else if (type == XCB_DESTROY_NOTIFY) {
      gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev.get())->window == top;
    }
  }

  if (watched && compositor && ext) {
    if (!wait_for_compositor(c, screen, area, ext, deadline)) {
      // No clear window to show it: the first repaint of the area from here on, which may have come
      // already where the top-level went before the watch began.
      (void)drawn_at(c, ext, area, gone_before ? std::min(deadline, began + kCompositorFrames) : deadline);
    }
  } else if (watched) {
    // Each window that shows in the area tells of its exposures from here on, whatever uncovers it: the
    // cover's going or that of the hidden window's frame, which a window manager may take down later.
    const WindowsBelow below = ext ? WindowsBelow::in(c, screen.root, area) : WindowsBelow{};
    const std::uint32_t exposures[] = {XCB_EVENT_MASK_EXPOSURE};
    for (const auto& w : below.windows()) xcb_change_window_attributes(c, w.id, XCB_CW_EVENT_MASK, exposures);
    RepaintWatch watch(area, below.programs());
    const xcb_window_t cover = xcb_generate_id(c);
    const std::uint32_t override_redirect[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen.root, static_cast<std::int16_t>(area.left),
                      static_cast<std::int16_t>(area.top), static_cast<std::uint16_t>(area.width()),
                      static_cast<std::uint16_t>(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, override_redirect);
    // No background: the cover shows what is there and draws nothing itself. Events carry the number of
    // this connection's last request carried out: what came before the map was drawn before the cover
    // and is gone with it.
    const xcb_void_cookie_t map = xcb_map_window_checked(c, cover);
    first_error(c, {map});
    xcb_destroy_window(c, cover);
    xcb_flush(c);
    watch.note_outside(below.top_levels(), Clock::now());
    // The server paints the backgrounds and borders of what a request uncovers while it carries the
    // request out, each window's right before the window's exposures: a run of damage that an exposure
    // follows is the server's and tells which exposures it filled; a run that nothing follows is drawing,
    // the program's whose window shows there.
    constexpr auto kRunGap = milliseconds(2);
    std::vector<Edges> run, by_server;
    auto settle = [&](bool server, Clock::time_point now) {
      for (const Edges& r : run) watch.note(r, server ? std::nullopt : below.program_at(r.left, r.top), now);
      by_server = server ? std::move(run) : std::vector<Edges>{};
      run.clear();
    };
    Clock::time_point due = deadline;
    while (ext && !watch.done(Clock::now(), due)) {
      const auto ev = next_event_until(c, std::min(deadline, run.empty() ? due : Clock::now() + kRunGap));
      if (!ev) {
        if (!run.empty()) {
          settle(false, Clock::now());
          continue;
        }
        if (Clock::now() >= deadline || xcb_connection_has_error(c) != 0) break;
        continue;
      }
      if (ev->full_sequence < map.sequence || (ev->response_type & 0x80) != 0) continue;
      if (const auto r = damage_of(*ev, ext)) {
        run.push_back(*r);
        continue;
      }
      if ((ev->response_type & 0x7F) != XCB_EXPOSE) continue;
      if (!run.empty()) settle(true, Clock::now());
      const auto& e = reinterpret_cast<const xcb_expose_event_t&>(*ev);
      if (const auto* w = below.find(e.window)) {
        const Edges r{w->x + e.x, w->y + e.y, w->x + e.x + e.width, w->y + e.y + e.height};
        watch.exposed(r, w->program, std::find(by_server.begin(), by_server.end(), r) != by_server.end(),
                      Clock::now());
      }
    }
    const std::uint32_t no_events[] = {XCB_EVENT_MASK_NO_EVENT};
    for (const auto& w : below.windows()) xcb_change_window_attributes(c, w.id, XCB_CW_EVENT_MASK, no_events);
    // Without the extension nothing tells when the windows below are done: a slow one's time.
    if (!ext) std::this_thread::sleep_until(std::min(deadline, Clock::now() + milliseconds(200)));
  }
  if (damage != XCB_NONE) xcb_damage_destroy(c, damage);
  first_error(c, {listen_for(c, screen.root, XCB_EVENT_MASK_NO_EVENT)});
  // Nothing of the windows below comes after that round trip, and what came before it was the wait's:
  // the pick's window would take their exposures for its own.
  while (Reply<xcb_generic_event_t> ev{xcb_poll_for_queued_event(c)}) {
  }
}

// The pick runs on a pure XCB connection of its own: every request is checked where its outcome matters
// now, and the errors of the others come back among the events, where only a window that is gone
// counts. Events that another client sent (SendEvent) are not the user's and count for nothing.
// `early` is the connection that `XOverlay::start` opened and took the input on; none where the display
// refused it then, and the pick opens its own.
std::variant<PickResult, OverlayError> pick(OverlayTask& task, std::optional<OwnConnection> early) {
  using R = OverlayError::Reason;
  const bool held_early = early.has_value();
  const auto conn = held_early ? std::move(early) : OwnConnection::open(true);
  if (!conn) return OverlayError{R::NoWindow, std::nullopt};
  xcb_connection_t* c = conn->get();
  const xcb_screen_t* screen = screen_of(c, conn->screen());
  if (!screen) return OverlayError{R::NoWindow, std::nullopt};
  const xcb_window_t root = screen->root;
  const int width = screen->width_in_pixels, height = screen->height_in_pixels;
  const PixelFormat format = format_of(xcb_get_setup(c), *screen);
  // Clicks and keys come to this pick from its start on, even before its window shows, and go to no
  // other program: one that the hidden window uncovered would take them for the user's.
  Held held{c};
  if (!held_early) hold_input_early(c, root);
  // Where a compositing manager runs and the screen has pixels with alpha, the window holds the veil and
  // the drawings with their alpha and the compositing manager lays them over the live screen, as over a
  // layered window: what is below shows through at once, a window that fades out fades under the veil,
  // and no picture of the screen is taken, so nothing needs waiting for.
  const bool compositor = composited(c, conn->screen());
  const std::optional<WindowLook> live = compositor ? alpha_look(xcb_get_setup(c), *screen) : std::nullopt;
  // Where the pixels are indices into a colour map the overlay shows a plain veil and needs no picture,
  // so nothing below needs waiting for.
  const bool screenshot = !live && format.has_channels();
  if (screenshot) {
    wait_for_what_was_below(c, *screen, compositor, static_cast<xcb_window_t>(task.hidden_window),
                            task.hidden_frame);
  }
  FirstError errors;
  const auto shot = screenshot ? Image::read(c, root, width, height, format, errors) : std::nullopt;
  if (xcb_connection_has_error(c) != 0) return OverlayError{R::Disconnected, std::nullopt};
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height, kOverlayVeil);
  OverlayPixels pixels{picture.data(), width, height};

  // The first picture is drawn before the window is made, with the crosshair where the pointer is now.
  held.cursor = crosshair_cursor(c);
  const std::optional<TextFont> font = open_text_font(c);
  if (font) held.font = font->id;
  XCanvas canvas(c, *screen, format, font, monitor_rects(c, root, width, height), pixels);
  Rect whole{0, 0, width, height};
  OverlayPainter painter(whole, pixels, OverlaySizes::for_dpi(96), task.hint, task.position);
  painter.measure_hint(canvas);
  auto pointer_at = [&] {
    const auto pointer = errors.reply(xcb_query_pointer_reply, c, xcb_query_pointer(c, root));
    return pointer ? Point{pointer->root_x, pointer->root_y} : Point{0, 0};
  };
  Point crosshair = pointer_at();
  painter.paint(canvas, crosshair.x, crosshair.y);

  const PixelFormat& pixel_format = live ? live->format : format;
  const std::uint8_t depth = live ? 32 : screen->root_depth;
  const xcb_window_t w = xcb_generate_id(c);
  held.window = w;
  // The picture's pixmap, the window's background from its map on.
  const xcb_pixmap_t background = xcb_generate_id(c);
  const auto made_background = pixel_format.drawn()
                                   ? xcb_create_pixmap_checked(c, depth, background, root,
                                                               static_cast<std::uint16_t>(width),
                                                               static_cast<std::uint16_t>(height))
                                   : xcb_void_cookie_t{0};
  // A window of another visual than its parent's needs a colour map and a border pixel of its own.
  std::vector<xcb_void_cookie_t> made;
  if (live) {
    held.colours = xcb_generate_id(c);
    made.push_back(xcb_create_colormap_checked(c, XCB_COLORMAP_ALLOC_NONE, held.colours, root, live->visual));
  }
  // Values in the order of their bits in the mask.
  std::uint32_t mask = 0;
  std::vector<std::uint32_t> attributes;
  auto set = [&](std::uint32_t bit, std::uint32_t value) {
    mask |= bit;
    attributes.push_back(value);
  };
  // A window that no picture can be drawn into shows the veil as its black background.
  if (!pixel_format.drawn()) set(XCB_CW_BACK_PIXEL, screen->black_pixel);
  if (live) set(XCB_CW_BORDER_PIXEL, 0);
  set(XCB_CW_OVERRIDE_REDIRECT, 1);
  set(XCB_CW_EVENT_MASK, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
                             XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                             // another client that unmaps or destroys the window ends the pick
                             XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  if (live) set(XCB_CW_COLORMAP, held.colours);
  set(XCB_CW_CURSOR, held.cursor);
  made.push_back(xcb_create_window_checked(c, live ? 32 : XCB_COPY_FROM_PARENT, w, root, 0, 0,
                                           static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                                           XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                           live ? live->visual : XCB_COPY_FROM_PARENT, mask, attributes.data()));
  held.gc = xcb_generate_id(c);
  // Else each copy from the background into the window would report, as an event, what it could not copy.
  const std::uint32_t no_exposures[] = {0};
  made.push_back(xcb_create_gc_checked(c, held.gc, w, XCB_GC_GRAPHICS_EXPOSURES, no_exposures));
  const auto utf8 = errors.reply(xcb_intern_atom_reply, c, xcb_intern_atom(c, 0, 11, "UTF8_STRING"));
  const auto net_name = errors.reply(xcb_intern_atom_reply, c, xcb_intern_atom(c, 0, 12, "_NET_WM_NAME"));
  // A connection that another client closed (`xkill`) while the window was being made says so.
  auto failed = [c](R reason) {
    return OverlayError{xcb_connection_has_error(c) != 0 ? R::Disconnected : reason, std::nullopt};
  };
  if (!utf8 || !net_name) return failed(R::NoWindow);
  // Answered already by the replies above. A server without room for the pixmap leaves the picture to
  // the window's exposures.
  if (FirstError room; pixel_format.drawn() && room.check(c, made_background) == 0) held.background = background;
  const auto hint_size = static_cast<std::uint32_t>(task.hint.size());
  const std::uint32_t on_top[] = {XCB_STACK_MODE_ABOVE};
  made.push_back(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                             hint_size, task.hint.data()));
  made.push_back(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, net_name->atom, utf8->atom, 8, hint_size,
                                             task.hint.data()));
  made.push_back(xcb_configure_window_checked(c, w, XCB_CONFIG_WINDOW_STACK_MODE, on_top));
  Frame frame(c, w, held.background, held.gc, depth, pixel_format, shot ? &*shot : nullptr, picture, width, height);
  if (held.background != XCB_NONE) {
    frame.fill_background();
    // Set once it holds the picture: the protocol leaves open whether drawing into a background pixmap
    // later reaches the window.
    const std::uint32_t back[] = {held.background};
    made.push_back(xcb_change_window_attributes_checked(c, w, XCB_CW_BACK_PIXMAP, back));
  }
  // Input comes to the pick from its first step on, held on the root until the window shows: events
  // carry the number of this connection's last request carried out, so what came before the map counts
  // for nothing.
  const xcb_void_cookie_t mapped = xcb_map_window_checked(c, w);
  const std::uint32_t shown_from = mapped.sequence;
  made.push_back(mapped);
  FirstError unmade;
  for (const auto& cookie : made) unmade.check(c, cookie);
  if (unmade.code() != 0) return failed(R::NoWindow);

  const std::array<bool, 256> escape = escape_keys(c);
  switch (grab_all(c, w)) {
    case Grab::Held: break;
    case Grab::Taken: return OverlayError{R::Taken, std::nullopt};
    case Grab::Gone: return PickResult::cancel();
    case Grab::Failed: return failed(R::NoWindow);
  }

  // The crosshair, the label and the hint where they changed: the veil again where they were, and them
  // where they are now.
  auto repaint = [&](Point at) {
    std::array<std::optional<Edges>, 4> before;
    for (std::size_t i = 0; i < 4; ++i) before[i] = painter.drawn(static_cast<OverlayPainter::Part>(i));
    if (!painter.paint(canvas, at.x, at.y)) return;
    for (std::size_t i = 0; i < 4; ++i) {
      if (before[i]) frame.show(*before[i]);
      if (auto now = painter.drawn(static_cast<OverlayPainter::Part>(i))) frame.show(*now);
    }
    xcb_flush(c);
  };
  // A move while the window was being made was not counted: the pointer may stand elsewhere by now.
  if (const Point now = pointer_at(); now.x != crosshair.x || now.y != crosshair.y) repaint(now);
  xcb_flush(c);

  OverlayPick state(Point{0, 0});
  for (;;) {
    const Reply<xcb_generic_event_t> ev(xcb_wait_for_event(c));
    if (!ev) return OverlayError{R::Disconnected, std::nullopt};
    if ((ev->response_type & 0x80) != 0) continue;  // sent by another client
    OverlayInput in;
    const auto type = ev->response_type & 0x7F;
    const bool input = type == XCB_MOTION_NOTIFY || type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE ||
                       type == XCB_KEY_PRESS;
    if (input && ev->full_sequence < shown_from) continue;
    switch (type) {
      case 0: {
        // A picture that did not go through leaves the last one; a window that is gone ends the pick.
        const auto* e = reinterpret_cast<const xcb_generic_error_t*>(ev.get());
        if (e->resource_id == w && (e->error_code == kBadWindow || e->error_code == kBadDrawable)) {
          return PickResult::cancel();
        }
        continue;
      }
      case XCB_EXPOSE: {
        const auto* e = reinterpret_cast<const xcb_expose_event_t*>(ev.get());
        frame.expose({e->x, e->y, e->x + e->width, e->y + e->height});
        xcb_flush(c);
        continue;
      }
      case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(ev.get())->window == w) return PickResult::cancel();
        continue;
      case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(ev.get())->window == w) return PickResult::cancel();
        continue;
      case XCB_MOTION_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(ev.get());
        in = {OverlayInput::Kind::MouseMove, 0, {e->root_x, e->root_y}};
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(ev.get());
        const bool down = type == XCB_BUTTON_PRESS;
        Point at{e->root_x, e->root_y};
        if (e->detail == XCB_BUTTON_INDEX_1) {
          in = {down ? OverlayInput::Kind::LeftDown : OverlayInput::Kind::LeftUp, 0, at};
        } else if (e->detail == XCB_BUTTON_INDEX_3) {
          in = {down ? OverlayInput::Kind::RightDown : OverlayInput::Kind::RightUp, 0, at};
        } else {
          continue;
        }
        break;
      }
      case XCB_KEY_PRESS:
        in = {OverlayInput::Kind::KeyDown,
              escape[reinterpret_cast<const xcb_key_press_event_t*>(ev.get())->detail] ? kOverlayEscapeKey : 0u,
              {}};
        break;
      default:
        continue;
    }
    OverlayReaction reaction = state.react(in);
    switch (reaction.action) {
      case OverlayReaction::Action::Picked:
        return PickResult::at(reaction.at);
      case OverlayReaction::Action::Cancel:
        return PickResult::cancel();
      case OverlayReaction::Action::Repaint:
        repaint(reaction.at);
        break;
      default:
        break;  // the grab already holds the mouse
    }
  }
}

}  // namespace

void XOverlay::start(OverlayTask task) {
  if (g_overlay_running.exchange(true)) {
    task.reply.deliver(OverlayError{OverlayError::Reason::NoClass, std::nullopt});
    return;
  }
  // The caller hides its window once this returns: the input is taken first, here, so that what the user
  // does from the hide on goes to the pick and to no program that the hide uncovers. It costs a round
  // trip or two; a display that refuses the connection at this moment is tried again on the pick's
  // thread, which takes the input then.
  struct Started {
    OverlayTask task;
    std::optional<OwnConnection> conn;
  };
  auto shared = std::make_shared<Started>(Started{std::move(task), OwnConnection::open(false)});
  if (shared->conn) {
    if (const xcb_screen_t* screen = screen_of(shared->conn->get(), shared->conn->screen())) {
      hold_input_early(shared->conn->get(), screen->root);
    }
  }
  auto thread = spawn_thread("overlay", [shared] {
    auto outcome = pick(shared->task, std::move(shared->conn));
    g_overlay_running = false;
    shared->task.reply.deliver(outcome);
  });
  if (!thread) {
    shared->conn.reset();  // the input goes back
    g_overlay_running = false;
    shared->task.reply.deliver(
        OverlayError::with_code(OverlayError::Reason::NoThread, static_cast<std::uint32_t>(thread.error().code)));
  }
}

}  // namespace quelk::x11

#include "quelk_x11/x11_overlay.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "quelk_core/thread.hpp"
#include "quelk_sys/overlay_geometry.hpp"
#include "quelk_x11/x11_display.hpp"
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

// How the server lays out a Z-format image of one depth. The overlay takes 32 bits a pixel only, as every
// TrueColor server of depth 24 or 32 gives, red, green and blue in bits 16, 8 and 0.
struct PixelLayout {
  std::uint32_t pad_bits = 32;
  bool msb_first = false;

  std::size_t stride(std::int32_t width) const {
    const std::size_t bits = static_cast<std::size_t>(width) * 32;
    return (bits + pad_bits - 1) / pad_bits * pad_bits / 8;
  }
  std::uint32_t read(const std::uint8_t* p) const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{p[i]} << (msb_first ? 24 - 8 * i : 8 * i);
    return v;
  }
  void write(std::uint8_t* p, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (msb_first ? 24 - 8 * i : 8 * i));
  }
};

std::optional<PixelLayout> layout_of(const xcb_setup_t* setup, std::uint8_t depth) {
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth != depth) continue;
    if (it.data->bits_per_pixel != 32 || it.data->scanline_pad < 8) return std::nullopt;
    return PixelLayout{it.data->scanline_pad, setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST};
  }
  return std::nullopt;
}

// A Z-format image of a drawable's top left, as the server sent it.
class Image {
 public:
  // None when the server refused it (noted in `errors`) or its pixels are not of 32 bits.
  static std::optional<Image> read(xcb_connection_t* c, xcb_drawable_t from, std::int32_t width,
                                   std::int32_t height, FirstError& errors) {
    Image image;
    const auto w = static_cast<std::uint16_t>(width), h = static_cast<std::uint16_t>(height);
    image.reply_ =
        errors.reply(xcb_get_image_reply, c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, from, 0, 0, w, h, ~0u));
    if (!image.reply_) return std::nullopt;
    const auto layout = layout_of(xcb_get_setup(c), image.reply_->depth);
    if (!layout) return std::nullopt;
    image.layout_ = *layout;
    image.stride_ = layout->stride(width);
    if (static_cast<std::size_t>(xcb_get_image_data_length(image.reply_.get())) < image.stride_ * height) {
      return std::nullopt;
    }
    image.data_ = xcb_get_image_data(image.reply_.get());
    return image;
  }
  std::uint32_t pixel(std::int32_t x, std::int32_t y) const {
    return layout_.read(data_ + static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x) * 4);
  }
  std::uint8_t depth() const { return reply_->depth; }
  const PixelLayout& layout() const { return layout_; }

 private:
  Image() = default;
  Reply<xcb_get_image_reply_t> reply_;
  const std::uint8_t* data_ = nullptr;
  std::size_t stride_ = 0;
  PixelLayout layout_;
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
  XCanvas(xcb_connection_t* c, const xcb_screen_t& screen, std::optional<TextFont> font, std::vector<Rect> monitors,
          OverlayPixels picture)
      : c_(c), screen_(screen), font_(font), monitors_(std::move(monitors)), picture_(picture) {}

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
    const auto image = Image::read(c_, pm, w, h, errors);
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
        if ((image->pixel(px, py) & 0xFFFFFF) == 0) continue;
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
  std::optional<TextFont> font_;
  std::vector<Rect> monitors_;
  OverlayPixels picture_;
};

// Shows the picture over the darkened screen: each pixel of the picture (premultiplied) laid over the
// screenshot, for the rectangle given. Sent unchecked: a window that is gone says so among the events.
class Frame {
 public:
  Frame(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, const Image& shot,
        const std::vector<std::uint32_t>& picture, int width, int height)
      : c_(c), w_(w), gc_(gc), shot_(shot), picture_(picture), width_(width), height_(height),
        // The bytes of pixels one request carries: its largest length less PutImage's own 24 bytes.
        max_bytes_(static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 24) {}

  void show(Edges r) {
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width_);
    r.bottom = std::min(r.bottom, height_);
    if (r.width() <= 0 || r.height() <= 0) return;
    // A request of the whole screen is larger than a server takes: the rectangle goes in bands of
    // whole rows, or pieces of a row where even one is too long (a pixel spare for a row's padding).
    const PixelLayout& layout = shot_.layout();
    const std::int32_t columns = static_cast<std::int32_t>(std::min<std::size_t>(
        static_cast<std::size_t>(r.width()), std::max<std::size_t>(1, max_bytes_ / 4 - 1)));
    const std::size_t stride = layout.stride(columns);
    const std::int32_t rows = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(r.height()), std::max<std::size_t>(1, max_bytes_ / stride)));
    band_.resize(stride * static_cast<std::size_t>(rows));
    for (std::int32_t top = r.top; top < r.bottom; top += rows) {
      const std::int32_t band_rows = std::min(rows, r.bottom - top);
      for (std::int32_t left = r.left; left < r.right; left += columns) {
        const std::int32_t band_columns = std::min(columns, r.right - left);
        const std::size_t band_stride = layout.stride(band_columns);
        for (std::int32_t y = 0; y < band_rows; ++y) {
          for (std::int32_t x = 0; x < band_columns; ++x) {
            layout.write(band_.data() + static_cast<std::size_t>(y) * band_stride + static_cast<std::size_t>(x) * 4,
                         blend(left + x, top + y));
          }
        }
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w_, gc_, static_cast<std::uint16_t>(band_columns),
                      static_cast<std::uint16_t>(band_rows), static_cast<std::int16_t>(left),
                      static_cast<std::int16_t>(top), 0, shot_.depth(),
                      static_cast<std::uint32_t>(band_stride * static_cast<std::size_t>(band_rows)), band_.data());
      }
    }
  }

 private:
  std::uint32_t blend(std::int32_t x, std::int32_t y) const {
    std::uint32_t src = picture_[static_cast<std::size_t>(y) * width_ + x];
    std::uint32_t base = shot_.pixel(x, y);
    std::uint32_t a = src >> 24;
    auto channel = [&](int shift) {
      std::uint32_t s = (src >> shift) & 0xFF;
      std::uint32_t b = (base >> shift) & 0xFF;
      return std::min<std::uint32_t>(255, s + b * (255 - a) / 255);
    };
    return (channel(16) << 16) | (channel(8) << 8) | channel(0);
  }

  xcb_connection_t* c_;
  xcb_window_t w_;
  xcb_gcontext_t gc_;
  const Image& shot_;
  const std::vector<std::uint32_t>& picture_;
  int width_, height_;
  std::size_t max_bytes_;
  std::vector<std::uint8_t> band_;
};

bool grab_all(xcb_connection_t* c, xcb_window_t w) {
  constexpr std::uint16_t kPointerEvents =
      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
  // The window was just mapped; a grab may need a moment until it is viewable.
  for (int i = 0; i < 100; ++i) {
    FirstError errors;
    const auto pointer = errors.reply(xcb_grab_pointer_reply, c,
                                      xcb_grab_pointer(c, 0, w, kPointerEvents, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME));
    if (pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS) {
      const auto keyboard = errors.reply(
          xcb_grab_keyboard_reply, c,
          xcb_grab_keyboard(c, 0, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      if (keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS) return true;
      xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    }
    if (errors.code() != 0) return false;  // the window is gone already
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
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
  ~Held() {
    std::vector<xcb_void_cookie_t> sent{xcb_ungrab_keyboard_checked(c, XCB_CURRENT_TIME),
                                        xcb_ungrab_pointer_checked(c, XCB_CURRENT_TIME)};
    if (window != XCB_NONE) sent.push_back(xcb_destroy_window_checked(c, window));
    if (gc != XCB_NONE) sent.push_back(xcb_free_gc_checked(c, gc));
    if (cursor != XCB_NONE) sent.push_back(xcb_free_cursor_checked(c, cursor));
    if (font != XCB_NONE) sent.push_back(xcb_close_font_checked(c, font));
    FirstError errors;
    for (const auto& cookie : sent) errors.check(c, cookie);
  }
};

// The pick runs on the XCB side of its own connection: every request goes through XCB, checked where
// its outcome matters now, and the errors of the others come back among the events, where only a
// window that is gone counts. Nothing of it reaches Xlib's error handler.
std::variant<PickResult, OverlayError> pick(OverlayTask& task) {
  using R = OverlayError::Reason;
  auto conn = Connection::open();
  if (!conn) return OverlayError{R::NoWindow, std::nullopt};
  Display* d = conn->get();
  xcb_connection_t* c = take_events(d);
  const xcb_screen_t* screen = screen_of(c, DefaultScreen(d));
  if (!screen) return OverlayError{R::NoWindow, std::nullopt};
  const xcb_window_t root = screen->root;
  const int width = screen->width_in_pixels, height = screen->height_in_pixels;
  FirstError errors;
  const auto shot = Image::read(c, root, width, height, errors);
  if (!shot) return OverlayError{R::NoBitmap, std::nullopt};
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height, kOverlayVeil);
  OverlayPixels pixels{picture.data(), width, height};

  Held held{c};
  held.cursor = crosshair_cursor(c);
  const xcb_window_t w = xcb_generate_id(c);
  held.window = w;
  const std::uint32_t attributes[] = {
      1,  // override-redirect
      XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
          XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
          // another client that unmaps or destroys the window ends the pick
          XCB_EVENT_MASK_STRUCTURE_NOTIFY,
      held.cursor};
  const auto made = xcb_create_window_checked(
      c, XCB_COPY_FROM_PARENT, w, root, 0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, attributes);
  const auto utf8 = errors.reply(xcb_intern_atom_reply, c, xcb_intern_atom(c, 0, 11, "UTF8_STRING"));
  const auto net_name = errors.reply(xcb_intern_atom_reply, c, xcb_intern_atom(c, 0, 12, "_NET_WM_NAME"));
  if (!utf8 || !net_name) return OverlayError{R::NoWindow, std::nullopt};
  const auto hint_size = static_cast<std::uint32_t>(task.hint.size());
  const std::uint32_t on_top[] = {XCB_STACK_MODE_ABOVE};
  held.gc = xcb_generate_id(c);
  if (first_error(c, {made,
                      xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                                  hint_size, task.hint.data()),
                      xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, net_name->atom, utf8->atom, 8, hint_size,
                                                  task.hint.data()),
                      xcb_configure_window_checked(c, w, XCB_CONFIG_WINDOW_STACK_MODE, on_top),
                      xcb_map_window_checked(c, w), xcb_create_gc_checked(c, held.gc, w, 0, nullptr)}) != 0) {
    return OverlayError{R::NoWindow, std::nullopt};
  }

  const std::optional<TextFont> font = open_text_font(c);
  if (font) held.font = font->id;
  Frame frame(c, w, held.gc, *shot, picture, width, height);
  XCanvas canvas(c, *screen, font, monitor_rects(d), pixels);
  Rect whole{0, 0, width, height};
  OverlayPainter painter(whole, pixels, OverlaySizes::for_dpi(96), task.hint, task.position);
  painter.measure_hint(canvas);
  const std::array<bool, 256> escape = escape_keys(c);
  if (!grab_all(c, w)) return OverlayError{R::NoWindow, std::nullopt};

  const auto pointer = errors.reply(xcb_query_pointer_reply, c, xcb_query_pointer(c, root));
  painter.paint(canvas, pointer ? pointer->root_x : 0, pointer ? pointer->root_y : 0);
  frame.show({0, 0, width, height});
  xcb_flush(c);

  OverlayPick state(Point{0, 0});
  for (;;) {
    const Reply<xcb_generic_event_t> ev(xcb_wait_for_event(c));
    if (!ev) return OverlayError{R::NoMessage, std::nullopt};  // the connection broke
    OverlayInput in;
    switch (ev->response_type & 0x7F) {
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
        frame.show({e->x, e->y, e->x + e->width, e->y + e->height});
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
        const bool down = (ev->response_type & 0x7F) == XCB_BUTTON_PRESS;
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
      case OverlayReaction::Action::Repaint: {
        std::array<std::optional<Edges>, 4> before;
        for (std::size_t i = 0; i < 4; ++i) before[i] = painter.drawn(static_cast<OverlayPainter::Part>(i));
        if (!painter.paint(canvas, reaction.at.x, reaction.at.y)) break;
        for (std::size_t i = 0; i < 4; ++i) {
          if (before[i]) frame.show(*before[i]);
          if (auto now = painter.drawn(static_cast<OverlayPainter::Part>(i))) frame.show(*now);
        }
        xcb_flush(c);
        break;
      }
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
  auto shared = std::make_shared<OverlayTask>(std::move(task));
  auto thread = spawn_thread("overlay", [shared] {
    auto outcome = pick(*shared);
    g_overlay_running = false;
    shared->reply.deliver(outcome);
  });
  if (!thread) {
    g_overlay_running = false;
    shared->reply.deliver(OverlayError::with_code(OverlayError::Reason::NoThread, static_cast<std::uint32_t>(thread.error().code)));
  }
}

}  // namespace quelk::x11

#include "x11_overlay_marks.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "x11_checked.hpp"

namespace quelk::x11 {

namespace {

// A UTF-8 text in Latin-1, each character beyond it (or byte that is not UTF-8) as `other`; none where
// there is such a character and no `other`.
std::optional<std::string> decode_latin1(std::string_view utf8, std::optional<char> other) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      i += 1;
      continue;
    }
    // U+0080 to U+00FF: a lead byte of C2 or C3 and one continuation byte.
    const bool continued = i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0u) == 0x80u;
    if ((c == 0xC2 || c == 0xC3) && continued) {
      out += static_cast<char>(((c & 0x03u) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu));
      i += 2;
      continue;
    }
    if (!other) return std::nullopt;
    out += *other;
    i += (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  }
  return out;
}

// A UTF-8 text in the core font's Latin-1; other characters show as '?'.
std::string latin1(std::string_view utf8) { return *decode_latin1(utf8, '?'); }

// The face of the marks' texts by XLFD, at a size or any ("*"); the server's sans face of outlines,
// where it has one, at a size.
std::string face_at(const std::string& pixels) { return "-misc-fixed-medium-r-*--" + pixels + "-*-*-*-*-*-iso8859-1"; }
std::string outline_at(const std::string& pixels) {
  return "-*-helvetica-bold-r-normal--" + pixels + "-*-*-*-p-*-iso8859-1";
}

// The pixel size of a font's XLFD name: 0 where the server scales it to any size; none where the name
// says no size.
std::optional<std::int32_t> pixel_size(std::string_view name) {
  std::size_t at = 0;
  for (int dashes = 0; dashes < 7; ++dashes) {
    at = name.find('-', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  std::int32_t size = 0;
  std::size_t digits = 0;
  for (; at + digits < name.size() && name[at + digits] >= '0' && name[at + digits] <= '9' && digits < 6; ++digits) {
    size = size * 10 + (name[at + digits] - '0');
  }
  if (digits == 0 || at + digits >= name.size() || name[at + digits] != '-') return std::nullopt;
  return size;
}

// Opens a font for the marks' texts `pixels` high: the face at that size where the server has it or
// scales the face to it; else its nearest size where that is within an eighth; else the server's sans
// face of outlines at that size; else the face's nearest size at all; else "fixed", the alias every
// server has. False where not even that opens.
bool open_face(xcb_connection_t* c, xcb_font_t font, std::int32_t pixels) {
  const std::string any = face_at("*");
  std::optional<std::int32_t> nearest;
  FirstError errors;
  if (const auto listed = errors.reply(xcb_list_fonts_reply, c,
                                       xcb_list_fonts(c, 1000, static_cast<std::uint16_t>(any.size()), any.data()))) {
    for (auto it = xcb_list_fonts_names_iterator(listed.get()); it.rem > 0; xcb_str_next(&it)) {
      const auto size =
          pixel_size({xcb_str_name(it.data), static_cast<std::size_t>(xcb_str_name_length(it.data))});
      if (size && *size > 0 && (!nearest || std::abs(*size - pixels) < std::abs(*nearest - pixels))) nearest = size;
    }
  }
  const std::string exact = std::to_string(pixels);
  std::vector<std::string> names;
  const auto add = [&names](std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  };
  add(face_at(exact));
  if (nearest && std::abs(*nearest - pixels) <= pixels / 8) add(face_at(std::to_string(*nearest)));
  add(outline_at(exact));
  if (nearest) add(face_at(std::to_string(*nearest)));
  add("fixed");
  for (const std::string& name : names) {
    FirstError opened;
    if (opened.check(c, xcb_open_font_checked(c, font, static_cast<std::uint16_t>(name.size()), name.data())) == 0) {
      return true;
    }
    if (xcb_connection_has_error(c) != 0) return false;
  }
  return false;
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

// The width of each single-byte character of a font, as its QueryFont reply tells them: a label is
// measured at every move of the pointer, and asking the server each time would cost a round trip.
std::array<std::int32_t, 256> widths_of(const xcb_query_font_reply_t& font) {
  std::array<std::int32_t, 256> widths{};
  const xcb_charinfo_t* infos = xcb_query_font_char_infos(&font);
  const int count = xcb_query_font_char_infos_length(&font);
  const int first = font.min_char_or_byte2, last = font.max_char_or_byte2;
  // The character the server draws in place of one the font lacks, where the font names one in its first
  // row.
  std::int32_t fallback = 0;
  auto width_of = [&](int ch) -> std::optional<std::int32_t> {
    if (font.min_byte1 != 0 || ch < first || ch > last) return std::nullopt;
    if (count == 0) return font.max_bounds.character_width;  // every character alike
    const int index = ch - first;
    if (index >= count) return std::nullopt;
    const xcb_charinfo_t& info = infos[index];
    const bool absent = info.character_width == 0 && info.left_side_bearing == 0 && info.right_side_bearing == 0 &&
                        info.ascent == 0 && info.descent == 0;
    if (absent) return std::nullopt;
    return info.character_width;
  };
  if ((font.default_char >> 8) == 0) fallback = width_of(font.default_char & 0xFF).value_or(0);
  for (int ch = 0; ch < 256; ++ch) widths[static_cast<std::size_t>(ch)] = width_of(ch).value_or(fallback);
  return widths;
}

std::uint16_t extent(std::int32_t v) { return static_cast<std::uint16_t>(std::clamp(v, 1, 0xFFFF)); }
std::int16_t coordinate(std::int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -0x8000, 0x7FFF)); }

}  // namespace

std::int32_t MarkWindows::Measures::width_of(const std::string& text) const {
  std::int32_t width = 0;
  for (const char ch : text) width = saturating_add(width, widths[static_cast<unsigned char>(ch)]);
  return width;
}

std::optional<TextSize> MarkWindows::Measures::measure_text(std::string_view text) {
  if (!have_font) return std::nullopt;
  return TextSize{width_of(latin1(text)), saturating_add(ascent, descent)};
}

std::optional<Rect> MarkWindows::Measures::monitor_near(Point screen) {
  std::optional<Rect> best;
  std::int64_t best_distance = 0;
  for (const Rect& r : monitors) {
    const std::int64_t dx = screen.x < r.x                               ? std::int64_t{r.x} - screen.x
                            : screen.x >= std::int64_t{r.x} + r.width ? std::int64_t{screen.x} - r.x - r.width + 1
                                                                        : 0;
    const std::int64_t dy = screen.y < r.y                                ? std::int64_t{r.y} - screen.y
                            : screen.y >= std::int64_t{r.y} + r.height ? std::int64_t{screen.y} - r.y - r.height + 1
                                                                         : 0;
    const std::int64_t distance = dx * dx + dy * dy;
    if (!best || distance < best_distance) {
      best = r;
      best_distance = distance;
    }
  }
  return best;
}

MarkWindows::MarkWindows(xcb_connection_t* c, const xcb_screen_t& screen, const Rect& area, const OverlaySizes& sizes,
                         std::vector<Rect> monitors, const std::string& hint, const std::string& position)
    : c_(c), screen_(screen), layout_(area, sizes, hint, position), hint_text_(latin1(hint)) {
  measures_.monitors = std::move(monitors);
  // Both colours are asked for while the font opens; the colour map's own answer is each colour's pixel
  // on any visual, colour-map indices included. The font's size in pixels is the character height that
  // the sizes give a font.
  const auto white = xcb_alloc_color(c, screen.default_colormap, 0xFFFF, 0xFFFF, 0xFFFF);
  const auto grey = xcb_alloc_color(c, screen.default_colormap, 0x2020, 0x2020, 0x2020);
  font_ = xcb_generate_id(c);
  FirstError errors;
  const bool have_font = open_face(c, font_, std::clamp(saturating_sub(0, sizes.font_height), 1, 0x7FFF));
  const Reply<xcb_query_font_reply_t> info =
      have_font ? errors.reply(xcb_query_font_reply, c, xcb_query_font(c, font_)) : nullptr;
  if (have_font && info) {
    measures_.have_font = true;
    measures_.ascent = info->font_ascent;
    measures_.descent = info->font_descent;
    measures_.widths = widths_of(*info);
  } else {
    if (have_font) xcb_close_font(c, font_);
    font_ = XCB_NONE;
  }
  const auto white_reply = errors.reply(xcb_alloc_color_reply, c, white);
  const auto grey_reply = errors.reply(xcb_alloc_color_reply, c, grey);
  white_ = white_reply ? white_reply->pixel : screen.white_pixel;
  grey_ = grey_reply ? grey_reply->pixel : screen.black_pixel;
  layout_.measure_hint(measures_);

  gc_ = xcb_generate_id(c);
  const std::uint32_t gc_values[] = {white_, 0};  // foreground, graphics exposures off
  xcb_create_gc(c, gc_, screen.root, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gc_values);
  if (font_ != XCB_NONE) {
    const std::uint32_t font_value[] = {font_};
    xcb_change_gc(c, gc_, XCB_GC_FONT, font_value);
  }
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    windows_[i] = xcb_generate_id(c);
    // Background, override-redirect: the server paints a bar, and a box's text and background are its
    // background pixmap, so no exposure ever asks anything of this connection.
    const std::uint32_t values[] = {i < HintBox ? white_ : grey_, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, windows_[i], screen.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  }
}

MarkWindows::~MarkWindows() {
  for (const xcb_window_t w : windows_) xcb_destroy_window(c_, w);
  xcb_free_gc(c_, gc_);
  if (font_ != XCB_NONE) xcb_close_font(c_, font_);
}

void MarkWindows::raise() {
  // The bars, then the boxes over them.
  for (const xcb_window_t w : windows_) {
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, above);
  }
}

void MarkWindows::show_at(Point at) {
  const OverlayMarks marks = layout_.marks_at(measures_, at.x, at.y);
  place(VerticalBar, marks.bars.vertical, {});
  place(HorizontalBar, marks.bars.horizontal, {});
  place(HintBox, marks.hint_box, hint_text_);
  place(PositionBox, marks.position_box, latin1(marks.label));
}

void MarkWindows::place(Mark mark, const std::optional<Edges>& at, const std::string& text) {
  Shown& shown = shown_[mark];
  const xcb_window_t w = windows_[mark];
  if (!at || at->width() <= 0 || at->height() <= 0) {
    if (shown.at) xcb_unmap_window(c_, w);
    shown.at.reset();
    return;
  }
  if (shown.at == at && shown.text == text) return;
  const bool boxed = mark == HintBox || mark == PositionBox;
  // The new content first: the window is never shown at its new size with the old one.
  if (boxed && (!shown.at || shown.at->width() != at->width() || shown.at->height() != at->height() ||
                shown.text != text)) {
    fill_box(w, text, *at);
  }
  const std::uint32_t geometry[] = {static_cast<std::uint32_t>(coordinate(at->left)),
                                    static_cast<std::uint32_t>(coordinate(at->top)), extent(at->width()),
                                    extent(at->height())};
  xcb_configure_window(c_, w,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       geometry);
  if (boxed) xcb_clear_area(c_, 0, w, 0, 0, 0, 0);
  if (!shown.at) xcb_map_window(c_, w);
  shown.at = at;
  shown.text = text;
}

// The box, its grey and its text centred in white, becomes the window's background pixmap: the server
// shows it at every exposure without asking, and the pixmap lives on with the window.
void MarkWindows::fill_box(xcb_window_t w, const std::string& text, const Edges& at) {
  const std::uint16_t width = extent(at.width()), height = extent(at.height());
  const xcb_pixmap_t pm = xcb_generate_id(c_);
  xcb_create_pixmap(c_, screen_.root_depth, pm, screen_.root, width, height);
  const std::uint32_t fill[] = {grey_};
  xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, fill);
  const xcb_rectangle_t all{0, 0, width, height};
  xcb_poly_fill_rectangle(c_, pm, gc_, 1, &all);
  if (font_ != XCB_NONE && !text.empty()) {
    const std::uint32_t ink[] = {white_};
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, ink);
    const std::int32_t x = saturating_sub(at.width(), measures_.width_of(text)) / 2;
    const std::int32_t y = saturating_add(
        saturating_sub(at.height(), saturating_add(measures_.ascent, measures_.descent)) / 2, measures_.ascent);
    const std::vector<std::uint8_t> items = text_items(text);
    xcb_poly_text_8(c_, pm, gc_, coordinate(x), coordinate(y), static_cast<std::uint32_t>(items.size()), items.data());
  }
  const std::uint32_t back[] = {pm};
  xcb_change_window_attributes(c_, w, XCB_CW_BACK_PIXMAP, back);
  xcb_free_pixmap(c_, pm);
}

std::optional<std::string> wholly_latin1(std::string_view utf8) { return decode_latin1(utf8, std::nullopt); }

std::uint32_t toolkit_dpi(std::string_view resources) {
  constexpr std::string_view kKey = "Xft.dpi:\t";
  std::uint32_t dpi = 96;
  while (!resources.empty()) {
    const std::size_t end = std::min(resources.find('\n'), resources.size());
    std::string_view line = resources.substr(0, end);
    resources.remove_prefix(std::min(end + 1, resources.size()));
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    std::uint32_t value = 0;
    const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error == std::errc{} && rest == line.data() + line.size() && value > 0) dpi = value;
  }
  return dpi;
}

}  // namespace quelk::x11

/*
 * Pulls one XML event per call to next() from a borrowed string_view, which must outlive the
 * reader. The first call checks the total size and skips a byte-order mark and a leading
 * declaration. Runs of text become Whitespace or decoded Text events, and markup() handles
 * comments, CDATA, processing instructions, end tags and start tags. open_ is a stack of full
 * element names that end tags must match, while events carry only local names. pending_end_ lets
 * an empty-element tag yield its StartElement and then its EndElement on the following call.
 * Errors name the byte position reached.
 */
#include "updates/xml.hpp"

#include "quelk_core/utf8.hpp"

namespace pelorin {

using quelk::err;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Bytes from 0x80 up are accepted one by one, so names with multi-byte UTF-8 pass without being
// decoded.
bool is_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '-' || c == '.' || u >= 0x80;
}
// Keeps what follows the last colon: "a:b:c" gives "c", and a name without a colon is returned
// whole.
std::string local_name(const std::string& name) {
  const auto colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

}  // namespace

XmlError XmlReader::error(std::string what) const {
  return XmlError{what + " at byte " + std::to_string(pos_)};
}

quelk::Result<std::string, XmlError> XmlReader::decode(std::string_view raw) const {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    const auto semi = raw.find(';', i);
    // The semicolon must lie within 12 bytes of the ampersand. "&#x10FFFF;" spans 9 and is read,
    // while a reference padded with many leading zeros is refused.
    if (semi == std::string_view::npos || semi - i > 12) return err(error("a reference has no end"));
    const std::string_view ref = raw.substr(i + 1, semi - i - 1);
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.size() >= 2 && ref[0] == '#') {
      // Only a lowercase x marks hexadecimal, so "&#X41;" fails because 'X' is no digit.
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) return err(error("a character reference has no digits"));
      std::uint32_t cp = 0;
      for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return err(error("a character reference holds a character that is no digit"));
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        // The check after each digit keeps cp within 32 bits: the largest value before a step is
        // 0x10FFFF, and 0x10FFFF*16+15 still fits.
        if (cp > 0x10FFFF) return err(error("a character reference names no character"));
      }
      // Refuses zero and the surrogate range, which are no Unicode scalar values.
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return err(error("a character reference names no character"));
      quelk::append_utf8(out, cp);
    } else {
      return err(error("the reference &" + std::string(ref) + "; is not known"));
    }
    // The loop's increment then steps past the semicolon.
    i = semi;
  }
  return out;
}

quelk::Result<std::string, XmlError> XmlReader::name() {
  const std::size_t start = pos_;
  while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
  if (pos_ == start) return err(error("a name was expected"));
  // The length is measured over the whole run of name characters, and the first-character rule is
  // checked after it.
  if (pos_ - start > limits_.max_name) return err(error("a name is longer than " + std::to_string(limits_.max_name) + " bytes"));
  const char first = text_[start];
  if ((first >= '0' && first <= '9') || first == '-' || first == '.') return err(error("a name begins with a character that may not begin it"));
  return std::string(text_.substr(start, pos_ - start));
}

quelk::Result<XmlEvent, XmlError> XmlReader::next() {
  if (!started_) {
    // Checked only on the first call. This error carries no byte position.
    if (text_.size() > limits_.max_bytes)
      return err(XmlError{"the text is longer than " + std::to_string(limits_.max_bytes) + " bytes"});
    started_ = true;
    // A byte-order mark is how many tools begin a UTF-8 note.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    // A declaration is skipped only when whitespace follows "<?xml". "<?xml?>" is not skipped here
    // and comes out of markup() as a second StartDocument.
    if (text_.substr(pos_).starts_with("<?xml") && text_.size() > pos_ + 5 && is_space(text_[pos_ + 5])) {
      const auto end = text_.find("?>", pos_);
      if (end == std::string_view::npos) return err(error("the declaration has no end"));
      pos_ = end + 2;
    }
    return XmlEvent{XmlEvent::Kind::StartDocument, {}};
  }
  // An empty-element tag's EndElement comes before any look at the rest of the text.
  if (pending_end_) {
    pending_end_ = false;
    std::string n = local_name(open_.back());
    open_.pop_back();
    return XmlEvent{XmlEvent::Kind::EndElement, std::move(n)};
  }
  if (ended_) return XmlEvent{XmlEvent::Kind::EndDocument, {}};
  if (pos_ >= text_.size()) {
    if (!open_.empty()) return err(error("the text ends inside the element " + open_.back()));
    if (!root_seen_) return err(error("the text holds no element"));
    ended_ = true;
    return XmlEvent{XmlEvent::Kind::EndDocument, {}};
  }
  if (text_[pos_] == '<') return markup();
  const auto lt = text_.find('<', pos_);
  const std::string_view raw = text_.substr(pos_, lt == std::string_view::npos ? std::string_view::npos : lt - pos_);
  pos_ += raw.size();
  bool blank = true;
  for (const char c : raw) blank = blank && is_space(c);
  // Whitespace may stand outside the root element and is given as it is, never decoded.
  if (blank) return XmlEvent{XmlEvent::Kind::Whitespace, std::string(raw)};
  if (open_.empty()) return err(error("text stands outside the root element"));
  // Character data may not contain "]]>".
  if (raw.find("]]>") != std::string_view::npos) return err(error("text holds ]]>"));
  auto decoded = decode(raw);
  if (!decoded) return err(std::move(decoded).error());
  return XmlEvent{XmlEvent::Kind::Text, std::move(*decoded)};
}

quelk::Result<XmlEvent, XmlError> XmlReader::markup() {
  const std::string_view rest = text_.substr(pos_);
  auto until = [&](std::string_view opener, std::string_view closer, XmlEvent::Kind kind) -> quelk::Result<XmlEvent, XmlError> {
    // The closer is searched from the end of the opener, so in "<!-->" the "-->" overlapping the
    // opener is not found and the comment has no end.
    const auto end = rest.find(closer, opener.size());
    if (end == std::string_view::npos) return err(error("a " + std::string(opener) + " has no end"));
    std::string body(rest.substr(opener.size(), end - opener.size()));
    pos_ += end + closer.size();
    return XmlEvent{kind, std::move(body)};
  };
  if (rest.starts_with("<!--")) {
    auto e = until("<!--", "-->", XmlEvent::Kind::Comment);
    // A comment body may not contain "--" anywhere.
    if (e && e->text.find("--") != std::string::npos) return err(error("a comment holds --"));
    return e;
  }
  if (rest.starts_with("<![CDATA[")) {
    if (open_.empty()) return err(error("CDATA stands outside the root element"));
    return until("<![CDATA[", "]]>", XmlEvent::Kind::CData);
  }
  // Any other "<!" form, DOCTYPE included, is refused, so no entity declaration is ever read.
  if (rest.starts_with("<!")) return err(error("document type declarations are not read"));
  if (rest.starts_with("<?")) {
    if (rest.starts_with("<?xml") && rest.size() > 5 && (is_space(rest[5]) || rest[5] == '?')) {
      // A second declaration: given as a second start of the document for the caller to refuse.
      const auto end = rest.find("?>");
      if (end == std::string_view::npos) return err(error("the declaration has no end"));
      pos_ += end + 2;
      return XmlEvent{XmlEvent::Kind::StartDocument, {}};
    }
    // The body holds the target and its data together, without the delimiters.
    return until("<?", "?>", XmlEvent::Kind::ProcessingInstruction);
  }
  if (rest.starts_with("</")) {
    pos_ += 2;
    auto n = name();
    if (!n) return err(std::move(n).error());
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    if (pos_ >= text_.size() || text_[pos_] != '>') return err(error("an end tag has no end"));
    ++pos_;
    // The match uses the full name with its prefix, while the event gives only the local name.
    if (open_.empty() || open_.back() != *n) return err(error("the end tag " + *n + " closes no open element"));
    open_.pop_back();
    return XmlEvent{XmlEvent::Kind::EndElement, local_name(*n)};
  }
  ++pos_;
  auto n = name();
  if (!n) return err(std::move(n).error());
  if (open_.empty() && root_seen_) return err(error("a second root element begins"));
  // With the default of 32, the 33rd nested start tag fails.
  if (open_.size() >= limits_.max_depth)
    return err(error("elements are nested deeper than " + std::to_string(limits_.max_depth)));
  std::vector<std::string> attributes;
  for (;;) {
    const std::size_t before = pos_;
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) return err(error("a start tag has no end"));
    if (text_[pos_] == '>' || text_.substr(pos_).starts_with("/>")) break;
    // Ending a previous name or value without white space fails, as in `<a b="1"c="2">`.
    if (pos_ == before) return err(error("attributes need white space between them"));
    auto attribute = name();
    if (!attribute) return err(std::move(attribute).error());
    for (const auto& a : attributes)
      if (a == *attribute) return err(error("the attribute " + a + " stands twice"));
    // With the default of 32, the 33rd attribute fails.
    if (attributes.size() >= limits_.max_attributes) return err(error("an element has too many attributes"));
    attributes.push_back(*attribute);
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    if (pos_ >= text_.size() || text_[pos_] != '=') return err(error("an attribute has no value"));
    ++pos_;
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) return err(error("an attribute value has no quotes"));
    const char quote = text_[pos_++];
    // The value ends at the next quote of the same kind, so the other kind may appear inside.
    const auto end = text_.find(quote, pos_);
    if (end == std::string_view::npos) return err(error("an attribute value has no end"));
    const std::string_view value = text_.substr(pos_, end - pos_);
    if (value.find('<') != std::string_view::npos) return err(error("an attribute value holds <"));
    // The value is decoded only to check its references; the result is dropped.
    auto decoded = decode(value);
    if (!decoded) return err(std::move(decoded).error());
    pos_ = end + 1;
  }
  root_seen_ = true;
  open_.push_back(*n);
  // The loop left only on '>' or "/>", so '/' here always starts "/>".
  if (text_[pos_] == '/') {
    pos_ += 2;
    pending_end_ = true;
  } else {
    ++pos_;
  }
  return XmlEvent{XmlEvent::Kind::StartElement, local_name(*n)};
}

}  // namespace pelorin

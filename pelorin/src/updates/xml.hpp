#pragma once
// A minimal XML reader that gives events, for the small note inside an update package. It reads
// elements, attributes (checked, then dropped), text with the five named and the numeric character
// references, CDATA, comments and processing instructions. It refuses document type declarations (no
// entity of a package's choosing is ever expanded) and bounds depth, names, attributes and size.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quelk_core/result.hpp"

namespace pelorin {

struct XmlEvent {
  enum class Kind : std::uint8_t {
    StartDocument,
    EndDocument,
    StartElement,  // `text` is the element's local name (any prefix dropped)
    EndElement,
    Text,
    CData,
    ProcessingInstruction,
    Comment,
    Whitespace,
  };
  Kind kind = Kind::StartDocument;
  std::string text;
};

struct XmlError {
  std::string text;
};

struct XmlLimits {
  std::size_t max_bytes = 1048576;
  std::size_t max_depth = 32;
  std::size_t max_name = 256;
  std::size_t max_attributes = 32;
};

class XmlReader {
 public:
  explicit XmlReader(std::string_view text, XmlLimits limits = {}) : text_(text), limits_(limits) {}
  // The next event; EndDocument repeats once reached.
  quelk::Result<XmlEvent, XmlError> next();

 private:
  quelk::Result<XmlEvent, XmlError> markup();
  quelk::Result<std::string, XmlError> name();
  quelk::Result<std::string, XmlError> decode(std::string_view raw) const;
  XmlError error(std::string what) const;

  std::string_view text_;
  XmlLimits limits_;
  std::size_t pos_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool root_seen_ = false;
  bool pending_end_ = false;  // an empty-element tag gives its end next
  std::vector<std::string> open_;
};

}  // namespace pelorin

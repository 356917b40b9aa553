#pragma once
// Strict JSON reading for the stored files.
//
// The stored files are read strictly, so the tree kept here is not nlohmann's: members stay in file
// order with keys named twice kept (the readers refuse or skip them as their rules say), whole numbers
// are told apart from fractions and by sign, nesting is bounded and a byte-order mark is refused.
// For a large file (the recording) `sax_parse` streams events without building a tree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quelk_core/result.hpp"

namespace quelk::json {

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

struct Member;

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t uint = 0;  // Kind::Unsigned
  std::int64_t sint = 0;   // Kind::Negative (always below zero)
  double real = 0.0;       // Kind::Float (a fraction, an exponent, or a whole number too large for 64 bits)
  std::string text;        // Kind::String
  std::vector<Value> items;     // Kind::Array
  std::vector<Member> members;  // Kind::Object, in file order, keys named twice kept

  bool is_null() const noexcept { return kind == Kind::Null; }
  bool is_bool() const noexcept { return kind == Kind::Bool; }
  bool is_string() const noexcept { return kind == Kind::String; }
  bool is_array() const noexcept { return kind == Kind::Array; }
  bool is_object() const noexcept { return kind == Kind::Object; }
  bool is_integer() const noexcept { return kind == Kind::Unsigned || kind == Kind::Negative; }

  // The first member named `key`, or null.
  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;
  std::size_t count(std::string_view key) const noexcept;

  // The number when it is a whole number that fits the width; nothing otherwise.
  std::optional<std::uint32_t> as_u32() const noexcept;
  std::optional<std::uint64_t> as_u64() const noexcept;
  std::optional<std::int32_t> as_i32() const noexcept;
  std::optional<std::int64_t> as_i64() const noexcept;

  static Value null();
  static Value from_bool(bool b);
  static Value from_string(std::string s);
  static Value from_u64(std::uint64_t u);
  static Value from_i64(std::int64_t i);
};

// One member of an object: its key and value.
struct Member {
  std::string first;
  Value second;
};

inline constexpr std::size_t kDefaultMaxDepth = 128;

struct ParseError {
  std::string text;  // the reader's own text; never shown to the user
};

// The SAX events of one JSON text as Values: scalars go to put(), containers to open() and close(),
// keys to key(). A builder decides where each goes (the whole tree, or only what its reader looks at).
class ValueSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return put(Value{}); }
  bool boolean(bool v) override { return put(Value::from_bool(v)); }
  bool number_integer(number_integer_t v) override { return put(Value::from_i64(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Value::from_u64(v)); }
  bool number_float(number_float_t v, const string_t&) override {
    Value x;
    x.kind = Kind::Float;
    x.real = v;
    return put(std::move(x));
  }
  bool string(string_t& v) override { return put(Value::from_string(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Kind::Object); }
  bool start_array(std::size_t) override { return open(Kind::Array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 protected:
  virtual bool put(Value v) = 0;
  virtual bool open(Kind kind) = 0;
  virtual bool close() = 0;
};

// Parses one whole JSON text. Refuses a byte-order mark, invalid UTF-8, trailing content and nesting
// deeper than max_depth (counted in arrays and objects).
Result<Value, ParseError> parse(std::string_view text, std::size_t max_depth = kDefaultMaxDepth);

// Streams the events of one whole JSON text to handler (nlohmann's SAX interface, which reports every
// key in order, duplicates included, and tells unsigned, negative and fractional numbers apart).
// Refuses a byte-order mark and stops when the handler returns false or nesting passes max_depth.
// Returns the reader's error text on refusal.
std::optional<ParseError> sax_parse(std::string_view text, nlohmann::json_sax<nlohmann::json>& handler,
                                    std::size_t max_depth = kDefaultMaxDepth);

// JSON string literal (with quotes) for a UTF-8 text; nothing when the text is not valid UTF-8.
std::optional<std::string> quote(std::string_view text);

}  // namespace quelk::json

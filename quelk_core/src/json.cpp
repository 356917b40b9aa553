/*
 * Parses JSON text with nlohmann's event (SAX) interface in strict mode. A leading byte-order mark
 * is refused first, and every handler is wrapped in Guard, which limits how deeply objects and
 * arrays nest and keeps the first error text. parse feeds the events to TreeBuilder, which builds
 * a Value tree whose object members stay in a vector in file order, duplicate keys included; find
 * returns the first match and count shows how many there are. The number accessors accept a value
 * only when it fits the asked type. quote escapes text through nlohmann's dump and returns nothing
 * when dump throws.
 */
#include "quelk_core/json.hpp"

#include <limits>

namespace quelk::json {

namespace {

using Sax = nlohmann::json_sax<nlohmann::json>;

// True only when the first three bytes are the UTF-8 byte-order mark; text shorter than three
// bytes never matches.
bool starts_with_bom(std::string_view text) {
  return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
         static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

// Wraps a handler to bound nesting and to keep the parser's error text.
class Guard final : public Sax {
 public:
  // The inner handler is held by reference and must outlive the guard. Depth counts objects and
  // arrays together: with max_depth 2, [[1]] passes and [[[1]]] is refused at the third opening.
  Guard(Sax& inner, std::size_t max_depth) : inner_(inner), max_depth_(max_depth) {}

  bool null() override { return inner_.null(); }
  bool boolean(bool v) override { return inner_.boolean(v); }
  bool number_integer(number_integer_t v) override { return inner_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return inner_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) override { return inner_.number_float(v, s); }
  bool string(string_t& v) override { return inner_.string(v); }
  // Returning false ends the parse, and the kept text becomes the error that sax_parse reports.
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  // enter runs first, so a container that is nested too deeply never reaches the inner handler.
  bool start_object(std::size_t n) override { return enter() && inner_.start_object(n); }
  bool key(string_t& v) override { return inner_.key(v); }
  bool end_object() override {
    --depth_;
    return inner_.end_object();
  }
  bool start_array(std::size_t n) override { return enter() && inner_.start_array(n); }
  bool end_array() override {
    --depth_;
    return inner_.end_array();
  }
  // Keeps nlohmann's own message; returning false ends the parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  // Empty when the inner handler refused a value without Guard seeing a reason, and then sax_parse
  // falls back to a generic text.
  std::optional<std::string> error_text() const { return error_; }

 private:
  // The depth rises even when the limit is passed; that does no harm because the parse stops
  // there.
  bool enter() {
    if (++depth_ > max_depth_) return fail("the JSON text is nested too deeply");
    return true;
  }
  bool fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  Sax& inner_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::optional<std::string> error_;
};

// Builds the ordered tree.
class TreeBuilder final : public ValueSax {
 public:
  // Appends a member with a null value to the innermost open object, and slot hands that value to
  // the next event. A repeated key adds a second member rather than replacing the first.
  bool key(string_t& k) override {
    stack_.back()->members.push_back(Member{std::move(k), Value{}});
    return true;
  }

  // The finished tree; it stays null until an event fills it.
  Value root;

 private:
  // The next value lands in the root when nothing is open, in a new item of an open array, or in
  // the member whose key just arrived. The pointers kept on stack_ stay valid because only the
  // innermost open container grows, and its ancestors' vectors are left alone until it closes.
  Value* slot() {
    if (stack_.empty()) return &root;
    Value* top = stack_.back();
    if (top->kind == Kind::Array) {
      top->items.emplace_back();
      return &top->items.back();
    }
    return &top->members.back().second;
  }
  bool put(Value v) override {
    *slot() = std::move(v);
    return true;
  }
  // The slot is reset before its kind is set, so a container never keeps an earlier value's
  // fields.
  bool open(Kind kind) override {
    Value* s = slot();
    *s = Value{};
    s->kind = kind;
    stack_.push_back(s);
    return true;
  }
  bool close() override {
    stack_.pop_back();
    return true;
  }
  std::vector<Value*> stack_;
};

}  // namespace

// Linear search that returns the first of any duplicate members.
const Value* Value::find(std::string_view key) const noexcept {
  for (const auto& m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value* Value::find(std::string_view key) noexcept {
  for (auto& m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

// Lets callers find a key that is repeated, which find alone would hide.
std::size_t Value::count(std::string_view key) const noexcept {
  std::size_t n = 0;
  for (const auto& m : members) n += m.first == key;
  return n;
}

std::optional<std::uint64_t> Value::as_u64() const noexcept {
  if (kind == Kind::Unsigned) return uint;
  return std::nullopt;
}

// 4294967296 gives nothing, while 4294967295 passes.
std::optional<std::uint32_t> Value::as_u32() const noexcept {
  if (kind == Kind::Unsigned && uint <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(uint);
  return std::nullopt;
}

// A Negative value passes as it is; an Unsigned value passes only up to the signed limit, so
// 9223372036854775808 gives nothing.
std::optional<std::int64_t> Value::as_i64() const noexcept {
  if (kind == Kind::Negative) return sint;
  if (kind == Kind::Unsigned && uint <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(uint);
  return std::nullopt;
}

// -2147483649 gives nothing, while -2147483648 passes.
std::optional<std::int32_t> Value::as_i32() const noexcept {
  auto v = as_i64();
  if (v && *v >= std::numeric_limits<std::int32_t>::min() && *v <= std::numeric_limits<std::int32_t>::max())
    return static_cast<std::int32_t>(*v);
  return std::nullopt;
}

Value Value::null() { return Value{}; }

Value Value::from_bool(bool b) {
  Value v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}

Value Value::from_string(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}

Value Value::from_u64(std::uint64_t u) {
  Value v;
  v.kind = Kind::Unsigned;
  v.uint = u;
  return v;
}

// A non-negative number is stored as Unsigned, so as_u64 and as_u32 accept it.
Value Value::from_i64(std::int64_t i) {
  if (i >= 0) return from_u64(static_cast<std::uint64_t>(i));
  Value v;
  v.kind = Kind::Negative;
  v.sint = i;
  return v;
}

// strict=true makes anything after the single top-level value an error. Exceptions, from the
// handler or from allocation, turn into a ParseError, and nothing is returned on success.
std::optional<ParseError> sax_parse(std::string_view text, nlohmann::json_sax<nlohmann::json>& handler,
                                    std::size_t max_depth) {
  if (starts_with_bom(text)) return ParseError{"a byte-order mark is not allowed"};
  Guard guard(handler, max_depth);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &guard, nlohmann::json::input_format_t::json,
                                   /*strict=*/true);
  } catch (const std::exception& ex) {
    return ParseError{ex.what()};
  }
  if (ok) return std::nullopt;
  return ParseError{guard.error_text().value_or("the JSON text was refused")};
}

Result<Value, ParseError> parse(std::string_view text, std::size_t max_depth) {
  TreeBuilder builder;
  if (auto error = sax_parse(text, builder, max_depth)) return err(std::move(*error));
  return std::move(builder.root);
}

// dump adds the quotes and escapes; text that is not valid UTF-8 makes it throw, which gives
// nothing here.
std::optional<std::string> quote(std::string_view text) {
  try {
    return nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace quelk::json

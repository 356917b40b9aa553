// The JSON forms of the settings: the strict readers, the repair of enumeration texts of later
// releases, the key-uniqueness walk, the loader and the pretty writer.

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <span>

#include "quelk_core/settings.hpp"

namespace quelk {

namespace {

using json::Kind;
using json::Value;
using Fail = std::optional<std::string>;

// ---------------------------------------------------------------------------------------------------
// The tree the readers work on.
//
// The file is read whole with no limit on its size, so the tree keeps only what a reader can look at:
// the members a record names (at most twice each: a second one is refused anyway), the elements of a
// record array up to one past its field count, and scalars. Everything else (unknown members, the
// contents of a container where a scalar belongs) is dropped while parsing, so a huge file costs the
// memory of its text, not of a node per value. Reading the pruned tree gives the same answer as
// reading the whole text.

enum class Shape : std::uint8_t { Leaf, Enum, Settings, Click, Interval, Point, Playback, Options, Pair };

// One member of a record: its name and the shape its value is read with. A field's index in its
// table is the index read_record passes to its callback, so each table's order must match its
// reader's switch and the positional order of the array form.
struct Field {
  std::string_view name;
  Shape shape;
};

// Order matches the cases of read_settings_value: index 0 is version and index 16, the default
// case, is last_run_version.
constexpr std::array<Field, 17> kSettingsFields{{{"version", Shape::Leaf},
                                                 {"click", Shape::Click},
                                                 {"shortcut", Shape::Leaf},
                                                 {"play_shortcut", Shape::Leaf},
                                                 {"record_shortcut", Shape::Leaf},
                                                 {"playback", Shape::Playback},
                                                 {"record", Shape::Options},
                                                 {"minimize_playing", Shape::Leaf},
                                                 {"minimize_recording", Shape::Leaf},
                                                 {"on_finish", Shape::Enum},
                                                 {"notify", Shape::Leaf},
                                                 {"usage_data", Shape::Leaf},
                                                 {"sharing_device", Shape::Leaf},
                                                 {"sharing_withdrawn", Shape::Leaf},
                                                 {"window_position", Shape::Pair},
                                                 {"recorder_position", Shape::Pair},
                                                 {"last_run_version", Shape::Leaf}}};
// Order matches read_click; index 8, spot, is its default case.
constexpr std::array<Field, 9> kClickFields{{{"interval", Shape::Interval},
                                             {"vary", Shape::Leaf},
                                             {"variation", Shape::Leaf},
                                             {"button", Shape::Enum},
                                             {"kind", Shape::Enum},
                                             {"counted", Shape::Leaf},
                                             {"count", Shape::Leaf},
                                             {"use_spot", Shape::Leaf},
                                             {"spot", Shape::Point}}};
// Read positionally and passed to Interval::make as hours, minutes, seconds, millis.
constexpr std::array<Field, 4> kIntervalFields{
    {{"hours", Shape::Leaf}, {"minutes", Shape::Leaf}, {"seconds", Shape::Leaf}, {"millis", Shape::Leaf}}};
// Point and Pair share these names, but key() never keeps members of a Pair. A position given as
// an object therefore prunes to an empty object that read_position refuses, while a point may be
// an object or an array.
constexpr std::array<Field, 2> kPointFields{{{"x", Shape::Leaf}, {"y", Shape::Leaf}}};
// Order matches read_playback; index 6, gap_seconds, is its default case.
constexpr std::array<Field, 7> kPlaybackFields{{{"speed", Shape::Enum},
                                                {"counted", Shape::Leaf},
                                                {"count", Shape::Leaf},
                                                {"gap_on", Shape::Leaf},
                                                {"gap_hours", Shape::Leaf},
                                                {"gap_minutes", Shape::Leaf},
                                                {"gap_seconds", Shape::Leaf}}};
constexpr std::array<Field, 3> kOptionsFields{
    {{"clicks", Shape::Leaf}, {"moves", Shape::Leaf}, {"delays", Shape::Leaf}}};
constexpr std::array<Field, 2> kPairFields{{{"x", Shape::Leaf}, {"y", Shape::Leaf}}};

// Leaf and Enum have no fields and get an empty span, so slot() keeps at most one element of an
// array given where an Enum belongs.
std::span<const Field> fields_of(Shape shape) {
  switch (shape) {
    case Shape::Settings:
      return kSettingsFields;
    case Shape::Click:
      return kClickFields;
    case Shape::Interval:
      return kIntervalFields;
    case Shape::Point:
      return kPointFields;
    case Shape::Playback:
      return kPlaybackFields;
    case Shape::Options:
      return kOptionsFields;
    case Shape::Pair:
      return kPairFields;
    case Shape::Leaf:
    case Shape::Enum:
      break;
  }
  return {};
}

// Where a value met while parsing goes: kept with the shape its reader expects, or dropped.
struct Slot {
  // slot() clears keep once the value is placed, so each key feeds exactly one value.
  bool keep = false;
  Shape shape = Shape::Leaf;
};

// Builds the pruned tree from parser events. A stack of frames tracks the containers being filled,
// key() decides whether the next value is kept, and slot() gives each value its place and shape;
// put() stores scalars and open()/close() push and pop containers.
class PrunedTreeBuilder final : public json::ValueSax {
 public:
  bool key(string_t& k) override {
    Frame& top = stack_.back();
    // Reset on every key, so a value following an unkept key is dropped.
    top.pending = Slot{};
    // Inside a dropped container nothing is kept, however deep.
    if (!top.node) return true;
    if (top.shape == Shape::Enum) {
      // {"Name": null}: one member decides; a second one is enough to refuse the form.
      if (top.node->members.size() < 2) top.pending = Slot{true, Shape::Leaf};
    } else {
      for (const auto& f : fields_of(top.shape)) {
        // A named member is kept at most twice: with three "count" members, two are kept and
        // read_record refuses at the second. Unknown keys and every member of a Pair are never
        // kept.
        if (f.name == k && top.shape != Shape::Pair && top.node->count(k) < 2) {
          top.pending = Slot{true, f.shape};
          break;
        }
      }
    }
    // The member is added with an empty value now; slot() fills members.back() when the value
    // arrives, which the parser delivers right after its key.
    if (top.pending.keep) top.node->members.push_back(json::Member{std::move(k), Value{}});
    return true;
  }

  // Complete once sax_parse returns; parse_pruned moves it out.
  Value root;

 private:
  struct Frame {
    Value* node;  // null while inside a dropped value
    // The container's own shape, which selects the field table for its members or elements.
    Shape shape;
    Slot pending;  // objects: where the value of the last key goes
  };

  // Where the next value goes, and with which shape.
  std::pair<Value*, Shape> slot() {
    // The first value of the text is the root and is read as a Settings record.
    if (stack_.empty()) return {&root, Shape::Settings};
    Frame& top = stack_.back();
    if (!top.node) return {nullptr, Shape::Leaf};
    if (top.node->kind == Kind::Object) {
      if (!top.pending.keep) return {nullptr, Shape::Leaf};
      // Cleared so only the value right after the key lands in the member.
      top.pending.keep = false;
      return {&top.node->members.back().second, top.pending.shape};
    }
    // An array of a record (or of a position): its fields in order, and one element past them so that
    // the reader sees that the array is too long. A container where a scalar belongs keeps no contents.
    const auto fields = fields_of(top.shape);
    // A Settings record has no array form, so all its elements are dropped. For a two-field Pair,
    // elements 0 to 2 are kept and the fourth onward dropped, since the third alone shows the
    // array is too long.
    if (top.shape == Shape::Settings || top.node->items.size() > fields.size()) return {nullptr, Shape::Leaf};
    const std::size_t i = top.node->items.size();
    top.node->items.emplace_back();
    // The extra element gets the Leaf shape, so a container there keeps no contents.
    return {&top.node->items.back(), i < fields.size() ? fields[i].shape : Shape::Leaf};
  }

  // A scalar goes to its slot or is discarded. Returning true keeps the parse going, so the syntax
  // of dropped parts is still checked.
  bool put(Value v) override {
    auto [at, shape] = slot();
    if (at) *at = std::move(v);
    return true;
  }

  bool open(Kind kind) override {
    auto [at, shape] = slot();
    if (at) {
      // The kind is set even for a Leaf so the reader sees a container and refuses it.
      at->kind = kind;
      // A container where a scalar is expected is refused whatever it holds.
      if (shape == Shape::Leaf) at = nullptr;
    }
    // A frame is pushed for dropped containers too, so every close() pops the frame its open()
    // pushed.
    stack_.push_back(Frame{at, shape, Slot{}});
    return true;
  }

  bool close() override {
    stack_.pop_back();
    return true;
  }

  std::vector<Frame> stack_;
};

// Syntax errors and nesting deeper than kDefaultMaxDepth come back as the parser's error;
// otherwise the pruned root is returned.
Result<Value, json::ParseError> parse_pruned(std::string_view text) {
  PrunedTreeBuilder builder;
  if (auto error = json::sax_parse(text, builder, json::kDefaultMaxDepth)) return err(std::move(*error));
  return std::move(builder.root);
}

// ---------------------------------------------------------------------------------------------------
// Readers of single values.

Fail read_u32(const Value& v, std::uint32_t& out) {
  // Any value as_u32 refuses gives the message; out is written only on success, as in each reader
  // below.
  auto n = v.as_u32();
  if (!n) return "expected a whole number from 0 to 4294967295";
  out = *n;
  return std::nullopt;
}

Fail read_i32(const Value& v, std::int32_t& out) {
  auto n = v.as_i32();
  if (!n) return "expected a whole number from -2147483648 to 2147483647";
  out = *n;
  return std::nullopt;
}

Fail read_bool(const Value& v, bool& out) {
  if (!v.is_bool()) return "expected true or false";
  out = v.boolean;
  return std::nullopt;
}

// Reads the number and then applies the given check, such as check_count. A number out of its
// range returns the ValueError text and leaves out unchanged.
Fail read_checked_u32(const Value& v, std::uint32_t& out, Status<ValueError> (*check)(std::uint32_t) noexcept) {
  std::uint32_t n = 0;
  if (auto e = read_u32(v, n)) return e;
  if (auto ok = check(n); !ok) return std::string(ok.error().text());
  out = n;
  return std::nullopt;
}

template <class E>
Fail read_enum(const Value& v, E& out) {
  // Accepts a plain string "Left" or a one-member object {"Left": null}. key() keeps at most two
  // members of an Enum object, so any extra member shows here as a size of 2 and is refused.
  const std::string* name = nullptr;
  if (v.is_string()) {
    name = &v.text;
  } else if (v.is_object() && v.members.size() == 1 && v.members[0].second.is_null()) {
    name = &v.members[0].first;
  }
  if (!name) return "expected the name of a value";
  // A well-formed but unknown name is refused here; load_settings_text removes such strings
  // beforehand with repair().
  auto e = enum_from_name<E>(*name);
  if (!e) return "the name is not one of the values";
  out = *e;
  return std::nullopt;
}

Fail read_shortcut(const Value& v, Shortcut& out) {
  if (!v.is_string()) return "expected the text of a shortcut";
  auto s = Shortcut::parse(v.text);
  if (!s) return std::string(s.error().text());
  out = *s;
  return std::nullopt;
}

Fail read_position(const Value& v, std::optional<ScreenPoint>& out) {
  // null clears a stored position. Anything other than a two-element array, including the object
  // form, is refused.
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  if (!v.is_array() || v.items.size() != 2) return "expected null or an array of two numbers";
  ScreenPoint p;
  if (auto e = read_i32(v.items[0], p.x)) return e;
  if (auto e = read_i32(v.items[1], p.y)) return e;
  out = p;
  return std::nullopt;
}

// A record in object form (members in any order, unknown keys skipped, a named member refused when it
// comes twice) or, where `array_form` allows, as an array of its members' values in field order.
// Absent members keep the values `read_field` was given beforehand when `has_defaults`, else they are
// refused.
template <class ReadField>
Fail read_record(const Value& v, std::span<const Field> fields, bool has_defaults, bool array_form,
                 ReadField&& read_field) {
  // One flag per field; no table here has more than 17 fields.
  std::array<bool, 32> seen{};
  if (v.is_object()) {
    for (const auto& m : v.members) {
      std::size_t i = 0;
      while (i < fields.size() && fields[i].name != m.first) ++i;
      if (i == fields.size()) continue;
      if (seen[i]) return "the field " + std::string(fields[i].name) + " is named twice";
      seen[i] = true;
      // Errors nest their path, so a bad count inside click reads "at click: at count: " followed
      // by the check's text. Callbacks write as they go, so fields read before a failing one stay
      // written.
      if (auto e = read_field(i, m.second)) return "at " + std::string(fields[i].name) + ": " + *e;
    }
    if (!has_defaults) {
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (!seen[i]) return "the field " + std::string(fields[i].name) + " is missing";
    }
    return std::nullopt;
  }
  if (array_form && v.is_array()) {
    // An array longer than the field list is refused; pruning keeps one extra element so this test
    // still sees it.
    if (v.items.size() > fields.size()) return "the array holds more values than the record has fields";
    for (std::size_t i = 0; i < v.items.size(); ++i)
      if (auto e = read_field(i, v.items[i])) return "at " + std::string(fields[i].name) + ": " + *e;
    // With defaults, a short array leaves the trailing fields as they were. Without defaults, the
    // first absent field is named: [1, 2] for an interval reports seconds missing.
    if (!has_defaults && v.items.size() < fields.size())
      return "the field " + std::string(fields[v.items.size()].name) + " is missing";
    return std::nullopt;
  }
  // Any other kind, null or a scalar included, is refused.
  return array_form ? "expected an object or an array" : "expected an object";
}

Fail read_interval(const Value& v, Interval& out) {
  // Parts gather locally and reach out only after Interval::make accepts their total, so a refused
  // interval such as [0, 0, 0, 0] leaves out unchanged and returns the zero-interval text.
  std::array<std::uint32_t, 4> parts{};
  if (auto e = read_record(v, kIntervalFields, false, true,
                           [&](std::size_t i, const Value& x) { return read_u32(x, parts[i]); }))
    return e;
  auto interval = Interval::make(parts[0], parts[1], parts[2], parts[3]);
  if (!interval) return std::string(interval.error().text());
  out = *interval;
  return std::nullopt;
}

Fail read_point(const Value& v, ScreenPoint& out) {
  ScreenPoint p;
  // Index 0 writes x and index 1 writes y, matching kPointFields.
  if (auto e = read_record(v, kPointFields, false, true,
                           [&](std::size_t i, const Value& x) { return read_i32(x, i == 0 ? p.x : p.y); }))
    return e;
  out = p;
  return std::nullopt;
}

Fail read_click(const Value& v, ClickSettings& c) {
  // With defaults, absent members keep the values c already held.
  return read_record(v, kClickFields, true, true, [&](std::size_t i, const Value& x) -> Fail {
    switch (i) {
      case 0: return read_interval(x, c.interval);
      case 1: return read_bool(x, c.vary);
      case 2: return read_checked_u32(x, c.variation, check_variation);
      case 3: return read_enum(x, c.button);
      case 4: return read_enum(x, c.kind);
      case 5: return read_bool(x, c.counted);
      case 6: return read_checked_u32(x, c.count, check_count);
      case 7: return read_bool(x, c.use_spot);
      default: return read_point(x, c.spot);
    }
  });
}

Fail read_playback(const Value& v, PlaybackSettings& p) {
  return read_record(v, kPlaybackFields, true, true, [&](std::size_t i, const Value& x) -> Fail {
    switch (i) {
      case 0: return read_enum(x, p.speed);
      case 1: return read_bool(x, p.counted);
      case 2: return read_checked_u32(x, p.count, check_count);
      case 3: return read_bool(x, p.gap_on);
      // The gap parts take any u32 and have no range check here.
      case 4: return read_u32(x, p.gap_hours);
      case 5: return read_u32(x, p.gap_minutes);
      default: return read_u32(x, p.gap_seconds);
    }
  });
}

Fail read_options(const Value& v, RecordOptions& out) {
  RecordOptions o;  // every member defaults to true
  if (auto e = read_record(v, kOptionsFields, true, true, [&](std::size_t i, const Value& x) {
        return read_bool(x, i == 0 ? o.clicks : i == 1 ? o.moves : o.delays);
      }))
    return e;
  // Since all three start true, leaving a field out keeps it on. {"clicks": false} passes because
  // moves stays true, while {"clicks": false, "moves": false} is refused by make.
  auto checked = RecordOptions::make(o.clicks, o.moves, o.delays);
  if (!checked) return std::string(checked.error().text());
  out = *checked;
  return std::nullopt;
}

Fail read_settings_value(const Value& v, Settings& s) {
  // With array_form off the top level must be an object; absent members keep the values s already
  // had.
  return read_record(v, kSettingsFields, true, false, [&](std::size_t i, const Value& x) -> Fail {
    switch (i) {
      case 0: return read_u32(x, s.version);
      case 1: return read_click(x, s.click);
      case 2: return read_shortcut(x, s.shortcut);
      case 3: return read_shortcut(x, s.play_shortcut);
      case 4: return read_shortcut(x, s.record_shortcut);
      case 5: return read_playback(x, s.playback);
      case 6: return read_options(x, s.record);
      case 7: return read_bool(x, s.minimize_playing);
      case 8: return read_bool(x, s.minimize_recording);
      case 9: return read_enum(x, s.on_finish);
      case 10: return read_bool(x, s.notify);
      case 11: return read_bool(x, s.usage_data);
      case 12:
        // null clears the stored device and a string replaces it.
        if (x.is_null()) {
          s.sharing_device.reset();
        } else if (x.is_string()) {
          s.sharing_device = x.text;
        } else {
          return "expected null or a text";
        }
        return std::nullopt;
      case 13: return read_bool(x, s.sharing_withdrawn);
      case 14: return read_position(x, s.window_position);
      case 15: return read_position(x, s.recorder_position);
      default:
        // A text that is not a version reads as none; only a text is allowed here.
        if (!x.is_string()) return "expected the text of a version";
        s.last_run_version = Version::parse(x.text);
        return std::nullopt;
    }
  });
}

// ---------------------------------------------------------------------------------------------------
// Repair of enumeration texts of later releases.

struct RepairRow {
  std::string_view holder;  // member of the top-level object that holds the key; empty: the top level
  std::string_view key;
  // The dotted name reported in SettingsLoad::dropped.
  std::string_view path;
  // True when the text names a value of the current enumeration.
  bool (*known)(std::string_view) noexcept;
};

constexpr std::array<RepairRow, 4> kRepairs{{
    {"click", "button", "click.button", &is_known_text<MouseButton>},
    {"click", "kind", "click.kind", &is_known_text<ClickKind>},
    {"playback", "speed", "playback.speed", &is_known_text<Speed>},
    {"", "on_finish", "on_finish", &is_known_text<FinishAction>},
}};

// For each row, finds the holder and its first member with the row's key. When that value is a
// string the enumeration does not know, such as an on_finish name it lacks, the member is erased
// so the record keeps its default, and the row's path is recorded. Object forms and other kinds
// are left to read_enum.
std::vector<std::string_view> repair(Value& root) {
  std::vector<std::string_view> dropped;
  for (const auto& row : kRepairs) {
    Value* holder = row.holder.empty() ? &root : root.find(row.holder);
    // A missing or non-object holder is skipped; read_settings_value judges its kind later.
    if (!holder || !holder->is_object()) continue;
    auto it = std::find_if(holder->members.begin(), holder->members.end(),
                           [&](const json::Member& m) { return m.first == row.key; });
    if (it == holder->members.end() || !it->second.is_string() || row.known(it->second.text)) continue;
    holder->members.erase(it);
    dropped.push_back(row.path);
  }
  return dropped;
}

// ---------------------------------------------------------------------------------------------------
// Keys named twice, anywhere in a text.

std::uint64_t fnv1a(std::string_view text) noexcept {
  std::uint64_t h = 1469598103934665603ull;
  // Equal keys always give equal hashes, which is all end_object relies on; different keys with
  // equal hashes are still told apart by comparing their text.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Walks the whole text without building values, keeping only the keys of each open object. It
// stops the parse at the first object that names a key twice and sets named_twice, so callers can
// tell that stop from a syntax error.
class UniqueKeyWalker final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    objects_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    // The keys of an object are kept back to back in one buffer and compared once it closes, which
    // costs little more than the keys' own bytes however many there are.
    auto& o = objects_.back();
    // starts records where each key begins in the shared buffer.
    o.starts.push_back(o.keys.size());
    o.keys += k;
    return true;
  }
  bool end_object() override {
    auto& o = objects_.back();
    const std::size_t n = o.starts.size();
    auto key_at = [&](std::size_t i) {
      // The last key ends at the end of the buffer.
      const std::size_t end = i + 1 < n ? o.starts[i + 1] : o.keys.size();
      return std::string_view(o.keys).substr(o.starts[i], end - o.starts[i]);
    };
    // Sorted by hash, a key named twice sits next to its twin among the keys of equal hash.
    std::vector<std::pair<std::uint64_t, std::size_t>> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = {fnv1a(key_at(i)), i};
    std::sort(order.begin(), order.end());
    for (std::size_t run = 0; run < n;) {
      std::size_t end = run + 1;
      while (end < n && order[end].first == order[run].first) ++end;
      // Keys are compared pairwise only within a run of equal hash. Keys "a", "b", "a" sort so
      // that both hashes of "a" sit together, and comparing them stops the walk.
      for (std::size_t i = run; i < end; ++i)
        for (std::size_t j = i + 1; j < end; ++j)
          if (key_at(order[i].second) == key_at(order[j].second)) {
            named_twice = true;
            // Returning false aborts the parse, so sax_parse reports an error that
            // check_unique_keys turns into the named-twice message.
            return false;
          }
      run = end;
    }
    // The finished object's keys are dropped, leaving its parent's entry at the back again.
    objects_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // A syntax error also stops the walk, with named_twice still false.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool named_twice = false;

 private:
  struct Keys {
    std::string keys;
    std::vector<std::size_t> starts;
  };
  std::vector<Keys> objects_;
};

// The fallback for any file that cannot be used: default settings, kind Unreadable and usage_data
// forced off.
SettingsLoad unreadable_settings() {
  SettingsLoad load;
  load.kind = SettingsLoad::Kind::Unreadable;
  load.settings.usage_data = false;
  return load;
}

}  // namespace

Status<SettingsReadError> check_unique_keys(std::string_view text) {
  UniqueKeyWalker walker;
  if (auto error = json::sax_parse(text, walker, json::kDefaultMaxDepth)) {
    // named_twice tells the stop in end_object apart from a syntax error.
    if (walker.named_twice) return err(SettingsReadError{"an object names a field twice"});
    return err(SettingsReadError{std::move(error->text)});
  }
  return ok_unit();
}

// The strict reader does no repair and no version check, so an unknown enumeration name fails.
// Absent members keep the values of a default Settings.
Result<Settings, SettingsReadError> read_settings(std::string_view text) {
  auto tree = parse_pruned(text);
  if (!tree) return err(SettingsReadError{std::move(tree.error().text)});
  Settings s;
  if (auto e = read_settings_value(*tree, s)) return err(SettingsReadError{std::move(*e)});
  return s;
}

SettingsLoad load_settings_text(std::string_view text) {
  try {
    auto tree = parse_pruned(text);
    // A syntax error, or a top level that is not an object, gives the unreadable result before any
    // repair is tried.
    if (!tree || !tree->is_object()) return unreadable_settings();
    SettingsLoad load;
    load.kind = SettingsLoad::Kind::Loaded;
    load.dropped = repair(*tree);
    // After a repair the record is read from the repaired tree, in which a key named twice would no
    // longer be seen for what it is; so any key named twice in the text refuses the file.
    if (!load.dropped.empty() && !check_unique_keys(text)) return unreadable_settings();
    if (read_settings_value(*tree, load.settings)) return unreadable_settings();
    // Any other version, a later one included, is refused.
    if (load.settings.version != 1) return unreadable_settings();
    return load;
  } catch (const std::bad_alloc&) {
    return unreadable_settings();
  } catch (const std::length_error&) {
    return unreadable_settings();
  }
}

SettingsLoad Settings::load(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) {
    // A missing file gives a default SettingsLoad rather than the unreadable one; any other read
    // error is unreadable.
    if (bytes.error().not_found()) return SettingsLoad{};
    return unreadable_settings();
  }
  return load_settings_text(*bytes);
}

// Through load, an unreadable file reads as false.
bool read_usage_data(const std::filesystem::path& path) { return Settings::load(path).settings.usage_data; }

// ---------------------------------------------------------------------------------------------------
// Writing.

std::string SettingsError::source_text() const { return kind == Kind::Io ? io.text() : encoding; }

// The prefix is chosen by kind and followed by the I/O text or the encoding text.
std::string SettingsError::text() const {
  return (kind == Kind::Io ? "the settings file could not be written: " : "the settings could not be turned into JSON: ") +
         source_text();
}

namespace {

// Written as an object, which read_point accepts.
void write_point(PrettyWriter& w, std::string_view key, const ScreenPoint& p) {
  w.begin_object_field(key);
  w.write_i32_field("x", p.x);
  w.write_i32_field("y", p.y);
  w.end_object();
}

// Written as null or as [x, y], the only forms read_position accepts.
void write_position(PrettyWriter& w, std::string_view key, const std::optional<ScreenPoint>& p) {
  if (!p) {
    w.write_null_field(key);
    return;
  }
  w.begin_array_field(key);
  w.write_i32_item(p->x);
  w.write_i32_item(p->y);
  w.end_array();
}

}  // namespace

// Writes members in the order of kSettingsFields. Version is fixed at 1 whatever s.version holds,
// which load_settings_text requires. Enumerations go out as names that read_enum reads back.
// sharing_device and last_run_version are left out when empty, and reading treats an absent member
// as keeping its default.
Result<std::string, SettingsError> settings_to_json(const Settings& s) {
  PrettyWriter w;
  w.begin_object();
  w.write_u32_field("version", 1);

  const auto& c = s.click;
  w.begin_object_field("click");
  w.begin_object_field("interval");
  w.write_u32_field("hours", c.interval.hours);
  w.write_u32_field("minutes", c.interval.minutes);
  w.write_u32_field("seconds", c.interval.seconds);
  w.write_u32_field("millis", c.interval.millis);
  w.end_object();
  w.write_bool_field("vary", c.vary);
  w.write_u32_field("variation", c.variation);
  w.write_text_field("button", enum_name(c.button));
  w.write_text_field("kind", enum_name(c.kind));
  w.write_bool_field("counted", c.counted);
  w.write_u32_field("count", c.count);
  w.write_bool_field("use_spot", c.use_spot);
  write_point(w, "spot", c.spot);
  w.end_object();

  w.write_text_field("shortcut", s.shortcut.text());
  w.write_text_field("play_shortcut", s.play_shortcut.text());
  w.write_text_field("record_shortcut", s.record_shortcut.text());

  const auto& p = s.playback;
  w.begin_object_field("playback");
  w.write_text_field("speed", enum_name(p.speed));
  w.write_bool_field("counted", p.counted);
  w.write_u32_field("count", p.count);
  w.write_bool_field("gap_on", p.gap_on);
  w.write_u32_field("gap_hours", p.gap_hours);
  w.write_u32_field("gap_minutes", p.gap_minutes);
  w.write_u32_field("gap_seconds", p.gap_seconds);
  w.end_object();

  w.begin_object_field("record");
  w.write_bool_field("clicks", s.record.clicks);
  w.write_bool_field("moves", s.record.moves);
  w.write_bool_field("delays", s.record.delays);
  w.end_object();

  w.write_bool_field("minimize_playing", s.minimize_playing);
  w.write_bool_field("minimize_recording", s.minimize_recording);
  w.write_text_field("on_finish", enum_name(s.on_finish));
  w.write_bool_field("notify", s.notify);
  w.write_bool_field("usage_data", s.usage_data);
  if (s.sharing_device) w.write_text_field("sharing_device", *s.sharing_device);
  w.write_bool_field("sharing_withdrawn", s.sharing_withdrawn);
  write_position(w, "window_position", s.window_position);
  write_position(w, "recorder_position", s.recorder_position);
  if (s.last_run_version) w.write_text_field("last_run_version", s.last_run_version->text());
  w.end_object();

  // The writer's error text fills the encoding member and the I/O part stays empty.
  if (w.error()) return err(SettingsError{SettingsError::Kind::Encoding, {}, *w.error()});
  return std::move(w).take();
}

Status<SettingsError> save_settings_file(const std::filesystem::path& path, const Settings& settings) {
  // The text is built before the file is touched, so an encoding failure leaves the file as it
  // was.
  auto text = settings_to_json(settings);
  if (!text) return err(std::move(text.error()));
  if (auto written = write_atomically(path, *text); !written)
    return err(SettingsError{SettingsError::Kind::Io, std::move(written.error()), {}});
  return ok_unit();
}

}  // namespace quelk

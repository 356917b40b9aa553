// recording.json: the compact writer, the streaming reader and the loader's acceptance rules.

#include <array>
#include <fstream>
#include <limits>
#include <system_error>

#include "quelk_core/json.hpp"
#include "quelk_core/recording.hpp"

namespace quelk {

namespace recording {

namespace {

// A button's number picks its letter: uppercase for a press, lowercase for a release, and 'p'
// marks a move.
constexpr std::string_view kDownCodes = "LRM";
constexpr std::string_view kUpCodes = "lrm";
constexpr std::int64_t kNanosPerMilli = 1000000;

}  // namespace

// Milliseconds round toward zero, so 1999999ns gives 1, and a negative time gives 0. The modulo
// keeps any button value inside the code tables.
StoredStep StoredStep::from_step(const Step& step) noexcept {
  StoredStep stored;
  const auto nanos = step.time.count();
  stored.millis = nanos > 0 ? static_cast<std::uint64_t>(nanos / kNanosPerMilli) : 0;
  const auto button = static_cast<std::size_t>(step.button) % kDownCodes.size();
  switch (step.action) {
    case StepAction::Move:
      stored.code = 'p';
      break;
    case StepAction::Down:
      stored.code = kDownCodes[button];
      break;
    case StepAction::Up:
      stored.code = kUpCodes[button];
      break;
  }
  stored.x = step.x;
  stored.y = step.y;
  return stored;
}

std::optional<Step> StoredStep::to_step() const noexcept {
  // The limit is checked before multiplying, so the product only sees values up to kMaxStepMillis.
  if (millis > kMaxStepMillis) return std::nullopt;
  Step step;
  step.time = std::chrono::nanoseconds(static_cast<std::int64_t>(millis) * kNanosPerMilli);
  step.x = x;
  step.y = y;
  // A move keeps the button that Step starts with.
  if (code == 'p') {
    step.action = StepAction::Move;
    return step;
  }
  if (auto at = kDownCodes.find(code); at != std::string_view::npos) {
    step.action = StepAction::Down;
    step.button = static_cast<MouseButton>(at);
    return step;
  }
  if (auto at = kUpCodes.find(code); at != std::string_view::npos) {
    step.action = StepAction::Up;
    step.button = static_cast<MouseButton>(at);
    return step;
  }
  // Any other code gives nothing.
  return std::nullopt;
}

// For Json the detail text is returned as it stands.
std::string ReadError::text() const {
  switch (reason) {
    case Reason::TooManySteps:
      return "more steps than a recording may hold";
    case Reason::NoSuchStep:
      return "a code or a time that no step has";
    case Reason::Json:
      break;
  }
  return detail;
}

namespace {

using Sax = nlohmann::json_sax<nlohmann::json>;

// Number of UTF-8 characters; the JSON reader has already refused invalid sequences.
std::size_t utf8_length(std::string_view text) {
  // Counts every byte except continuation bytes (10xxxxxx), so the two-byte "é" counts as 1.
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Follows the events of the JSON reader and keeps only the steps, so a large file never becomes a tree.
class StoredReader final : public Sax {
 public:
  // The first failure only; later ones never replace it.
  std::optional<ReadError> error;
  Stored stored;

  bool null() override { return scalar(Token::Null); }
  bool boolean(bool v) override {
    bool_ = v;
    return scalar(Token::Bool);
  }
  bool number_integer(number_integer_t v) override {
    int_ = v;
    return scalar(Token::Negative);
  }
  bool number_unsigned(number_unsigned_t v) override {
    uint_ = v;
    return scalar(Token::Unsigned);
  }
  // For example, 18446744073709551616 is HugeUnsigned, while 1.5 and 1e3 are Float.
  bool number_float(number_float_t, const string_t& token) override {
    // nlohmann hands whole numbers past 64 bits over as floats; keep those apart from fractions.
    const bool whole = !token.empty() && token.find_first_not_of("0123456789") == string_t::npos;
    return scalar(whole ? Token::HugeUnsigned : Token::Float);
  }
  bool string(string_t& v) override {
    text_ = std::move(v);
    return scalar(Token::String);
  }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // Keys inside an ignored value do nothing.
  bool key(string_t& k) override {
    if (skip_depth_ > 0) return true;
    // Only the root object has keys that matter; step elements never hold objects.
    if (k == "version") return claim(Slot::Version, have_version_);
    if (k == "timed") return claim(Slot::Timed, have_timed_);
    if (k == "steps") return claim(Slot::Steps, have_steps_);
    // An unknown member's value, scalar or whole container, is ignored.
    slot_ = Slot::Skip;
    return true;
  }

  // An error raised earlier by the reader is kept in place of the parser's.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (!error) error = ReadError{ReadError::Reason::Json, ex.what()};
    return false;
  }

 private:
  enum class Token { Null, Bool, Negative, Unsigned, HugeUnsigned, Float, String };
  // Which root member the next value fills.
  enum class Slot { None, Version, Timed, Steps, Skip };
  // Where the reader stands in the text: before the root, inside the root object or array, in the
  // step list, inside one step, or past the end.
  enum class Where { Top, RootObject, RootArray, Steps, Step, Done };

  // Every error also returns false, which ends the parse.
  bool fail(std::string text, ReadError::Reason reason = ReadError::Reason::Json) {
    if (!error) error = ReadError{reason, std::move(text)};
    return false;
  }

  bool claim(Slot slot, bool& seen) {
    if (seen) return fail("a member of the recording is named twice");
    seen = true;
    slot_ = slot;
    return true;
  }

  // The slot that the next value of the root array fills, by its position.
  bool next_array_slot() {
    switch (root_items_++) {
      case 0:
        slot_ = Slot::Version;
        have_version_ = true;
        return true;
      case 1:
        slot_ = Slot::Timed;
        have_timed_ = true;
        return true;
      case 2:
        slot_ = Slot::Steps;
        have_steps_ = true;
        return true;
      default:
        return fail("the recording array holds more than three elements");
    }
  }

  // In the array form, the position picks the slot, and the value is then checked just as an
  // object member would be.
  bool scalar(Token token) {
    if (skip_depth_ > 0) return true;
    switch (where_) {
      case Where::Top:
        return fail("a recording must be a JSON object");
      case Where::RootArray:
        if (!next_array_slot()) return false;
        [[fallthrough]];
      case Where::RootObject:
        return root_value(token);
      case Where::Steps:
        return fail("a step must be an array");
      case Where::Step:
        return step_element(token);
      case Where::Done:
        break;
    }
    return fail("the recording holds something after its end");
  }

  bool root_value(Token token) {
    // The slot is cleared so that a value is claimed only once.
    const Slot slot = std::exchange(slot_, Slot::None);
    switch (slot) {
      case Slot::Version:
        // Negative, fractional and huge numbers fail, and so does 4294967296.
        if (token != Token::Unsigned || uint_ > std::numeric_limits<std::uint32_t>::max())
          return fail("the version of a recording must be a whole number of 32 bits");
        stored.version = static_cast<std::uint32_t>(uint_);
        return true;
      case Slot::Timed:
        if (token != Token::Bool) return fail("timed must be true or false");
        stored.timed = bool_;
        return true;
      case Slot::Steps:
        return fail("the steps of a recording must be an array");
      case Slot::Skip:
      case Slot::None:
        return true;
    }
    return true;
  }

  // Positions in a step: 0 is the time, 1 the code, 2 x, 3 y.
  bool step_element(Token token) {
    const std::size_t index = element_++;
    switch (index) {
      case 0:
        // A huge time is only marked here, so finish_step reports it as NoSuchStep rather than as
        // a JSON error.
        if (token == Token::HugeUnsigned) {
          huge_time_ = true;
          return true;
        }
        // Negative times and fractions fail.
        if (token != Token::Unsigned) return fail("the time of a step must be a whole number of milliseconds");
        current_.millis = uint_;
        huge_time_ = false;
        return true;
      case 1:
        if (token != Token::String || utf8_length(text_) != 1)
          return fail("the code of a step must be one character");
        // A one-character code of several bytes, such as "é", passes here but is refused as
        // NoSuchStep later; only its first byte is kept.
        code_ok_ = text_.size() == 1;
        current_.code = text_[0];
        return true;
      case 2:
      case 3: {
        std::int32_t value = 0;
        // Coordinates must fit 32-bit signed: -5 arrives as Negative and passes, while 2147483648
        // fails.
        if (token == Token::Unsigned && uint_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
          value = static_cast<std::int32_t>(uint_);
        } else if (token == Token::Negative && int_ >= std::numeric_limits<std::int32_t>::min() &&
                   int_ <= std::numeric_limits<std::int32_t>::max()) {
          value = static_cast<std::int32_t>(int_);
        } else {
          return fail("a coordinate of a step must be a whole number of 32 bits");
        }
        (index == 2 ? current_.x : current_.y) = value;
        return true;
      }
      default:
        return fail("a step must hold exactly four elements");
    }
  }

  // Inside an ignored value, only the depth changes.
  bool open(bool array) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    switch (where_) {
      case Where::Top:
        where_ = array ? Where::RootArray : Where::RootObject;
        return true;
      case Where::RootArray:
        if (!next_array_slot()) return false;
        [[fallthrough]];
      case Where::RootObject: {
        const Slot slot = std::exchange(slot_, Slot::None);
        // Ignores the whole container of an unknown member.
        if (slot == Slot::Skip) {
          skip_depth_ = 1;
          return true;
        }
        // The messages name whichever member got a container instead of its scalar.
        if (slot != Slot::Steps || !array) {
          if (slot == Slot::Steps) return fail("the steps of a recording must be an array");
          if (slot == Slot::Version) return fail("the version of a recording must be a whole number of 32 bits");
          return fail("timed must be true or false");
        }
        where_ = Where::Steps;
        return true;
      }
      case Where::Steps:
        // Each element of the step list must itself be an array.
        if (!array) return fail("a step must be an array");
        where_ = Where::Step;
        element_ = 0;
        return true;
      case Where::Step:
        return fail("an element of a step cannot be an array or an object");
      case Where::Done:
        break;
    }
    return fail("the recording holds something after its end");
  }

  // Closing the root requires all three members.
  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    switch (where_) {
      case Where::Step:
        where_ = Where::Steps;
        return finish_step();
      case Where::Steps:
        where_ = previous_root();
        return true;
      case Where::RootObject:
      case Where::RootArray:
        if (!(have_version_ && have_timed_ && have_steps_))
          return fail(where_ == Where::RootArray ? "the recording array must hold three elements"
                                                 : "a member of the recording is missing");
        where_ = Where::Done;
        return true;
      case Where::Top:
      case Where::Done:
        break;
    }
    return fail("the recording is not well formed");
  }

  // root_items_ rises only in the array form, so above zero means the root is an array.
  Where previous_root() const { return root_items_ > 0 ? Where::RootArray : Where::RootObject; }

  // Four elements are required. The limit is checked before storing, so at most kMaxRecordingSteps
  // are kept. A huge time, a multibyte code, an unknown code, or millis above the limit give
  // NoSuchStep.
  bool finish_step() {
    if (element_ != 4) return fail("a step must hold exactly four elements");
    if (stored.steps.size() >= kMaxRecordingSteps)
      return fail({}, ReadError::Reason::TooManySteps);
    std::optional<Step> step;
    if (!huge_time_ && code_ok_) step = current_.to_step();
    if (!step) return fail({}, ReadError::Reason::NoSuchStep);
    stored.steps.push_back(*step);
    return true;
  }

  Where where_ = Where::Top;
  Slot slot_ = Slot::None;
  // Nesting depth within an ignored value; zero when nothing is being ignored.
  std::size_t skip_depth_ = 0;
  std::size_t root_items_ = 0;
  bool have_version_ = false;
  bool have_timed_ = false;
  bool have_steps_ = false;

  // Reset when each step opens. Because a step needs all four elements, huge_time_ and code_ok_
  // are set anew for every step.
  std::size_t element_ = 0;
  StoredStep current_;
  bool huge_time_ = false;
  bool code_ok_ = false;

  // The last scalar seen, read by the handler of the token that follows.
  bool bool_ = false;
  std::int64_t int_ = 0;
  std::uint64_t uint_ = 0;
  std::string text_;
};

}  // namespace

Result<Stored, ReadError> read_stored_recording(std::string_view text) {
  StoredReader reader;
  // The reader's own error is more exact and wins. The parser's text covers the rest, such as a
  // byte-order mark, deep nesting or bad syntax.
  if (auto failure = json::sax_parse(text, reader)) {
    if (reader.error) return err(std::move(*reader.error));
    return err(ReadError{ReadError::Reason::Json, std::move(failure->text)});
  }
  return std::move(reader.stored);
}

}  // namespace recording

}  // namespace quelk

namespace quelk {

namespace {

// Decimal text for both the 64-bit milliseconds and the 32-bit coordinates.
void append_number(std::string& out, auto value) { out += std::to_string(value); }

}  // namespace

std::string RecordingNotWritten::text() const {
  switch (reason) {
    case Reason::StepTooLate:
      return "the recording holds a step at or past one hour, which its file cannot hold";
    case Reason::TooManySteps:
      return "the recording holds more steps than its file may hold";
    case Reason::File:
      break;
  }
  return "the recording could not be written: " + file.text();
}

Result<std::string, RecordingNotWritten> stored_recording_text(const Recording& recording) {
  const auto& steps = recording.steps();
  // The file is read back at the next start; writing what the reader refuses would lose the recording
  // there instead of here, where the caller still holds it.
  if (steps.size() > kMaxRecordingSteps) return err(RecordingNotWritten{RecordingNotWritten::Reason::TooManySteps, {}});

  std::string out;
  out.reserve(128);
  // Always version 1, the only version load_stored_recording accepts.
  out += R"({"version":1,"timed":)";
  out += recording.timed() ? "true" : "false";
  out += R"(,"steps":[)";
  bool first = true;
  for (const Step& step : steps) {
    // Times must lie in [0, kRecordingHour); one late step discards the text built so far.
    if (step.time < std::chrono::nanoseconds::zero() || step.time >= kRecordingHour)
      return err(RecordingNotWritten{RecordingNotWritten::Reason::StepTooLate, {}});
    const auto stored = recording::StoredStep::from_step(step);
    if (!first) out += ',';
    first = false;
    out += '[';
    append_number(out, stored.millis);
    out += ",\"";
    // Codes come only from the fixed ASCII tables, so no escaping is needed, as in
    // [120,"L",10,-4].
    out += stored.code;
    out += "\",";
    append_number(out, stored.x);
    out += ',';
    append_number(out, stored.y);
    out += ']';
  }
  out += "]}";
  return out;
}

Status<RecordingNotWritten> write_stored_recording(const std::filesystem::path& path,
                                                   const Recording& recording) {
  // The whole text is built before the file is touched, so a refused recording leaves the old file
  // as it was.
  auto text = stored_recording_text(recording);
  if (!text) return err(std::move(text).error());
  auto written = write_atomically(path, *text);
  if (!written) return err(RecordingNotWritten{RecordingNotWritten::Reason::File, std::move(written).error()});
  return Unit{};
}

std::string RecordingUnreadable::text() const {
  switch (reason) {
    case Reason::CannotOpen:
      return "the recording file could not be read: " + file.text();
    case Reason::TooLarge:
      return "the recording file is larger than 32 MiB";
    case Reason::NotAnObject:
      return "the recording file does not hold a JSON object";
    case Reason::Read:
      return "the recording file could not be read: " + read.text();
    case Reason::WrongVersion:
      return "the recording file has the version " + std::to_string(version) + ", not 1";
    case Reason::Refused:
      return std::string(quelk::text(fault));
  }
  return "the recording file is unreadable";
}

namespace {

RecordingUnreadable unreadable_recording(RecordingUnreadable::Reason reason) {
  RecordingUnreadable u;
  u.reason = reason;
  return u;
}

}  // namespace

// A missing file gives an empty optional, not an error; a file that exists but cannot be opened
// gives CannotOpen.
Result<std::optional<Recording>, RecordingUnreadable> load_stored_recording(const std::filesystem::path& path) {
  using Reason = RecordingUnreadable::Reason;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    const bool present = std::filesystem::exists(path, ec);
    if (!present && !ec) return std::optional<Recording>{};
    auto u = unreadable_recording(Reason::CannotOpen);
    // When no error code is set, code 0 is kept with a generic message.
    u.file = FileError{ec.value(), ec ? ec.message() : std::string("the file could not be opened")};
    return err(std::move(u));
  }

  // Read one byte more than allowed so that a file just past the limit is told apart without reading
  // all of a huge file.
  std::string text;
  // Reads 64 KiB at a time and checks the size after each chunk, so at most one chunk past the
  // limit is held.
  constexpr std::size_t kChunk = 1 << 16;
  while (true) {
    const std::size_t old = text.size();
    text.resize(old + kChunk);
    in.read(text.data() + old, static_cast<std::streamsize>(kChunk));
    text.resize(old + static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxRecordingFileBytes) return err(unreadable_recording(Reason::TooLarge));
    // End of file is checked after the size, so the last short chunk still counts toward the
    // limit.
    if (in.eof()) break;
    // Any failure other than end of file.
    if (!in) {
      auto u = unreadable_recording(Reason::CannotOpen);
      u.file = FileError{0, "the file could not be read"};
      return err(std::move(u));
    }
  }

  // Leading blanks are skipped. An empty file, or a root array, which the reader itself would
  // take, is refused here.
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] != '{') return err(unreadable_recording(Reason::NotAnObject));

  auto stored = recording::read_stored_recording(text);
  if (!stored) {
    auto u = unreadable_recording(Reason::Read);
    u.read = std::move(stored).error();
    return err(std::move(u));
  }
  if (stored->version != 1) {
    auto u = unreadable_recording(Reason::WrongVersion);
    u.version = stored->version;
    return err(std::move(u));
  }
  // The file's own time and count rules are applied again as for a new recording.
  auto checked = Recording::check(std::move(stored->steps), stored->timed);
  if (!checked) {
    auto u = unreadable_recording(Reason::Refused);
    u.fault = checked.error();
    return err(std::move(u));
  }
  return std::optional<Recording>(std::move(checked).value());
}

}  // namespace quelk

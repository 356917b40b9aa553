/*
 * Judges what the updater fetches: release entries of the feed, and a package's bytes before
 * anything in them is used. check_package first checks the zip's end record in the raw bytes, then
 * opens the archive and walks its entries in order. Each name goes through PackagePaths, each
 * entry is unpacked in chunks by read_entry_pieces against one budget for the whole package, and
 * each note entry goes to check_note. check_note reads a note with a strict XML state machine and
 * fixed field values, then has read_framework_note read the same bytes so both readings must
 * agree. The result lists the package's program files, helper first.
 */
#include "updates/release.hpp"

#include <algorithm>
#include <array>

#include "quelk_sys/startup_entry.hpp"
#include "updates/framework.hpp"
#include "updates/xml.hpp"

namespace pelorin {

using quelk::err;

namespace {

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

UpdateFailure refused(std::string text) { return UpdateFailure::make(std::move(text), UpdateReason::Package); }

}  // namespace

std::string note_name() { return std::string(quelk::kAppId) + ".nuspec"; }

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= text.size()) return false;
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms, values past 0x10FFFF and surrogates are refused. For example, the bytes C0
    // AF decode to 0x2F, which is below the 0x80 that a two-byte form must reach.
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

bool is_plain_package_name(std::string_view name) {
  // Twelve is the eleven characters of "-full.nupkg" plus at least one more.
  if (name.size() < 12) return false;
  if (!name.ends_with("-full.nupkg")) return false;
  if (name.find("..") != std::string_view::npos) return false;
  // The device test takes the stem before the first dot, so "con.1-full.nupkg" is refused while
  // "con-1.0-full.nupkg" is not.
  if (is_reserved_name(name)) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_alnum(c) || c == '.' || c == '_' || c == '-'; });
}

bool check_release_entry(const ReleaseEntry& entry) {
  if (ascii_lower(entry.Type) != "full") return false;
  if (!is_plain_package_name(entry.FileName)) return false;
  if (entry.SHA256.size() != 64 || !std::all_of(entry.SHA256.begin(), entry.SHA256.end(), is_hex)) return false;
  return entry.Size >= 1 && entry.Size <= kMaxPackageSize;
}

std::optional<std::string> program_extension(std::string_view name) {
  const std::string low = ascii_lower(name);
  // The name is lowered before the test, so "A.EXE" gives ".exe"; the extension returned is always
  // lower case.
  if (low.ends_with(".exe")) return std::string(".exe");
  if (low.ends_with(".dll")) return std::string(".dll");
  return std::nullopt;
}

quelk::Result<ZipArchive, UpdateFailure> open_package(std::string_view bytes) {
  auto archive = ZipArchive::open(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!archive) return err(refused("the package is no zip file that can be read: " + archive.error().text));
  return std::move(archive).value();
}

std::optional<UpdateFailure> read_entry_pieces(
    ZipEntryReader& reader, std::span<std::uint8_t> chunk, const std::atomic<bool>& stop, std::string_view unreadable,
    const std::function<std::optional<UpdateFailure>(std::string_view piece)>& take) {
  for (;;) {
    // The flag is read before each chunk, so a stop ends the read within one chunk and reports
    // quitting, not a package failure.
    if (stop.load(std::memory_order_relaxed)) return UpdateFailure::quitting();
    auto piece = reader.read(chunk);
    if (!piece) return refused(std::string(unreadable) + piece.error().text);
    // An empty piece is not passed on. A piece that arrives together with the end flag is passed
    // on before the loop ends.
    if (piece->size > 0)
      if (auto failed = take(std::string_view(reinterpret_cast<const char*>(chunk.data()), piece->size)))
        return failed;
    if (piece->end) return std::nullopt;
  }
}

namespace {

// The note's seventeen fields, in the order their rules are checked.
constexpr std::array<std::string_view, 17> kNoteFields = {
    "id", "version", "mainExe", "title", "authors", "shortcutAumid", "shortcutLocations", "runtimeDependencies",
    "channel", "os", "machineArchitecture", "osMinVersion", "splashProgressColor", "description", "rid",
    "releaseNotes", "releaseNotesHtml"};

bool shortcut_list_ok(std::string_view value) {
  std::size_t start = 0;
  for (;;) {
    // Pieces are split on "," or ";" and trimmed. An empty piece matches neither name, so an empty
    // value or "Desktop,," is refused, while "Desktop; startmenuroot" passes.
    const std::size_t end = value.find_first_of(",;", start);
    std::string_view piece = value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t' || piece.front() == '\r' || piece.front() == '\n'))
      piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t' || piece.back() == '\r' || piece.back() == '\n'))
      piece.remove_suffix(1);
    const std::string low = ascii_lower(piece);
    if (low != "desktop" && low != "startmenuroot") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::optional<std::string> check_framework_reading(std::string_view data, const quelk::Version& version) {
  auto note = read_framework_note(data);
  if (!note) return "cannot be read by Velopack: " + note.error();
  const FrameworkNote& n = *note;
  const auto parsed = quelk::Version::parse(n.version.value_or(""));
  // A missing optional never equals a string, so id, mainExe, title, authors and shortcutAumid
  // must be present. version is compared as a parsed version, not as text.
  const bool same = n.id == std::string(quelk::kAppId) && parsed && *parsed == version &&
                    n.main_exe == std::string(kProgramFileName) && n.title == std::string("Pelorin") &&
                    n.authors == std::string("Vantorel") &&
                    n.shortcut_aumid == shortcut_app_id() &&
                    (!n.shortcut_locations || shortcut_places_known(*n.shortcut_locations)) &&
                    n.runtime_dependencies.value_or("").empty() && n.os_min_version.value_or("").empty() &&
                    n.splash_progress_color.value_or("").empty() && (!n.channel || *n.channel == "win") &&
                    (!n.os || *n.os == "win") &&
                    (!n.machine_architecture || *n.machine_architecture == kProgramArchitecture);
  if (!same) return std::string("is read by Velopack as another note than the app reads");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_note(std::string_view entry_name, std::string_view data,
                                      const quelk::Version& version) {
  const std::string who(entry_name);
  if (!is_utf8(data)) return who + " is not text in UTF-8";
  auto say = [&](std::string text) { return std::optional<std::string>(who + " " + text); };

  XmlReader reader(data, XmlLimits{kMaxNoteSize + 1, 32, 256, 32});
  std::array<std::optional<std::string>, kNoteFields.size()> values;
  enum class Where { Top, Package, Metadata, Field, AfterPackage } where = Where::Top;
  bool metadata_seen = false;
  std::size_t field = 0;
  int pieces = 0;
  bool started = false;
  for (;;) {
    auto event = reader.next();
    if (!event) return say("is not XML that can be read: " + event.error().text);
    using K = XmlEvent::Kind;
    const XmlEvent& e = *event;
    // Comments and whitespace are skipped in every state, including before the package element and
    // after it ends.
    if (e.kind == K::Comment || e.kind == K::Whitespace) continue;
    if (e.kind == K::EndDocument) {
      if (where != Where::AfterPackage) return say("ends before its end");
      break;
    }
    switch (e.kind) {
      case K::StartDocument:
        if (started) return say("holds something that the note of a package does not hold");
        started = true;
        break;
      case K::StartElement:
        if (where == Where::Top && e.text == "package") {
          where = Where::Package;
        } else if (where == Where::Package && e.text == "metadata" && !metadata_seen) {
          metadata_seen = true;
          where = Where::Metadata;
        } else if (where == Where::Metadata) {
          const auto it = std::find(kNoteFields.begin(), kNoteFields.end(), e.text);
          if (it == kNoteFields.end()) return say("holds the field " + e.text + ", which the app does not know");
          field = static_cast<std::size_t>(it - kNoteFields.begin());
          // A field may be given only once. It starts as an empty string, so an element with no
          // text counts as given, with an empty value.
          if (values[field]) return say("gives " + e.text + " twice");
          values[field] = std::string();
          pieces = 0;
          where = Where::Field;
        } else {
          // This branch refuses an element nested in a field, any element other than one first
          // metadata inside package, and anything after package has ended.
          return say("holds " + e.text + " where the note of a package holds no such thing");
        }
        break;
      case K::EndElement:
        if (where == Where::Field) where = Where::Metadata;
        else if (where == Where::Metadata) where = Where::Package;
        else if (where == Where::Package) where = Where::AfterPackage;
        else return say("holds something that the note of a package does not hold");
        break;
      case K::Text:
      case K::CData:
        if (where != Where::Field) return say("holds text outside its fields");
        // A value in two pieces, such as text followed by a CDATA section, is refused.
        if (++pieces > 1) return say("gives " + std::string(kNoteFields[field]) + " in more than one piece");
        *values[field] = e.text;
        break;
      default: return say("holds something that the note of a package does not hold");
    }
  }

  const std::string app(quelk::kAppId);
  struct Rule {
    std::size_t field;
    bool required;
    std::string must;  // the fixed value; empty with `empty`
    bool empty;
  };
  // The numbers are indices into kNoteFields. Fields 0 to 5 are required with fixed values; 7, 11
  // and 12 must be empty when given; 8 to 10 must match when given. Field 6 goes to
  // shortcut_list_ok, and 13 to 16 take any value.
  const Rule rules[] = {
      {0, true, app, false},
      {1, true, version.text(), false},
      {2, true, std::string(kProgramFileName), false},
      {3, true, "Pelorin", false},
      {4, true, "Vantorel", false},
      {5, true, "velopack." + app, false},
      {7, false, "", true},
      {8, false, "win", false},
      {9, false, "win", false},
      {10, false, std::string(kProgramArchitecture), false},
      {11, false, "", true},
      {12, false, "", true},
  };
  // Fields are checked in kNoteFields order, and only the first failure is reported.
  for (std::size_t f = 0; f < kNoteFields.size(); ++f) {
    const std::string name(kNoteFields[f]);
    const std::optional<std::string>& value = values[f];
    if (f == 6) {
      if (value && !shortcut_list_ok(*value))
        return say("gives " + name + " as " + *value + ", and it has to be a list of Desktop and StartMenuRoot");
      continue;
    }
    const Rule* rule = nullptr;
    for (const Rule& r : rules)
      if (r.field == f) rule = &r;
    if (!rule) continue;
    if (!value) {
      if (rule->required) return say("gives no " + name + ", and it has to be " + rule->must);
      continue;
    }
    // The comparison is on exact text, so version must read exactly version.text().
    if (rule->empty ? !value->empty() : *value != rule->must)
      return say("gives " + name + " as " + *value + ", and it has to be " + (rule->empty ? "empty" : rule->must));
  }
  // This runs last, after the app's own reading has passed, so that the framework's lenient
  // reading of the same bytes cannot yield other values.
  if (auto problem = check_framework_reading(data, version)) return say(*problem);
  return std::nullopt;
}

quelk::Result<std::vector<ProgramFile>, UpdateFailure> check_package(std::string_view bytes,
                                                                     const quelk::Version& version,
                                                                     const std::atomic<bool>& stop) {
  // The end record is looked at in the raw bytes first: a count of 65535 is how a zip file points at
  // a second record, which the reader does not read.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // Little-endian reads. The end record must start exactly 22 bytes before the end of the data.
  auto le16 = [&](std::size_t at) { return static_cast<std::uint32_t>(raw[at] | (raw[at + 1] << 8)); };
  auto le32 = [&](std::size_t at) { return le16(at) | (le16(at + 2) << 16); };
  const UpdateFailure not_at_end = refused("the package does not end in its table of contents");
  if (bytes.size() < 22) return err(not_at_end);
  const std::size_t end = bytes.size() - 22;
  // The record must be on disk 0 with every entry on it, and carry no comment. Its directory must
  // end where the record begins: with 1000 bytes the record sits at 978, so a 200-byte directory
  // must start at 778. The sum is taken in 64 bits so that two 32-bit fields cannot wrap.
  if (le32(end) != 0x06054b50 || le16(end + 4) != 0 || le16(end + 6) != 0 || le16(end + 8) != le16(end + 10) ||
      le16(end + 20) != 0 || static_cast<std::uint64_t>(le32(end + 16)) + le32(end + 12) != end)
    return err(not_at_end);
  const std::uint32_t total = le16(end + 10);
  if (total == 65535)
    return err(refused("the table of contents of the package lists 65535 entries, which is also how a zip file "
                       "says that a second record has the count"));

  auto opened = open_package(bytes);
  if (!opened) return err(std::move(opened).error());
  const ZipArchive& archive = *opened;
  // The reader's view must agree with the raw one: no bytes before the archive, and the same start
  // for the directory.
  if (archive.end_record().position != end || archive.archive_offset() != 0 ||
      archive.central_directory_start() != le32(end + 16))
    return err(not_at_end);
  // Entries that share a name lower distinct_names: ten entries, two of them with one name, give
  // 9, and the package is refused.
  if (total != archive.distinct_names())
    return err(refused("the table of contents of the package lists " + std::to_string(total) + " entries, and " +
                       std::to_string(archive.distinct_names()) + " of them have a name of their own"));

  const std::string note = note_name();
  auto path_fault = [](const std::string& name, const std::string& problem) {
    return refused("the path " + name + " " + problem);
  };
  PackagePaths paths;
  std::uint64_t budget = kUnpackBudget;
  bool note_found = false, main_found = false;
  std::vector<ProgramFile> files;
  std::vector<std::uint8_t> chunk(65536);

  for (std::size_t index = 0; index < archive.size(); ++index) {
    auto reader = archive.entry(index);
    if (!reader) return err(refused("a file of the package cannot be read: " + reader.error().text));
    const std::string name = reader->name();
    const bool folder = name.ends_with('/');
    if (auto problem = paths.add(name)) return err(path_fault(name, *problem));
    // Only these exact names, in this letter case, may lie outside lib/app/ as files.
    const bool around = name == "[Content_Types].xml" || name == "_rels/.rels" || name == "setup.ico" || name == note;
    const bool allowed_folder = name == "_rels/" || name == "lib/" || name == kAppFolder;
    const bool in_app = name.starts_with(kAppFolder) && name.size() > kAppFolder.size();
    if (!around && !allowed_folder && !in_app)
      return err(path_fault(name, "is neither a file that vpk puts around the folder of the app nor in " +
                                      std::string(kAppFolder)));
    const std::string rest = in_app ? name.substr(kAppFolder.size()) : std::string();

    // A note anywhere in the package, including lib/app/sq.version, is collected and held to
    // check_note.
    const bool is_note = is_note_entry(name);
    std::uint64_t size = 0;
    std::string note_data;
    auto unpacked = read_entry_pieces(
        *reader, chunk, stop, name + ": cannot be unpacked: ", [&](std::string_view got) -> std::optional<UpdateFailure> {
          // budget is what the whole package may still unpack. size never exceeds budget, so
          // budget - size cannot wrap.
          if (got.size() > budget - size) return refused(name + ": is where the package unpacks into more than it may");
          size += got.size();
          if (!is_note) return std::nullopt;
          if (note_data.size() + got.size() > kMaxNoteSize)
            return refused(name + ": is a note of more than " + std::to_string(kMaxNoteSize) + " bytes");
          note_data += got;
          return std::nullopt;
        });
    if (unpacked) return err(std::move(*unpacked));
    if (folder && size > 0) return err(refused("the folder " + name + " holds bytes"));
    if (is_note)
      if (auto problem = check_note(name, note_data, version)) return err(refused(*problem));
    // Only the top-level note with exactly this name counts here; other notes are still checked
    // but do not satisfy this.
    if (name == note) note_found = true;
    const bool main = name == kMainProgramPath;
    main_found = main_found || main;
    // A program file is known by its name, as the system knows which files it runs or loads; any other
    // file, whatever it begins with, is one that the list file vouches for.
    if (!folder) {
      const std::optional<std::string> extension =
          program_extension(in_app ? std::string_view(rest) : std::string_view(name));
      if (extension) files.push_back(ProgramFile{name, *extension, index, in_app && rest == kHelperName, main});
    }
    // Taken off only after the entry, so each entry may use whatever the earlier entries left.
    budget -= size;
  }
  // This runs after the last entry, because a file and a folder of the same name may come in
  // either order.
  if (auto fault = paths.finish()) return err(refused(fault->text));
  if (!note_found) return err(refused("the package holds no " + note));
  if (!main_found) return err(refused("the package holds no " + std::string(kMainProgramPath)));
  // Moves the helper to the front and keeps the archive order among the other files.
  std::stable_partition(files.begin(), files.end(), [](const ProgramFile& f) { return f.helper; });
  return files;
}

}  // namespace pelorin

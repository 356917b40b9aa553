/*
 * Stands in for the installer framework's client: reading the package note, comparing versions,
 * keeping a record of the checked package beside it and locating an installation.
 * locate_installation accepts only a program folder named "current" beside Update.exe with a
 * readable note. It returns a FolderInstallation that picks releases from the feed, finds a
 * waiting package by its file name, and downloads through FeedSource::provide_package under a file
 * lock. Each download leaves a record of the package's name, size and SHA-256, which
 * waiting_package and kept_package_mismatch compare against. Processes are started without being
 * waited for.
 */
#include "updates/framework.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "install/layout.hpp"
#include "quelk_core/atomic_write.hpp"
#include "quelk_sys/startup_entry.hpp"
#include "updates/files.hpp"
#include "updates/sha256.hpp"
#include "updates/xml.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace pelorin {

using quelk::err;

namespace {

std::string trimmed(std::string_view s) {
  // Only space, tab, CR and LF count as blanks.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string shortcut_app_id() { return "velopack." + std::string(quelk::kAppId); }

quelk::Result<FrameworkNote, std::string> read_framework_note(std::string_view text) {
  XmlReader reader(text, XmlLimits{kMaxNoteSize + 1, 32, 256, 32});
  FrameworkNote note;
  std::vector<std::string> path;
  std::string value;
  bool package_seen = false, metadata_seen = false;
  for (;;) {
    // Elements are tracked on a path stack, and value gathers the text of the innermost open
    // element.
    auto e = reader.next();
    if (!e) return err(e.error().text);
    using K = XmlEvent::Kind;
    if (e->kind == K::EndDocument) break;
    if (e->kind == K::StartElement) {
      path.push_back(e->text);
      // Cleared at each start and end tag, so for an element without children value holds exactly
      // its text, whitespace and CDATA pieces included.
      value.clear();
      package_seen = package_seen || (path.size() == 1 && e->text == "package");
      metadata_seen = metadata_seen || (path.size() == 2 && path[0] == "package" && e->text == "metadata");
    } else if (e->kind == K::Text || e->kind == K::CData || e->kind == K::Whitespace) {
      value += e->text;
    } else if (e->kind == K::EndElement) {
      // Only elements exactly three deep under package/metadata are taken; a field named twice
      // keeps its last value, and unknown names are ignored.
      if (path.size() == 3 && path[0] == "package" && path[1] == "metadata") {
        const std::string& f = path[2];
        std::optional<std::string>* slot = nullptr;
        if (f == "id") slot = &note.id;
        else if (f == "version") slot = &note.version;
        else if (f == "mainExe") slot = &note.main_exe;
        else if (f == "title") slot = &note.title;
        else if (f == "authors") slot = &note.authors;
        else if (f == "shortcutAumid") slot = &note.shortcut_aumid;
        else if (f == "shortcutLocations") slot = &note.shortcut_locations;
        else if (f == "runtimeDependencies") slot = &note.runtime_dependencies;
        else if (f == "channel") slot = &note.channel;
        else if (f == "os") slot = &note.os;
        else if (f == "machineArchitecture") slot = &note.machine_architecture;
        else if (f == "osMinVersion") slot = &note.os_min_version;
        else if (f == "splashProgressColor") slot = &note.splash_progress_color;
        if (slot) *slot = trimmed(value);
      }
      path.pop_back();
      value.clear();
    }
  }
  if (!package_seen || !metadata_seen) return err(std::string("the note has no package metadata"));
  if (!note.id || note.id->empty()) return err(std::string("the note gives no id"));
  // The version must parse, which locate_installation relies on when it dereferences the parse
  // result.
  if (!note.version || !SemVersion::parse(*note.version)) return err(std::string("the note gives no valid version"));
  return note;
}

bool shortcut_places_known(std::string_view list) {
  std::size_t start = 0;
  for (;;) {
    // Pieces are split at both "," and ";", trimmed and lower-cased; empty pieces pass, so "" and
    // "Desktop;;StartMenuRoot " are both known.
    const std::size_t end = list.find_first_of(",;", start);
    const std::string piece = ascii_lower(trimmed(list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (!piece.empty() && piece != "desktop" && piece != "startmenuroot") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::optional<SemVersion> SemVersion::parse(std::string_view text) {
  // Build metadata after "+" is dropped first, so "1.2.3-rc.1+b7" gives the core "1.2.3" and the
  // pre-release pieces "rc" and "1".
  if (const auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view core = text, pre;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  SemVersion v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.', start);
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    const std::string_view digits = core.substr(start, i < 2 ? dot - start : std::string_view::npos);
    // At most 18 digits keeps each part below 10^18, inside uint64; leading zeros such as "01" are
    // refused.
    if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      *parts[i] = *parts[i] * 10 + static_cast<std::uint64_t>(c - '0');
    }
    start = dot + 1;
  }
  while (!pre.empty()) {
    const std::size_t dot = pre.find('.');
    const std::string_view id = pre.substr(0, dot);
    // Pre-release pieces may not be empty, so "1.0.0-a..b" and "1.0.0-a." are refused.
    if (id.empty()) return std::nullopt;
    v.pre.emplace_back(id);
    if (dot == std::string_view::npos) break;
    pre.remove_prefix(dot + 1);
    if (pre.empty()) return std::nullopt;
  }
  return v;
}

int compare(const SemVersion& a, const SemVersion& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release sorts after its own pre-releases.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto numeric = [](const std::string& s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    const bool na = numeric(a.pre[i]), nb = numeric(b.pre[i]);
    if (na && nb) {
      // Numeric pieces compare by length first and then as text, so "10" sorts above "9" without
      // converting.
      if (int c = cmp(a.pre[i].size(), b.pre[i].size())) return c;
      if (int c = cmp(a.pre[i], b.pre[i])) return c;
    } else if (na != nb) {
      // A numeric piece sorts below any piece with other characters, so "1" comes before "alpha".
      return na ? -1 : 1;
    } else if (int c = cmp(a.pre[i], b.pre[i])) {
      return c;
    }
  }
  // When all shared pieces match, the shorter list sorts first: "alpha" below "alpha.1".
  return cmp(a.pre.size(), b.pre.size());
}

quelk::Status<std::string> write_kept_record(const std::filesystem::path& packages_folder, const KeptRecord& record) {
  nlohmann::json j = nlohmann::json::object();
  j["file_name"] = record.file_name;
  j["size"] = record.size;
  j["sha256"] = record.sha256;
  // Written through write_atomically as two-space indented JSON with a final line break.
  auto wrote = quelk::write_atomically(packages_folder / std::string(kKeptRecordName), j.dump(2) + "\n");
  if (!wrote) return err(wrote.error().text());
  return quelk::Unit{};
}

std::optional<KeptRecord> read_kept_record(const std::filesystem::path& packages_folder) {
  // A missing record, one above 4096 bytes, text that is not JSON or a wrongly typed field all
  // read as no record.
  auto text = read_file_limited(packages_folder / std::string(kKeptRecordName), 4096);
  if (!text) return std::nullopt;
  const auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  const auto name = j.find("file_name");
  const auto size = j.find("size");
  const auto sha = j.find("sha256");
  if (name == j.end() || !name->is_string() || size == j.end() || !size->is_number_unsigned() || sha == j.end() ||
      !sha->is_string())
    return std::nullopt;
  return KeptRecord{name->get<std::string>(), size->get<std::uint64_t>(), sha->get<std::string>()};
}

std::optional<std::string> version_in_package_name(std::string_view file_name, std::string_view id) {
  constexpr std::string_view kEnd = "-full.nupkg";
  // The name must be longer than the id, a "-" and "-full.nupkg", so the version is never empty;
  // with id "app", "App-1.2.0-full.nupkg" gives "1.2.0", since the id and the ending compare in
  // any letter case.
  if (id.empty() || file_name.size() <= id.size() + 1 + kEnd.size()) return std::nullopt;
  if (ascii_lower(file_name.substr(0, id.size())) != ascii_lower(id) || file_name[id.size()] != '-') return std::nullopt;
  if (ascii_lower(file_name.substr(file_name.size() - kEnd.size())) != kEnd) return std::nullopt;
  const std::string_view version = file_name.substr(id.size() + 1, file_name.size() - id.size() - 1 - kEnd.size());
  if (!SemVersion::parse(version)) return std::nullopt;
  return std::string(version);
}

std::optional<KeptMismatch> kept_package_mismatch(const std::filesystem::path& packages_folder,
                                                  const std::string& file_name) {
  const auto record = read_kept_record(packages_folder);
  // A missing record, or one naming another file, counts as a mismatch without the package being
  // read.
  if (!record || record->file_name != file_name)
    return KeptMismatch{"no record of a checked package names " + file_name};
  auto bytes = read_file_limited(packages_folder / path_of(file_name), kMaxPackageSize);
  if (!bytes) return KeptMismatch{file_name + " could not be read: " + bytes.error().text};
  // The second field is set only in these two cases, where the file was read and its size or
  // checksum differs from the record.
  if (bytes->size() != record->size)
    return KeptMismatch{file_name + " has " + std::to_string(bytes->size()) + " bytes, and its record gives it " +
                            std::to_string(record->size),
                        true};
  const std::string digest = sha256_hex(*bytes);
  // Both digests are lower-cased, so a record in upper-case hex still matches.
  if (ascii_lower(digest) != ascii_lower(record->sha256))
    return KeptMismatch{file_name + " has the SHA-256 checksum " + digest + ", and its record gives it " + record->sha256,
                        true};
  return std::nullopt;
}

quelk::Status<std::string> forget_kept_package(const std::filesystem::path& packages_folder,
                                               const std::string& file_name) {
  const std::filesystem::path files[] = {packages_folder / path_of(file_name),
                                         packages_folder / std::string(kKeptRecordName)};
  // The package goes first, then the record; a file that is not there is no error, and the first
  // failure stops the loop with any later file left in place.
  for (const std::filesystem::path& file : files) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) return err(path_text(file) + " could not be deleted: " + ec.message());
  }
  return quelk::Unit{};
}

namespace {

class FolderInstallation final : public UpdateManager {
 public:
  FolderInstallation(std::filesystem::path root, std::string id, SemVersion installed)
      : root_(std::move(root)), id_(std::move(id)), installed_(std::move(installed)) {}

  quelk::Result<std::optional<ReleaseEntry>, FrameworkError> check_for_updates(FeedSource& feed) override {
    auto entries = feed.get_feed();
    if (!entries) return err(std::move(entries).error());
    std::optional<ReleaseEntry> best;
    std::optional<SemVersion> best_version;
    for (const ReleaseEntry& e : *entries) {
      // Only entries whose Type is "full" in any letter case and whose Version parses are
      // candidates.
      if (ascii_lower(e.Type) != "full") continue;
      const auto v = SemVersion::parse(e.Version);
      if (!v) continue;
      // Only a strictly greater version replaces the best, so of equal versions the first in feed
      // order is kept.
      if (!best_version || compare(*v, *best_version) > 0) {
        best = e;
        best_version = v;
      }
    }
    // An entry is offered only when it is newer than the installed version; otherwise the result
    // is an empty optional, not an error.
    if (best && compare(*best_version, installed_) > 0) return best;
    return std::optional<ReleaseEntry>();
  }

  std::optional<ReleaseEntry> waiting_package() override {
    // By the names alone: no package is read at a start.
    std::optional<ReleaseEntry> best;
    std::optional<SemVersion> best_version;
    std::error_code ec;
    // A folder that cannot be listed leaves ec set and gives no items, so nothing is waiting.
    for (const auto& item : std::filesystem::directory_iterator(packages_folder(), ec)) {
      const std::string name = path_text(item.path().filename());
      if (!item.is_regular_file(ec)) continue;
      const auto text = version_in_package_name(name, id_);
      if (!text) continue;
      const auto v = SemVersion::parse(*text);
      // Only names above the installed version count, and only one above the best so far replaces
      // it.
      if (!v || compare(*v, installed_) <= 0 || (best_version && compare(*v, *best_version) <= 0)) continue;
      ReleaseEntry e;
      e.PackageId = id_;
      e.Version = *text;
      e.Type = "Full";
      e.FileName = name;
      e.Size = item.file_size(ec);
      best = e;
      best_version = v;
    }
    if (best) {
      const auto record = read_kept_record(packages_folder());
      // The checksum is filled in only when the kept record names this file with this size;
      // otherwise SHA256 stays empty.
      if (record && record->file_name == best->FileName && record->size == best->Size) best->SHA256 = record->sha256;
    }
    return best;
  }

  quelk::Status<FrameworkError> download_release(const ReleaseEntry& release, FeedSource& feed) override {
    const std::filesystem::path packages = packages_folder();
    std::error_code ec;
    std::filesystem::create_directories(packages, ec);
    const std::filesystem::path lock_path = packages / ".velopack_lock";
    std::optional<FileLock> lock;
    std::string lock_failure;
    const int waits[] = {333, 666, 1000};
    // Up to four attempts, waiting 333, 666 and 1000 ms between them and not after the last; any
    // fault other than another holder stops at once.
    for (int attempt = 0; attempt < 4 && !lock; ++attempt) {
      auto taken = FileLock::try_lock(lock_path);
      if (taken) {
        lock = std::move(taken).value();
        break;
      }
      if (!taken.error().held_elsewhere) {
        lock_failure = "the lock file " + path_text(lock_path) + " cannot be locked: " + taken.error().fault.text;
        break;
      }
      lock_failure = "the lock file " + path_text(lock_path) + " is held by another process";
      if (attempt < 3) std::this_thread::sleep_for(std::chrono::milliseconds(waits[attempt]));
    }
    // The lock lives in this optional until the function returns, so every step below runs while
    // it is held.
    if (!lock) return err(FrameworkError{lock_failure});

    // A file of that name counts as kept only when it is the package the list names: a torn copy or an
    // older file of the same name would otherwise wait for Update.exe in place of the checked package.
    const std::filesystem::path target = packages / path_of(release.FileName);
    const KeptRecord record{release.FileName, release.Size, release.SHA256};
    auto recorded = [&]() -> quelk::Status<FrameworkError> {
      if (auto wrote = write_kept_record(packages, record); !wrote)
        return err(FrameworkError{"the record of the kept package could not be written: " + wrote.error()});
      return quelk::Unit{};
    };
    // A present file that already has the release's size and checksum is kept, and only the record
    // is written again.
    if (std::filesystem::exists(target, ec)) {
      auto present = read_file_limited(target, kMaxPackageSize);
      if (present && present->size() == release.Size && ascii_lower(sha256_hex(*present)) == ascii_lower(release.SHA256))
        return recorded();
      std::filesystem::remove(target, ec);
      if (ec)
        return err(FrameworkError{"the file " + path_text(target) + " is not the package that the list gives, and "
                                  "could not be deleted: " + ec.message()});
    }
    // Listed before the new file is written; a target that did not match was deleted above, so
    // what is removed after the rename are earlier packages and partial downloads.
    std::vector<std::filesystem::path> older;
    for (const auto& item : std::filesystem::directory_iterator(packages, ec)) {
      const std::string ext = ascii_lower(path_text(item.path().extension()));
      if (ext == ".nupkg" || ext == ".partial") older.push_back(item.path());
    }
    std::filesystem::path partial = target;
    // For example "app-1.2.0-full.nupkg" is first written as "app-1.2.0-full.partial", then read
    // back, checked against the release's size and SHA-256, and only then renamed.
    partial.replace_extension(".partial");
    auto provided = feed.provide_package(release, partial);
    if (!provided) return provided;
    auto written = read_file_limited(partial, kMaxPackageSize);
    if (!written || written->size() != release.Size || ascii_lower(sha256_hex(*written)) != ascii_lower(release.SHA256))
      return err(FrameworkError{"the file " + path_text(partial) + " does not have the size and checksum that the list gives"});
    std::filesystem::rename(partial, target, ec);
    if (ec) return err(FrameworkError{"the file " + path_text(partial) + " could not be renamed: " + ec.message()});
    // Deletion errors here are not reported; the new package already has its final name.
    for (const auto& old : older) std::filesystem::remove(old, ec);
    // The record is written last, after the package is in place.
    return recorded();
  }

  std::filesystem::path root_folder() const override { return root_; }
  std::filesystem::path packages_folder() const override { return root_ / "packages"; }
  std::filesystem::path update_exe() const override { return root_ / "Update.exe"; }

 private:
  std::filesystem::path root_;
  std::string id_;
  SemVersion installed_;
};

}  // namespace

quelk::Result<std::unique_ptr<UpdateManager>, FrameworkError> locate_installation(const std::filesystem::path& program_folder) {
  FrameworkError not_installed{"the application is not properly installed", true};
  std::error_code ec;
  const std::filesystem::path root = program_folder.parent_path();
  // The program must run from a folder named "current" whose parent holds Update.exe; that parent
  // becomes the installation's root.
  if (program_folder.filename() != "current" || !std::filesystem::is_regular_file(root / "Update.exe", ec))
    return err(not_installed);
  const std::filesystem::path manifest = program_folder / "sq.version";
  if (!std::filesystem::is_regular_file(manifest, ec)) return err(not_installed);
  auto text = read_file_limited(manifest, kMaxNoteSize);
  if (!text) return err(FrameworkError{"the manifest " + path_text(manifest) + " was not read: " + text.error().text});
  auto note = read_framework_note(*text);
  if (!note) return err(FrameworkError{"the manifest " + path_text(manifest) + " cannot be read: " + note.error()});
  // read_framework_note has already checked that the version parses, so this dereference holds.
  return std::unique_ptr<UpdateManager>(std::make_unique<FolderInstallation>(root, *note->id, *SemVersion::parse(*note->version)));
}

ManagerMaker system_update_manager() {
  // The check runs when the maker is called, not when it is made; outside Windows it always
  // reports the application as not installed.
  return []() -> quelk::Result<std::unique_ptr<UpdateManager>, FrameworkError> {
#ifdef _WIN32
    const auto folder = program_folder();
    if (!folder) return err(FrameworkError{"the path of the running program could not be found"});
    return locate_installation(*folder);
#else
    return err(FrameworkError{"the application is not properly installed", true});
#endif
  };
}

std::wstring windows_command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto quote = [](const std::wstring& arg) {
    // An argument without blanks or quotes is passed as it is; an empty one becomes "".
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are doubled only before a quote or the closing quote, so a\"b becomes
      // "a\\\"b".
      if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
      else out.append(backslashes, L'\\');
      backslashes = 0;
      out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
  };
  std::wstring line = quote(program.wstring());
  // Arguments are UTF-8 and reach UTF-16 through path_of.
  for (const std::string& a : args) line += L" " + quote(path_of(a).wstring());
  return line;
}

namespace {

class SystemProcessStarter final : public ProcessStarter {
 public:
  quelk::Status<std::string> start(const std::filesystem::path& program, const std::vector<std::string>& args) override {
#ifdef _WIN32
    std::wstring line = windows_command_line(program, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return err(std::system_category().message(static_cast<int>(GetLastError())));
    // Both handles are closed at once; the new process is neither waited for nor watched.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return quelk::Unit{};
#else
    std::vector<std::string> owned;
    owned.push_back(program.string());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // owned keeps the strings alive while argv points into them, and argv ends in the null entry
    // that posix_spawn needs.
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, owned[0].c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns the error number instead of setting errno; the child is not waited for.
    if (rc != 0) return err(std::generic_category().message(rc));
    return quelk::Unit{};
#endif
  }
};

}  // namespace

std::shared_ptr<ProcessStarter> system_process_starter() { return std::make_shared<SystemProcessStarter>(); }

}  // namespace pelorin

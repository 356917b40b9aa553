/*
 * Runs one update attempt for a release of the feed. It checks the release entry and the package's
 * name, refuses early when the running program is unsigned, downloads the package, and compares
 * its size and SHA-256 with the entry. It then checks the whole package in memory and unpacks its
 * program files one at a time into the temporary folder, where their publisher, versions and the
 * main program's mark are checked; the list file checked this way vouches for the rest. The
 * unpack-and-check section and the keeping each run between enter_install and leave_install on the
 * work's flags, and quit commands are drained between steps.
 */
#include "updates/release_update.hpp"

#include <chrono>
#include <fstream>
#include <variant>
#include <vector>

#include "quelk_sys/startup_entry.hpp"
#include "updates/file_list.hpp"
#include "updates/files.hpp"
#include "updates/release.hpp"
#include "updates/sha256.hpp"

namespace pelorin {

using quelk::err;

namespace {

// Headline texts for reporter.fail, one per stage of the attempt: fetching, checking, and handing
// the package to the installer framework.
constexpr std::string_view kDownloadFailed = "the download failed";
constexpr std::string_view kRefused = "the package was refused";
constexpr std::string_view kNotKept = "the package could not be kept";

// Used both when an unsigned program refuses before downloading and when a package file's
// publisher differs from the running program's, so both cases read the same to the user.
UpdateFailure not_this_publisher(const quelk::Version& version) {
  return UpdateFailure::make("version " + version.text() + " is not signed by this publisher", UpdateReason::Publisher);
}

// The whole unpacked program file, as the program-file readers take it.
quelk::Result<std::string, quelk::FileCheckError> read_program_bytes(const std::filesystem::path& path) {
  using R = quelk::FileCheckError::Reason;
  // Opening at the end lets tellg give the size, which is checked against kMaxProgramFileSize
  // before any buffer is allocated.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return err(quelk::FileCheckError{R::Open, 0});
  const auto size = static_cast<std::uint64_t>(in.tellg());
  if (size > quelk::kMaxProgramFileSize) return err(quelk::FileCheckError{R::TooLarge, 0});
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Back to the start, since the stream was opened positioned at the end.
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return err(quelk::FileCheckError{R::Read, 0});
  return bytes;
}

// A view over the string's own bytes, not a copy: it is only valid while the string lives
// unchanged.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// One unpacked program file: closed and deleted when it goes, whatever happened.
struct TempFileGuard {
  std::optional<NewFile> file;
  std::filesystem::path path;
  // The file is closed before it is removed, because while it is open, shared for reading only, it
  // cannot be deleted; an empty path, as left when creation fails, deletes nothing.
  ~TempFileGuard() {
    file.reset();
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

// passed is set only by check_program_files, once every unpacked file and the list have been
// checked.
struct CheckedPackage {
  ReleaseEntry entry;
  std::vector<ProgramFile> files;
  bool passed = false;
};

// Steps that may fail inside the unpack-for-check section; the publisher check only stops the walk.
struct SectionOutcome {
  std::optional<UpdateFailure> failure;
  bool publisher_differs = false;
};

// The name under which the check unpacks the program files of this attempt.
std::string unpack_stamp() {
  // A clock before the epoch gives 0. The process id joined with the nanoseconds keeps two
  // attempts, or two processes, from picking the same names, e.g. "4120-123456789".
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(current_process_id()) + "-" + std::to_string(nanos);
}

// Unpacks one program file into a new temporary file at `path`, which `guard` then holds and deletes;
// takes what it unpacks to from `budget`.
std::optional<UpdateFailure> unpack_for_check(const ZipArchive& archive, const ProgramFile& file,
                                              const std::filesystem::path& path, TempFileGuard& guard,
                                              std::uint64_t& budget, std::vector<std::uint8_t>& chunk,
                                              const std::atomic<bool>& stop) {
  const std::string& name = file.name;
  // A fault carrying an OS code is the system's and is classed Other; one without a code is the
  // package's and is classed Package.
  auto unpack_fault = [&](std::string text, std::optional<std::uint32_t> code) {
    UpdateFailure f = UpdateFailure::make(name + " of the package was not unpacked for its check: " + text,
                                          code ? UpdateReason::Other : UpdateReason::Package);
    f.os_code = code;
    return f;
  };
  auto reader = archive.entry(file.index);
  if (!reader) return unpack_fault(reader.error().text, std::nullopt);
  // The path goes into the guard before creating, so a file that is created is deleted when the
  // guard goes.
  guard.path = path;
  auto made = NewFile::create(guard.path);
  if (!made) {
    guard.path.clear();  // not ours: never delete a file that was there before
    return unpack_fault(made.error().text, made.error().os_code);
  }
  guard.file = std::move(made).value();
  std::uint64_t size = 0;
  // size never exceeds budget, because a piece is counted only when it fits, so budget - size
  // cannot wrap. The budget is shared by every file of the attempt: with 10 bytes left, 8 unpacked
  // and a piece of 3, 3 > 2 fails the unpack.
  if (auto failed = read_entry_pieces(
          *reader, chunk, stop, name + " of the package was not unpacked for its check: ",
          [&](std::string_view piece) -> std::optional<UpdateFailure> {
            if (piece.size() > budget - size)
              return unpack_fault("the program files of the package unpack into more than they may", std::nullopt);
            size += piece.size();
            auto wrote = guard.file->write(piece);
            if (!wrote) return unpack_fault(wrote.error().text, wrote.error().os_code);
            return std::nullopt;
          }))
    return failed;
  // The budget is charged only once the whole entry was unpacked and written.
  budget -= size;
  // The file stays open, shared for reading only, until its checks are done: nobody can put other
  // bytes in its place between the checks.
  return std::nullopt;
}

// The main program and the list file are the release's own: each gives the release's version with
// revision 0. The list file's version keeps an older release's list, signed all the same, from
// vouching for that release's files in a newer package.
std::optional<UpdateFailure> check_release_version(const ProgramFile& file, const std::string& data,
                                                   const quelk::Version& version) {
  const auto found = quelk::file_version_of(as_bytes(data));
  const bool fits = version.major <= 0xFFFF && version.minor <= 0xFFFF && version.patch <= 0xFFFF;
  if (found && fits &&
      *found == quelk::FileVersion{static_cast<std::uint16_t>(version.major), static_cast<std::uint16_t>(version.minor),
                                   static_cast<std::uint16_t>(version.patch), 0})
    return std::nullopt;
  return UpdateFailure::make(file.name + " gives " + file_version_text(found) + ", and the list offers the version " +
                                 version.text(),
                             UpdateReason::Package);
}

// The version and the main program's mark that an unpacked program file has to give.
std::optional<UpdateFailure> check_file_content(const ProgramFile& file, const std::string& data,
                                                const quelk::Version& version) {
  const std::string& name = file.name;
  // The mark is looked for in every file: the main program must hold it and every other file must
  // not.
  const bool marked = quelk::holds_main_program_mark_in(as_bytes(data));
  if (file.main) {
    if (auto other = check_release_version(file, data, version)) return other;
    if (!marked)
      return UpdateFailure::make(name + " does not hold the mark of the main program of the app", UpdateReason::Package);
    return std::nullopt;
  }
  if (marked)
    return UpdateFailure::make(name + " holds the mark of the main program of the app, and is not the main program",
                               UpdateReason::Package);
  if (file.helper) {
    const auto found = quelk::file_version_of(as_bytes(data));
    const std::string wanted = std::string(kFrameworkClientVersion) + ".0";
    if (!found || found->text() != wanted) {
      return UpdateFailure::make(name + " gives " + file_version_text(found) +
                                     ", and the helper of a package has to give the file version " +
                                     std::string(kFrameworkClientVersion) + ".0",
                                 UpdateReason::Package);
    }
  }
  return std::nullopt;
}

// Unpacks the package's program files one at a time and checks each: its publisher (when the running
// program is signed), its version and the main program's mark. The list file, once checked so, then
// vouches for every other file of the package's program folder.
SectionOutcome check_program_files(CheckedPackage& package, const std::string& bytes, const quelk::Version& version,
                                   UpdateWork& work) {
  SectionOutcome out;
  if (work.temp_folder.empty()) {
    out.failure = UpdateFailure::make("the system gives no temporary folder to check the program files in",
                                      UpdateReason::Other);
    return out;
  }
  // A failure to read the running program's own signature refuses the package with a Signature
  // failure, not as a publisher mismatch.
  auto own = work.files.check_own_signature();
  if (!own) {
    out.failure = UpdateFailure::make("the running program: " + own.error().text(), UpdateReason::Signature);
    return out;
  }
  const bool own_signed = !std::holds_alternative<quelk::NotSigned>(*own);
  // An unsigned program proves nothing about who made a package; only a test build lets it through.
  if (!own_signed && !quelk::same_publisher(*own, quelk::Signature{quelk::NotSigned{}})) {
    out.publisher_differs = true;
    return out;
  }
  auto archive = open_package(bytes);
  if (!archive) {
    out.failure = std::move(archive).error();
    return out;
  }
  const std::string stamp = unpack_stamp();
  std::uint64_t budget = kUnpackBudget;
  std::vector<std::uint8_t> chunk(8192);
  std::optional<FileList> listed;
  for (const ProgramFile& file : package.files) {
    // Without a signature to compare, only the main program, the helper and the list file are
    // unpacked and checked here; the other files are left to the list.
    if (!own_signed && !file.main && !file.helper && file.name != kFileListPath) continue;
    TempFileGuard guard;
    // Each name holds the app id, the attempt's stamp and the entry's archive index, so two
    // entries with the same file name still get their own paths. The guard lives in the loop body,
    // so each file is closed and deleted before the next is unpacked.
    const std::filesystem::path path =
        work.temp_folder / (std::string(quelk::kAppId) + ".update-" + stamp + "-" + std::to_string(file.index) + file.extension);
    if (auto failed = unpack_for_check(*archive, file, path, guard, budget, chunk, work.flags.stop)) {
      out.failure = std::move(failed);
      return out;
    }

    auto unreadable = [&](const quelk::FileCheckError& e) {
      return UpdateFailure::make(file.name + ": " + e.text(), UpdateReason::Signature);
    };
    if (own_signed) {
      // The signature is read from the unpacked file while the guard keeps it open, so the bytes
      // read next are the bytes whose signature was checked.
      auto signature = work.files.check_signature(guard.path);
      if (!signature) {
        out.failure = unreadable(signature.error());
        return out;
      }
      // The first file from another publisher ends the walk without a failure text; update_release
      // then reports it as not this publisher's.
      if (!quelk::same_publisher(*own, *signature)) {
        out.publisher_differs = true;
        return out;
      }
    }
    auto data = read_program_bytes(guard.path);
    if (!data) {
      out.failure = unreadable(data.error());
      return out;
    }
    if (auto refused = check_file_content(file, *data, version)) {
      out.failure = std::move(refused);
      return out;
    }
    // The list file passes check_file_content like any non-main file, then must also give the
    // release's version before its list is kept.
    if (file.name == kFileListPath) {
      if (auto other = check_release_version(file, *data, version)) {
        out.failure = std::move(other);
        return out;
      }
      auto list = file_list_of(as_bytes(*data));
      if (!list) {
        out.failure = UpdateFailure::make(file.name + ": " + list.error(), UpdateReason::Package);
        return out;
      }
      listed = std::move(list).value();
    }
  }
  // A package whose program files hold no list file is refused even when every unpacked file
  // passed.
  if (!listed) {
    out.failure = UpdateFailure::make("the package holds no " + std::string(kFileListPath) +
                                          ", which vouches for the other files of the app",
                                      UpdateReason::Package);
    return out;
  }
  // The files that were not unpacked here are checked against the list, in the same archive.
  if (auto refused = check_listed_files(*archive, *listed, work.flags.stop)) {
    out.failure = std::move(refused);
    return out;
  }
  package.passed = true;
  return out;
}

}  // namespace

// Empties every pending command, whatever it is, and tells whether any was Quit; the loop keeps
// receiving after a Quit so nothing stays queued.
bool drain_for_quit(const quelk::Receiver<UpdateCommand>& commands) {
  bool quit = false;
  while (auto c = commands.try_recv()) quit = quit || *c == UpdateCommand::Quit;
  return quit;
}

std::string file_version_text(const std::optional<quelk::FileVersion>& version) {
  return version ? version->text() : std::string("no file version");
}

bool framework_holds_version(UpdateManager& manager, const quelk::Version& version) {
  const auto waiting = manager.waiting_package();
  // A file of that name without the record of a checked package is not one that the program kept.
  if (!waiting || waiting->SHA256.empty()) return false;
  // Versions are compared parsed, not as text, and a version that does not parse never counts as
  // held.
  const auto parsed = quelk::Version::parse(waiting->Version);
  return parsed && *parsed == version;
}

// Returns true only when a quit command was drained during the checks; every other outcome,
// success included, returns false after posting its result to the reporter.
bool update_release(UpdateReporter& reporter, const ReleaseEntry& release, const quelk::Version& version,
                    UpdateWork& work) {
  // Download.
  reporter.post(state_of(UpdateState::Tag::Downloading, version));
  // The entry's version is parsed again and must equal the version that was chosen, so an entry
  // changed in between is refused before anything is fetched.
  const auto again = quelk::Version::parse(release.Version);
  if (!again || *again != version || !check_release_entry(release)) {
    reporter.fail(kDownloadFailed, UpdateFailure::make("the list does not offer " + release.FileName +
                                                           " as a package that the app takes",
                                                       UpdateReason::Package));
    return false;
  }
  if (!is_plain_package_name(release.FileName)) {
    reporter.fail(kDownloadFailed, UpdateFailure::make(release.FileName + " is not the plain name of a full package",
                                                       UpdateReason::Package));
    return false;
  }
  // An unsigned program takes no package (it proves nothing about who made one), so it refuses before
  // a single byte is fetched rather than after a whole download. Only a test build lets it through.
  if (const auto own = work.files.check_own_signature();
      own && std::holds_alternative<quelk::NotSigned>(*own) &&
      !quelk::same_publisher(*own, quelk::Signature{quelk::NotSigned{}})) {
    reporter.fail(kRefused, not_this_publisher(version));
    return false;
  }
  // The fetch is given the entry's size and the time limit; the exact size is still compared
  // after.
  auto bytes = work.feed.fetch(release.FileName, release.Size, kPackageTimeLimitSeconds, work.flags.stop);
  if (!bytes) {
    reporter.fail(kDownloadFailed, bytes.error());
    return false;
  }
  if (bytes->size() != release.Size) {
    reporter.fail(kDownloadFailed, UpdateFailure::make(release.FileName + " has " + std::to_string(bytes->size()) +
                                                           " bytes, and the list gives it " + std::to_string(release.Size),
                                                       UpdateReason::Mismatch));
    return false;
  }
  const std::string digest = sha256_hex(*bytes);
  // The checksum is compared regardless of letter case; a digest of another length is refused
  // without comparing.
  if (digest.size() != release.SHA256.size() || ascii_lower(digest) != ascii_lower(release.SHA256)) {
    reporter.fail(kDownloadFailed, UpdateFailure::make(release.FileName + " has the SHA-256 checksum " + digest +
                                                           ", and the list gives it " + release.SHA256,
                                                       UpdateReason::Mismatch));
    return false;
  }

  // Checks.
  auto files = check_package(*bytes, version, work.flags.stop);
  if (!files) {
    UpdateFailure f = std::move(files).error();
    f.text = release.FileName + ": " + f.text;
    reporter.fail(kRefused, f);
    return false;
  }
  CheckedPackage package{release, std::move(files).value(), false};
  // A quit drained here ends the attempt before the install section is entered; a refused entry
  // with no quit pending is reported as quitting.
  if (drain_for_quit(work.commands)) return true;
  SectionOutcome outcome;
  if (!work.flags.enter_install()) {
    if (drain_for_quit(work.commands)) return true;
    reporter.fail(kRefused, UpdateFailure::quitting());
    return false;
  }
  // leave_install follows directly, whatever the outcome, so the section is never left held.
  outcome = check_program_files(package, *bytes, version, work);
  work.flags.leave_install();
  if (drain_for_quit(work.commands)) return true;
  if (outcome.failure) {
    reporter.fail(kRefused, *outcome.failure);
    return false;
  }
  // A package that was not marked passed is refused like one from another publisher.
  if (outcome.publisher_differs || !package.passed) {
    reporter.fail(kRefused, not_this_publisher(version));
    return false;
  }

  // Keep.
  if (!work.flags.enter_install()) {
    reporter.fail(kNotKept, UpdateFailure::quitting());
    return false;
  }
  UpdateShared& shared = work.feed.shared();
  {
    // The checked bytes are moved into the feed's shared state under its mutex before
    // download_release is given that feed; after this, bytes is empty.
    std::lock_guard lock(shared.mutex);
    shared.held = HeldPackage{release.FileName, std::move(*bytes)};
  }
  {
    std::lock_guard lock(shared.mutex);
    // The last failure is cleared before the framework is called, so one recorded now comes from
    // this keep.
    shared.last_failure.reset();
  }
  auto kept = work.manager.download_release(release, work.feed);
  // The written path is taken whether or not the keep succeeded, so a failed keep can remove what
  // was written.
  const auto written = shared.take_written_path();
  std::optional<UpdateFailure> failure;
  if (!kept) {
    failure = from_framework(kept.error(), shared, UpdateReason::NotKept);
  } else {
    const auto waiting = work.manager.waiting_package();
    const auto waiting_version = waiting ? quelk::Version::parse(waiting->Version) : std::nullopt;
    // Success from the framework is not enough: it must report exactly this version as waiting for
    // the next start.
    if (!waiting_version || *waiting_version != version)
      failure = UpdateFailure::make("Velopack took " + release.FileName + " and does not hold version " + version.text() +
                                        " for the next start: " +
                                        (waiting ? "version " + waiting->Version + " waits" : std::string("no version waits")),
                                    UpdateReason::NotKept);
  }
  // On failure the written file and its twin with the ".nupkg" extension are removed, e.g.
  // "pkg.tmp" and "pkg.nupkg"; errors of removal are ignored.
  if (failure && written) {
    std::filesystem::path twin = *written;
    twin.replace_extension(".nupkg");
    std::error_code ec;
    std::filesystem::remove(twin, ec);
    std::filesystem::remove(*written, ec);
  }
  // Left before the result is posted, on success and failure alike.
  work.flags.leave_install();
  if (!failure) {
    reporter.held = true;
    reporter.held_version = version;
    reporter.post(state_of(UpdateState::Tag::Ready, version));
    return false;
  }
  // After a failed keep, an earlier held release stays marked held only while the framework still
  // holds its version.
  if (reporter.held && !framework_holds_version(work.manager, reporter.held_version)) reporter.held = false;
  reporter.fail(kNotKept, *failure);
  return false;
}

}  // namespace pelorin

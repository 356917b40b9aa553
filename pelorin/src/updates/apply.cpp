#include "updates/apply.hpp"

#include "install/layout.hpp"
#include "quelk_core/log.hpp"
#include "quelk_core/version.hpp"
#include "updates/files.hpp"

namespace pelorin {

std::vector<std::string> update_exe_arguments(HandOverMode mode, const std::filesystem::path& package,
                                              std::uint32_t process_id, const std::filesystem::path& root,
                                              const std::filesystem::path& packages) {
  std::vector<std::string> args = {"apply", "--package", path_text(package), "--waitPid", std::to_string(process_id)};
  if (mode == HandOverMode::AtLogin) args.push_back("--silent");
  for (const std::string& a : {std::string("--root"), path_text(root), std::string("--packageDir"), path_text(packages)})
    args.push_back(a);
  if (mode == HandOverMode::AtLogin) {
    args.push_back("--");
    args.push_back("--startup");
  }
  return args;
}

HandOverDeps system_hand_over_deps() {
  HandOverDeps d;
  d.make_manager = system_update_manager();
  d.starter = system_process_starter();
  d.process_id = current_process_id();
  d.log = [](std::string_view line) { quelk::log_line(line); };
  return d;
}

bool apply_downloaded_update(HandOverMode mode, const std::filesystem::path& attempt_file, const HandOverDeps& deps) {
  auto log = [&](const std::string& line) {
    if (deps.log) deps.log(line);
  };
  if (!deps.make_manager) return false;
  auto manager = deps.make_manager();
  if (!manager) return false;
  const auto waiting = (*manager)->waiting_package();
  if (!waiting) return false;
  auto not_written = [&](const std::string& why) {
    log("the update to version " + waiting->Version + " could not be written down in " + path_text(attempt_file) +
        " as handed over: " + why);
  };
  const std::filesystem::path package = (*manager)->packages_folder() / path_of(waiting->FileName);
  auto not_applied = [&](const std::string& why) {
    log("the update to version " + waiting->Version + " was not applied: " + why);
    return false;
  };
  const auto version = quelk::Version::parse(waiting->Version);
  if (!version) {
    not_written("it is not three whole numbers");
    if (mode != HandOverMode::AtExit) return false;
  } else if (mode != HandOverMode::AtExit && quelk::read_version_file(attempt_file) == version) {
    // A version handed over before did not install: a start does not try it again.
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(package, ec)) return not_applied("File does not exist: " + path_text(package));
  // Update.exe runs what the package holds: it gets only the very package that was checked and kept,
  // checked again now that it is taken. A package that does not match is not counted as handed over.
  if (const auto mismatch = kept_package_mismatch((*manager)->packages_folder(), waiting->FileName)) {
    if (!mismatch->changed) return not_applied(mismatch->text);
    // Left in place it would count as kept at every check and be refused here at every start: without
    // it and its record, the next check fetches the package again.
    if (auto forgot = forget_kept_package((*manager)->packages_folder(), waiting->FileName); !forgot)
      return not_applied(mismatch->text + "; " + forgot.error());
    return not_applied(mismatch->text + "; it is deleted, and the next check fetches it again");
  }
  if (version) {
    if (auto wrote = quelk::write_version_file(attempt_file, *version); !wrote) {
      not_written(wrote.error().text());
      if (mode != HandOverMode::AtExit) return false;
    }
  }

  if (!deps.starter) return not_applied("no program can be started");
  auto started = deps.starter->start((*manager)->update_exe(),
                                     update_exe_arguments(mode, package, deps.process_id, (*manager)->root_folder(),
                                                          (*manager)->packages_folder()));
  if (!started) return not_applied(started.error());
  return true;
}

std::filesystem::path update_attempt_path() { return data_folder() / "update-attempt.txt"; }

bool apply_update_at_exit(const HandOverDeps& deps) {
  return apply_downloaded_update(HandOverMode::AtExit, update_attempt_path(), deps);
}

}  // namespace pelorin

/*
 * Assembles the production EntryDeps from a ProgramSetup, each dependency that run_entry calls
 * being a closure over this platform's services, the data folder or the analytics settings. The
 * installed check, the update hand-over and the updates thread share one manager maker. Bandwidth
 * Sharing and the updates thread share the system services' file checks. A system or data folder
 * given in the setup takes the place of the platform's own.
 */
#include "entry/program.hpp"

#include <cstdio>

#include "quelk_core/log.hpp"
#include "sharing/sharing_service.hpp"
#include "updates/service.hpp"
#include "usage/reporter.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pelorin {

void narrow_library_search() {
#ifdef _WIN32
  // A file planted in the current folder or a folder of PATH under the name of a library that Qt or
  // the system loads by name would otherwise run inside the program.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
#endif
}

EntryDeps program_entry_deps(ProgramSetup setup) {
  EntryDeps deps;
  deps.args = std::move(setup.args);
  ManagerMaker make_manager = setup.make_manager;
  // Installed only when a maker exists and succeeds; the maker is called again at each check.
  deps.installed = [make_manager] { return make_manager && make_manager().ok(); };
  deps.environment = process_environment();
  deps.system = setup.system ? setup.system : std::shared_ptr<quelk::SystemServices>(quelk::make_system_services());
  deps.data_folder = setup.data_folder ? *setup.data_folder : data_folder();
  deps.hooks.data_folder = deps.data_folder;
  deps.hooks.program_path = program_file();
  // The hooks use the same startup entry that run_entry repairs later.
  deps.hooks.startup = deps.system->startup;
  deps.write_error = [](std::string_view text) {
    // Flushed at once, so the text reaches standard error even when the process ends right after.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  deps.hooks.log = [](std::string_view line) { quelk::log_line(line); };
  const AnalyticsSettings analytics = setup.analytics;
  deps.hooks.send_uninstalled = [analytics](const quelk::Installation& installation) {
    (void)report_uninstalled(installation, default_sink_maker(analytics));
  };

  const std::filesystem::path installation_file = deps.data_folder / "installation.json";
  deps.make_usage = [installation_file, analytics](bool installed, bool consent) -> std::shared_ptr<UsageReporter> {
    if (analytics.endpoint.empty()) {
      // A development build: no client, no installation record, nothing sent, whatever the settings say.
      quelk::log_line(std::string("no usage data are sent: ") + std::string(kNoAnalyticsService));
      return nullptr;
    }
    auto reporter = std::make_shared<AnalyticsReporter>(installation_file, installed, consent, default_sink_maker(analytics));
    // With consent the client is made here, before the windows exist; without consent client() is
    // not called.
    if (consent) (void)reporter->client();
    return reporter;
  };

  deps.apply_downloaded_update = [make_manager](HandOverMode mode, const std::filesystem::path& attempt_file) {
    HandOverDeps hand_over = system_hand_over_deps();
    hand_over.make_manager = make_manager;
    return apply_downloaded_update(mode, attempt_file, hand_over);
  };

  std::shared_ptr<quelk::FileChecks> files = deps.system->files;
  deps.start_sharing = [files](std::function<void()> withdrawn,
                               std::shared_ptr<UsageReporter> usage) -> std::shared_ptr<SharingHandle> {
    SharingStart start;
    start.files = files;
    start.reporter = std::move(usage);
    start.notify_consent_withdrawn = std::move(withdrawn);
    return start_sharing(std::move(start));
  };
  deps.start_updates = [files, make_manager](std::shared_ptr<AppPoster> poster) -> std::shared_ptr<UpdatesThread> {
    UpdatesConfig config = program_updates_config(files);
    config.make_manager = make_manager;
    return start_updates_for_app(std::move(poster), std::move(config));
  };
  return deps;
}

}  // namespace pelorin

#pragma once
// The usage reports that the start-up task starts once the windows are up: the first-open event and
// app_launched, the report of an installed copy's first launch to the website, and the hourly
// running event.

#include <filesystem>
#include <functional>
#include <memory>

#include "quelk_core/usage/sharing_answer.hpp"
#include "services/sharing.hpp"
#include "services/usage.hpp"

namespace pelorin {

struct UsageStart {
  std::shared_ptr<UsageReporter> usage;
  bool installed = false;
  bool restarted = false;  // this start follows an update that the installer framework applied
  quelk::usage::SetupAnswer setup;
  std::filesystem::path data_folder;
  // The sharing answer as the user changes it, and the sharing thread when there is one.
  std::function<quelk::usage::SharingState()> sharing_answer;
  std::shared_ptr<SharingHandle> sharing;
};

// Starts "first-open" (when needed) and sends app_launched, starts "launch-report" for an installed
// copy with a download identifier, then "still-running". Gives the hourly thread's handle, or none.
std::shared_ptr<HourlyReporter> start_usage_reports(const UsageStart& start);

}  // namespace pelorin

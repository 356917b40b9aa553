#pragma once
// The report of an installed copy's first launch to the maker's website: the download identifier of
// the setup file that installed it, sent once and recorded in launch-report.json.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/https.hpp"
#include "quelk_core/thread.hpp"
#include "usage/reporter.hpp"

namespace pelorin {

// A download identifier: exactly 10 characters from "a".."z" and "2".."7".
bool is_download_id(std::string_view text) noexcept;

// The identifier that launch-report.json records; nothing for any file that is not a sound record.
std::optional<std::string> read_launch_report(std::string_view text);

// The bytes of launch-report.json.
std::string launch_report_text(std::string_view download_id);

struct LaunchReportJob {
  std::filesystem::path path;  // launch-report.json
  ConsentFlag consent;
  std::string download_id;
  std::string address;  // the website's "/api/launched"
  net::HttpAgentConfig agent = net::http_agent_config();
};

// "https://" + the maker's website + "/api/launched".
std::string launch_report_address();

// The body of the thread "launch-report".
void run_launch_report(const LaunchReportJob& job);

// Starts the thread; nothing (with a log line) when it cannot be started.
std::optional<quelk::ThreadHandle> start_launch_report(LaunchReportJob job);

}  // namespace pelorin

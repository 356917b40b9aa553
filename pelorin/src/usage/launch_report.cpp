/*
 * Reports an installed copy's first launch once, on a thread of its own. It reads the record file
 * and returns when that already names the same download id. Otherwise, with consent on, it POSTs
 * the bare id as plain text and writes the record only after a 2xx answer. Any failure leaves the
 * record unwritten, so the next start tries again. The record is an object with version 1 and
 * download_id, and the reader also accepts a two-item array in that order.
 */
#include "usage/launch_report.hpp"

#include "quelk_core/atomic_write.hpp"
#include "quelk_core/json.hpp"
#include "quelk_core/log.hpp"
#include "version.hpp"

#ifdef _WIN32
#include <process.h>
// The process id gives the temporary file a name of this process's own.
#define PELORIN_GETPID _getpid
#else
#include <unistd.h>
#define PELORIN_GETPID getpid
#endif

namespace pelorin {

bool is_download_id(std::string_view text) noexcept {
  // E.g. "abc234xyz7" passes, while "abc134xyz7" fails on the '1' and any upper-case letter fails.
  if (text.size() != 10) return false;
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
  return true;
}

std::optional<std::string> read_launch_report(std::string_view text) {
  auto parsed = quelk::json::parse(text);
  if (!parsed) return std::nullopt;
  const quelk::json::Value* version = nullptr;
  const quelk::json::Value* id = nullptr;
  if (parsed->is_object()) {
    version = quelk::unique_entry(parsed->members, "version");
    id = quelk::unique_entry(parsed->members, "download_id");
  } else if (parsed->is_array() && parsed->items.size() == 2) {
    version = &parsed->items[0];
    id = &parsed->items[1];
  }
  if (!version || !id) return std::nullopt;
  // Only an unsigned number equal to 1 is a known version; a signed or floating 1 or any other
  // version reads as no record.
  if (version->kind != quelk::json::Kind::Unsigned || version->uint != 1) return std::nullopt;
  if (!id->is_string() || !is_download_id(id->text)) return std::nullopt;
  return id->text;
}

std::string launch_report_text(std::string_view download_id) {
  quelk::PrettyWriter w;
  w.begin_object();
  w.write_u32_field("version", 1);
  w.write_text_field("download_id", download_id);
  w.end_object();
  return std::move(w).take();
}

std::string launch_report_address() { return std::string(website()) + "/api/launched"; }

void run_launch_report(const LaunchReportJob& job) {
  if (auto bytes = quelk::read_whole_file(job.path)) {
    // A record for a different id, or an unreadable one, falls through and the launch is reported
    // again.
    if (read_launch_report(*bytes) == job.download_id) return;  // reported before
  }
  // Consent is checked after the record, and a missing flag counts as off.
  if (!job.consent || !job.consent->load()) return;

  auto agent = net::make_http_agent(job.agent);
  net::HttpRequest request;
  request.method = "POST";
  request.url = job.address;
  request.headers = {{"content-type", "text/plain"}};
  request.body = job.download_id;
  request.time_limit = std::chrono::seconds(10);
  std::atomic<bool> never{false};
  // Only the answer's status is read below; the body only goes to this buffer.
  net::BodyBuffer answer_body(65536, never);
  auto answer = agent->send(request, [&](std::string_view chunk) { return answer_body.append(chunk); });
  if (!answer) {
    quelk::log_line("the first launch was not reported, and the next start reports it again: " +
                    answer.error().failure.text);
    return;
  }
  // Only a 2xx status counts as taken; redirects and errors leave the record unwritten.
  if (answer->status < 200 || answer->status > 299) {
    quelk::log_line("the first launch was not taken: the website answered " + std::to_string(answer->status) +
                    ", and the next start reports it again");
    return;
  }
  std::filesystem::path temp = job.path;
  // E.g. launch-report.json becomes launch-report.json.4242.tmp, and that file is written before
  // the record's own path.
  temp += "." + std::to_string(PELORIN_GETPID()) + ".tmp";
#undef PELORIN_GETPID
  auto written = quelk::write_through_temp(job.path, temp, launch_report_text(job.download_id));
  if (!written)
    quelk::log_line("the first launch was reported and cannot be written down, so the next start reports it again: " +
                    written.error().text());
}

std::optional<quelk::ThreadHandle> start_launch_report(LaunchReportJob job) {
  // The job is moved into the thread, which owns it for the whole run.
  auto started = quelk::spawn_thread("launch-report", [job = std::move(job)] { run_launch_report(job); });
  if (!started) {
    quelk::log_line("the first launch is not reported in this launch: its thread could not be started: " +
                    started.error().text());
    return std::nullopt;
  }
  return std::move(started).value();
}

}  // namespace pelorin

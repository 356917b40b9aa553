/*
 * Starts the program's usage reports from one UsageStart. These are the launch events, a detached
 * launch-report thread for an installed copy with a download identifier, and the hourly running
 * event, whose handle is returned. sent_answer folds the sharing state into the three answers that
 * the events carry; any state other than Accepted or Declined counts as not asked.
 */
#include "entry/usage_start.hpp"

#include "usage/hourly.hpp"
#include "usage/launch_report.hpp"
#include "usage/reporter.hpp"

namespace pelorin {

namespace {

SharingAnswerSent sent_answer(quelk::usage::SharingState state) {
  switch (state) {
    case quelk::usage::SharingState::Accepted: return SharingAnswerSent::Accepted;
    case quelk::usage::SharingState::Declined: return SharingAnswerSent::Declined;
    default: return SharingAnswerSent::NotAsked;
  }
}

}  // namespace

std::shared_ptr<HourlyReporter> start_usage_reports(const UsageStart& start) {
  // With no reporter, nothing is started and the caller gets no hourly handle.
  if (!start.usage) return nullptr;
  start.usage->start_launch_events(AppLaunched{start.restarted, sent_answer(start.setup.sharing)});

  if (start.installed && start.setup.download_id) {
    LaunchReportJob job;
    job.path = start.data_folder / "launch-report.json";
    // The thread looks at the consent itself; a reporter without an analytics client never allows it.
    auto* analytics = dynamic_cast<AnalyticsReporter*>(start.usage.get());
    job.consent = analytics ? analytics->consent() : std::make_shared<std::atomic<bool>>(false);
    job.download_id = *start.setup.download_id;
    job.address = launch_report_address();
    // The thread is detached, so nothing waits for it. When start_launch_report gives no thread,
    // no launch report is sent.
    if (auto thread = start_launch_report(std::move(job))) thread->detach();
  }

  SharingView view;
  // The answer function is called each time the hourly event reads the answer, so it follows later
  // changes by the user. An empty function counts as not asked.
  std::function<quelk::usage::SharingState()> answer = start.sharing_answer;
  view.answer = [answer] {
    return static_cast<std::uint8_t>(sent_answer(answer ? answer() : quelk::usage::SharingState::NotAsked));
  };
  // The status reader is set only when a sharing thread exists.
  if (std::shared_ptr<SharingHandle> sharing = start.sharing)
    view.status = [sharing] { return sharing->status(); };
  return HourlyRunningEvent::start(start.usage, std::move(view));
}

}  // namespace pelorin

/*
 * Checks the tray's stop-item label and the help-page opener. The label follows the TrayActivity
 * and is passed through an optional Translate. open_help_page sends each HelpPage to a
 * FakeWebOpener at the address help_address builds for it, and writes to the logger only when the
 * opener refuses.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/main_window.hpp"
#include "app/tray_link.hpp"
#include "quelk_sys_testing/fake_web_opener.hpp"

namespace pelorin {
namespace {

TEST(StopItemText, FollowsWhatRuns) {
  const std::pair<TrayActivity, const char*> cases[] = {
      {TrayActivity::None, "Stop"},
      {TrayActivity::Clicking, "Stop clicking"},
      {TrayActivity::Recording, "Stop recording"},
      {TrayActivity::Playing, "Stop playback"},
      {TrayActivity::CountingDown, "Cancel countdown"},
  };
  // A default-constructed Translate leaves the English text as it is. The shouting translator
  // wraps it in angle brackets, which shows the label really goes through the given Translate.
  for (const auto& [activity, text] : cases) EXPECT_EQ(stop_item_text(activity, {}), text);
  const Translate shout = [](std::string_view t) { return "<" + std::string(t) + ">"; };
  EXPECT_EQ(stop_item_text(TrayActivity::Playing, shout), "<Stop playback>");
}

// Every listed page must yield its own address, so the set of opened addresses below must end up
// with exactly six entries, one per element here.
constexpr HelpPage kAllPages[] = {HelpPage::CannotRecordOrPlay, HelpPage::GettingStarted, HelpPage::RepeatPlayback,
                                  HelpPage::Help,               HelpPage::More,           HelpPage::BandwidthSharing};

// Each page opens the address that help_address makes for it: one of its own, on the given host.
TEST(HelpPages, OpenTheirAddressesOnTheWebsite) {
  quelk::testing::FakeWebOpener web;
  std::vector<std::string> log;
  const auto logger = [&log](std::string_view line) { log.emplace_back(line); };
  std::set<std::string> distinct;
  for (HelpPage page : kAllPages) {
    const std::size_t before = web.opened().size();
    open_help_page(&web, "example.org", page, logger);
    // Each call must open exactly one address; the page value is streamed on failure so the
    // message names the page that broke.
    ASSERT_EQ(web.opened().size(), before + 1) << static_cast<int>(page);
    const std::string opened = web.opened().back();
    EXPECT_EQ(opened, help_address("example.org", page)) << static_cast<int>(page);
    // rfind starting at position 0 can only match at the very start, so this is a prefix check for
    // the https scheme and the given host; the next line also requires a path after the slash.
    EXPECT_EQ(opened.rfind("https://example.org/", 0), 0u) << opened;
    EXPECT_GT(opened.size(), std::string_view("https://example.org/").size()) << opened;
    distinct.insert(opened);
  }
  EXPECT_EQ(distinct.size(), std::size(kAllPages));
  EXPECT_TRUE(log.empty());
}

// Hosts that are empty, hold a space, a DEL control byte or non-ASCII bytes, and page values
// outside the enum, produce no address, and open_help_page then neither opens anything nor logs.
TEST(HelpPages, NothingOpensWhenNoAddressCanBeMade) {
  quelk::testing::FakeWebOpener web;
  std::vector<std::string> log;
  const auto logger = [&log](std::string_view line) { log.emplace_back(line); };
  for (std::string_view host : {"", "exa mple.org", "example.org\x7f", "ex\xc3\xa9.org"})
    for (HelpPage page : kAllPages) open_help_page(&web, host, page, logger);
  open_help_page(&web, "example.org", static_cast<HelpPage>(6), logger);  // no such page
  open_help_page(&web, "example.org", static_cast<HelpPage>(-1), logger);
  EXPECT_TRUE(web.opened().empty());
  EXPECT_TRUE(log.empty());
}

TEST(HelpPages, ARefusalIsALogLineOnly) {
  quelk::testing::FakeWebOpener web;
  // From here every open fails with error code 1155, and the refusal must come out as exactly one
  // log line that contains that code.
  web.fail_with(quelk::OpenAddressError::from_code(1155));
  std::vector<std::string> log;
  open_help_page(&web, "example.org", HelpPage::More, [&log](std::string_view line) { log.emplace_back(line); });
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("1155"), std::string::npos) << log[0];
}

}  // namespace
}  // namespace pelorin

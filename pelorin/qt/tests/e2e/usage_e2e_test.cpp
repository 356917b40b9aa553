// The real program's usage events on a real X display, received by a loopback HTTPS service that the
// program is pointed at through switches that only test builds honour.
#include <gtest/gtest.h>

#include <iterator>

// Before the X headers, whose macros (Status, Bool, None) would clash with its names.
#include <nlohmann/json.hpp>

#include "quelk_core/settings.hpp"

#include "net_test_server.hpp"
#include "press_listener.hpp"
#include "program_fixture.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::eventually;
using e2e::kComesWithin;
using e2e::ProgramTest;
using e2e::tool_exists;

// The analytics service of the test: a loopback HTTPS server whose own certificate the program is
// told to trust, through switches that only test builds honour.
class UsageTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(tool_exists("trayer")) << "trayer gives the virtual display a tray";
    cert = pelorin::testing::make_certificate("IP:127.0.0.1");
    start_service();
  }
  // A fresh service that has heard nothing yet, and the switches that point the program at it.
  void start_service() {
    service.reset();
    service = std::make_unique<pelorin::testing::TlsTestServer>(
        cert, [](const pelorin::testing::TestRequest&) { return pelorin::testing::answer_with(200, "{\"status\":1}"); },
        64);
    extra_env = {"PELORIN_TEST_ANALYTICS_ENDPOINT=https://127.0.0.1:" + std::to_string(service->port()),
                 "PELORIN_TEST_CA_FILE=" + cert.cert.string()};
  }

  // Every event the service took, in the order it took them.
  std::vector<nlohmann::json> events() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : service->requests()) {
      const auto body = nlohmann::json::parse(r.body, nullptr, false);
      if (body.is_object() && body.contains("batch"))
        for (const auto& e : body.at("batch")) out.push_back(e);
    }
    return out;
  }
  std::optional<nlohmann::json> event_named(const std::string& name) const {
    for (const auto& e : events())
      if (e.value("event", "") == name) return e;
    return std::nullopt;
  }

  // Starts the program with its main window shown, clicks with F6 away from its windows, stops with
  // F6, and quits through the tray.
  void run_a_session() {
    auto tray = start_tray();
    PressListener listener(display.c_str());
    ASSERT_TRUE(listener.ok()) << listener.failure();
    auto program = start({}, "main.log");
    ASSERT_TRUE(eventually([&] { return main_window_visible(); }, kComesWithin)) << log_of("main.log");
    click_with_f6(listener, "main.log");
    quit_through_tray();
    EXPECT_EQ(program->wait_exit(kComesWithin), std::optional<int>(0)) << log_of("main.log");
  }

  pelorin::testing::TestCertificate cert;
  std::unique_ptr<pelorin::testing::TlsTestServer> service;
};

TEST_F(UsageTest, ALaunchAndAClickRunReachTheServiceByTheEndOfTheRun) {
  quelk::Settings prepared;
  prepared.click.interval = quelk::Interval{0, 0, 0, 25};
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
  run_a_session();

  // Queued events went out with the flush at the end; the first-open event on its own thread.
  const auto launched = event_named("app_launched");
  ASSERT_TRUE(launched) << log_of("main.log");
  const auto& p = launched->at("properties");
  EXPECT_EQ(p.at("after_update"), false);
  EXPECT_EQ(p.at("bandwidth_sharing"), "not_asked");
  EXPECT_EQ(p.at("app_version"), "6.7.5");
  EXPECT_EQ(p.at("installed"), false);
  EXPECT_EQ(p.at("channel"), "release");
  EXPECT_EQ(p.at("$process_person_profile"), false);
  const std::string id = launched->at("distinct_id");
  EXPECT_EQ(p.at("installation_id"), id);

  const auto started = event_named("quelk_started");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->at("properties").at("mode"), "clicking");
  EXPECT_EQ(started->at("properties").at("trigger"), "shortcut");
  EXPECT_EQ(started->at("properties").at("interval_ms"), 25);
  const auto stopped = event_named("quelk_stopped");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->at("properties").at("mode"), "clicking");
  EXPECT_EQ(stopped->at("properties").at("reason"), "stopped");
  EXPECT_GE(stopped->at("properties").at("clicks").get<int>(), 5);
  EXPECT_TRUE(stopped->at("properties").contains("duration_ms"));

  const auto first_open = event_named("app_first_open");
  ASSERT_TRUE(first_open);
  EXPECT_EQ(first_open->at("distinct_id"), id);
  // The service confirmed it, so the next launch does not send it again.
  const auto installation = nlohmann::json::parse(std::ifstream(root / "config" / "Vantorel.Pelorin" / "installation.json"));
  EXPECT_EQ(installation.at("id"), id);
  EXPECT_EQ(installation.at("first_open_sent"), true);
  for (const auto& r : service->requests()) EXPECT_EQ(r.target, "/batch/");
}

TEST_F(UsageTest, WithUsageDataOffTheServiceHearsNothing) {
  quelk::Settings prepared;
  prepared.click.interval = quelk::Interval{0, 0, 0, 25};
  prepared.usage_data = false;
  ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
  run_a_session();
  EXPECT_TRUE(service->requests().empty());
  EXPECT_FALSE(fs::exists(root / "config" / "Vantorel.Pelorin" / "installation.json"));
}

// The program that people run reads no test switch: pointed at the loopback service exactly as the
// test build is, with usage data on, it makes no analytics client (this build names no service) and the
// service hears nothing, while the test build's events arrive.
TEST_F(UsageTest, OnlyTheTestBuildFollowsTheTestSwitches) {
  const struct {
    const char* name;
    std::string program;
    bool heard;
  } cases[] = {
      {"the test build", PELORIN_PROGRAM, true},
      {"the program people run", PELORIN_PLAIN_PROGRAM, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_service();
    fs::remove(root / "config" / "Vantorel.Pelorin" / "installation.json");
    fs::remove(root / "main.log");
    quelk::Settings prepared;
    prepared.click.interval = quelk::Interval{0, 0, 0, 25};
    ASSERT_TRUE(quelk::save_settings_file(settings_path, prepared));
    program = c.program;
    run_a_session();
    EXPECT_EQ(event_named("app_launched").has_value(), c.heard) << log_of("main.log");
    if (!c.heard) {
      EXPECT_TRUE(service->requests().empty());
      EXPECT_NE(log_of("main.log").find("no usage data are sent: this build names no analytics service"),
                std::string::npos)
          << log_of("main.log");
      EXPECT_FALSE(fs::exists(root / "config" / "Vantorel.Pelorin" / "installation.json"));
    }
  }
}

// Nor does it carry their names: the code that reads them is not in it at all.
TEST(TestSwitches, TheProgramPeopleRunHoldsNoneOfTheirNames) {
  auto bytes_of = [](const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  const std::string plain = bytes_of(PELORIN_PLAIN_PROGRAM);
  const std::string test_build = bytes_of(PELORIN_PROGRAM);
  ASSERT_FALSE(plain.empty());
  for (const char* name : {"PELORIN_TEST_ANALYTICS_ENDPOINT", "PELORIN_TEST_CA_FILE"}) {
    EXPECT_EQ(plain.find(name), std::string::npos) << name;
    EXPECT_NE(test_build.find(name), std::string::npos) << name << ": the test build reads it";
  }
}

}  // namespace

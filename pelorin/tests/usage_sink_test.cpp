// The analytics client against a loopback HTTPS server standing in for the service.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "net_test_server.hpp"
#include "usage/reporter.hpp"

namespace pelorin {
namespace {

using pelorin::testing::answer_with;

class Sink : public ::testing::Test {
 protected:
  AnalyticsSettings settings(const pelorin::testing::TlsTestServer& server) const {
    AnalyticsSettings s;
    s.endpoint = "https://127.0.0.1:" + std::to_string(server.port());
    s.api_key = "phc_testkey";
    s.flush_limit = std::chrono::milliseconds(2000);
    s.agent.extra_ca_file = cert.cert.string();
    return s;
  }
  std::unique_ptr<AnalyticsSink> make(const pelorin::testing::TlsTestServer& server, ConsentFlag consent,
                                      std::string profile = "") {
    return std::make_unique<AnalyticsSink>(settings(server), super_properties("id-1", {6, 7, 5}, false),
                                           std::move(profile), std::move(consent));
  }
  static nlohmann::json batch_of(const pelorin::testing::TestRequest& r) {
    return nlohmann::json::parse(r.body).at("batch");
  }
  pelorin::testing::TestCertificate cert = pelorin::testing::make_certificate("IP:127.0.0.1");
  ConsentFlag consent = std::make_shared<std::atomic<bool>>(true);
};

TEST_F(Sink, QueuedEventsGoOutWithSuperPropertiesAndScrubbedTexts) {
  pelorin::testing::TlsTestServer server(cert, [](const auto&) { return answer_with(200, "{}"); }, 4);
  auto sink = make(server, consent, "/home/Ann");
  BuiltEvent e{"id-1", "app_error", {{"kind", "start_failed"}, {"where", "/HOME/ann/x"}, {"channel", "own"}}};
  sink->capture(e);
  sink->capture_exception("the file /home/ann/settings.json was not read", e);
  sink->flush();
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].target, "/batch/");
  std::vector<nlohmann::json> events;
  for (const auto& r : requests) {
    EXPECT_EQ(nlohmann::json::parse(r.body).at("api_key"), "phc_testkey");
    for (const auto& ev : batch_of(r)) events.push_back(ev);
  }
  ASSERT_EQ(events.size(), 2u);
  const auto& p = events[0].at("properties");
  EXPECT_EQ(events[0].at("event"), "app_error");
  EXPECT_EQ(events[0].at("distinct_id"), "id-1");
  EXPECT_EQ(p.at("where"), "%USERPROFILE%/x");
  EXPECT_EQ(p.at("channel"), "own");
  EXPECT_EQ(p.at("app_version"), "6.7.5");
  EXPECT_EQ(p.at("installed"), false);
  EXPECT_EQ(p.at("$process_person_profile"), false);
  EXPECT_EQ(events[1].at("event"), "$exception");
  EXPECT_EQ(events[1].at("properties").at("$exception_list")[0].at("value"),
            "the file %USERPROFILE%/settings.json was not read");
}

TEST_F(Sink, ConsentWithdrawnWhileQueuedSendsNothing) {
  pelorin::testing::TlsTestServer server(
      cert, [](const auto&) { return pelorin::testing::TestAnswer{answer_with(200, "{}").raw, std::chrono::milliseconds(300)}; }, 4);
  auto sink = make(server, consent);
  sink->capture(BuiltEvent{"id-1", "first", {}});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first batch is under way
  sink->capture(BuiltEvent{"id-1", "second", {}});
  consent->store(false);
  sink->flush();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(batch_of(requests[0]).size(), 1u);
  EXPECT_EQ(batch_of(requests[0])[0].at("event"), "first");
}

TEST_F(Sink, BlockingCaptureSaysWhetherTheServiceTookIt) {
  struct Case {
    int status;
    bool consent;
    bool taken;
    std::size_t requests;
  };
  const Case cases[] = {{200, true, true, 1}, {503, true, false, 1}, {200, false, false, 0}};
  for (const auto& c : cases) {
    pelorin::testing::TlsTestServer server(cert, [s = c.status](const auto&) { return answer_with(s, ""); }, 1);
    consent->store(c.consent);
    auto sink = make(server, consent);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(sink->capture_blocking(BuiltEvent{"id-1", "app_first_open", {}}), c.taken) << c.status;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(server.requests().size(), c.requests);
    if (c.status == 503) {
      EXPECT_NE(err.find("PostHog did not take app_first_open: "), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("phc_testkey"), std::string::npos);
  }
}

TEST_F(Sink, FlushGivesUpAtItsTimeLimit) {
  pelorin::testing::TlsTestServer server(
      cert, [](const auto&) { return pelorin::testing::TestAnswer{answer_with(200, "").raw, std::chrono::milliseconds(4000)}; }, 1);
  auto s = settings(server);
  s.flush_limit = std::chrono::milliseconds(300);
  s.request_limit = std::chrono::milliseconds(1000);
  AnalyticsSink sink(s, super_properties("id-1", {6, 7, 5}, false), "", consent);
  sink.capture(BuiltEvent{"id-1", "stalled", {}});
  const auto before = std::chrono::steady_clock::now();
  sink.flush();
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
}

TEST_F(Sink, DroppingItNeverDrainsTheQueueWithoutABound) {
  pelorin::testing::TlsTestServer server(
      cert, [](const auto&) { return pelorin::testing::TestAnswer{answer_with(200, "").raw, std::chrono::milliseconds(1500)}; }, 4);
  auto s = settings(server);
  s.flush_limit = std::chrono::milliseconds(300);
  auto sink = std::make_unique<AnalyticsSink>(s, super_properties("id-1", {6, 7, 5}, false), "", consent);
  sink->capture(BuiltEvent{"id-1", "first", {}});
  // The first batch is under way and stalls; the rest waits in the queue.
  for (int i = 0; i < 50 && server.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int i = 0; i < 5; ++i) sink->capture(BuiltEvent{"id-1", "queued", {}});
  const auto before = std::chrono::steady_clock::now();
  sink.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1200));
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // the stalled request ends by itself
  for (const auto& r : server.requests())
    for (const auto& ev : batch_of(r)) EXPECT_EQ(ev.at("event"), "first") << "the queue was drained after the drop";
}

TEST_F(Sink, AFatalFaultIsReportedWithinItsBound) {
  pelorin::testing::TlsTestServer server(cert, [](const auto&) { return answer_with(200, "{}"); }, 4);
  auto sink = std::shared_ptr<UsageSink>(make(server, consent));
  capture_fatal_fault(sink, "id-1", "vector::_M_range_check", kFatalFaultLimit);
  ASSERT_FALSE(server.requests().empty());
  const auto event = batch_of(server.requests().back()).at(0);
  EXPECT_EQ(event.at("event"), "$exception");
  EXPECT_EQ(event.at("distinct_id"), "id-1");
  EXPECT_EQ(event.at("properties").at("$exception_list").at(0).at("value"), "vector::_M_range_check");

  // A service that does not answer holds the end no longer than the bound.
  pelorin::testing::TlsTestServer stalled(
      cert, [](const auto&) { return pelorin::testing::TestAnswer{answer_with(200, "").raw, std::chrono::milliseconds(4000)}; }, 2);
  auto s = settings(stalled);
  s.flush_limit = std::chrono::milliseconds(800);
  s.request_limit = std::chrono::milliseconds(1000);
  auto slow = std::make_shared<AnalyticsSink>(s, super_properties("id-1", {6, 7, 5}, false), "", consent);
  const auto before = std::chrono::steady_clock::now();
  capture_fatal_fault(slow, "id-1", "stalled", std::chrono::milliseconds(200));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(700));
  slow.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // the report's thread and its request end
}

// An exception report holds the error and every error that caused it, nearest first, at most 50.
TEST_F(Sink, AnExceptionCarriesItsChainOfCauses) {
  std::vector<std::string> sixty;
  for (int i = 0; i < 60; ++i) sixty.push_back("cause " + std::to_string(i));
  const struct {
    const char* name;
    quelk::usage::ErrorCause cause;
    std::vector<std::string> values;
  } cases[] = {
      {"no cause behind it", {"the recording could not be read"}, {"the recording could not be read"}},
      {"a settings error and its file error",
       {"the settings file could not be written: access denied", {"access denied"}},
       {"the settings file could not be written: access denied", "access denied"}},
      {"a chain of two", {"a: b: c", {"b: c", "c"}}, {"a: b: c", "b: c", "c"}},
  };
  std::vector<std::string> fifty = {"outer"};
  fifty.insert(fifty.end(), sixty.begin(), sixty.begin() + 49);
  auto check = [&](const quelk::usage::ErrorCause& cause, const std::vector<std::string>& values) {
    pelorin::testing::TlsTestServer server(cert, [](const auto&) { return answer_with(200, "{}"); }, 4);
    auto sink = make(server, consent);
    sink->capture_exception(cause, BuiltEvent{"id-1", "app_error", {{"kind", "settings_not_saved"}}});
    sink->flush();
    std::vector<std::string> got;
    std::vector<std::string> types;
    for (const auto& r : server.requests())
      for (const auto& ev : batch_of(r))
        for (const auto& entry : ev.at("properties").at("$exception_list")) {
          got.push_back(entry.at("value"));
          types.push_back(entry.at("type"));
        }
    EXPECT_EQ(got, values);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types[0], "settings_not_saved");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check(c.cause, c.values);
  }
  SCOPED_TRACE("sixty causes");
  check(quelk::usage::ErrorCause("outer", sixty), fifty);
}

// An error report that the client cannot queue is said in the log; a usage event is dropped silently.
TEST_F(Sink, AnExceptionThatCannotBeQueuedIsLoggedAsNotSent) {
  pelorin::testing::TlsTestServer server(cert, [](const auto&) { return answer_with(200, "{}"); }, 8);
  const BuiltEvent event{"id-1", "app_error", {{"where", "here"}}};
  const struct {
    const char* name;
    std::function<void(AnalyticsSink&)> act;
    std::string err;
  } cases[] = {
      {"a usage event", [&](AnalyticsSink& s) { s.capture(event); }, ""},
      {"an exception", [&](AnalyticsSink& s) { s.capture_exception("the file was not read", event); },
       "an exception for error tracking is not sent: the client's queue is full\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnalyticsSettings s = settings(server);
    s.queue_limit = 0;  // full from the start
    AnalyticsSink sink(s, super_properties("id-1", {6, 7, 5}, false), "", consent);
    ::testing::internal::CaptureStderr();
    c.act(sink);
    sink.flush();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(MakeUsageClient, RefusedSettingsAndOnlyOneClientPerProcess) {
  AnalyticsSettings plain;
  plain.endpoint = "http://example.org";
  plain.api_key = "phc_x";
  auto consent = std::make_shared<std::atomic<bool>>(true);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(make_usage_client("id", {6, 7, 5}, true, consent, plain));
  AnalyticsSettings sound = plain;
  sound.endpoint = "https://127.0.0.1:9";
  auto first = make_usage_client("id", {6, 7, 5}, true, consent, sound);
  auto second = make_usage_client("id", {6, 7, 5}, true, consent, sound);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_NE(err.find("the options of the PostHog client are refused: "), std::string::npos) << err;
  EXPECT_NE(err.find("the PostHog client cannot be set up: "), std::string::npos) << err;
  EXPECT_EQ(err.find("phc_x"), std::string::npos);
}

}  // namespace
}  // namespace pelorin

#endif

/*
 * Checks the launch report in two parts. read_launch_report accepts only a version-1 record of the
 * expected id form, written as an object or as a two-element array. run_launch_report posts the
 * download id over TLS once and then writes the record down, so later starts skip it. A stored
 * record that does not read back as the same id is sent again and replaced. A refused or failed
 * post, or consent turned off, leaves no file.
 */
#include <gtest/gtest.h>

#include <fstream>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "net_test_server.hpp"
#include "usage_test_folder.hpp"
#include "quelk_core/atomic_write.hpp"
#include "usage/launch_report.hpp"

namespace pelorin {
namespace {

TEST(ReadLaunchReport, OnlyASoundRecordCounts) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
  };
  // The rows show the accepted forms, where extra keys and surrounding whitespace are allowed.
  // They also show refused ones: version 2 or 1.0, a changed, upper-case or eleven-character id, a
  // repeated key, no version, a third array element, and empty text.
  const Case cases[] = {
      {launch_report_text("abcdefgh23"), "abcdefgh23"},
      {" {\"download_id\": \"zzzzzzzzzz\", \"extra\": [1], \"version\": 1}\n", "zzzzzzzzzz"},
      {"[1, \"abcdefgh23\"]", "abcdefgh23"},
      {R"({"version": 2, "download_id": "abcdefgh23"})", std::nullopt},
      {R"({"version": 1.0, "download_id": "abcdefgh23"})", std::nullopt},
      {R"({"version": 1, "download_id": "abcdefgh28"})", std::nullopt},
      {R"({"version": 1, "download_id": "abcdefgh21"})", std::nullopt},
      {R"({"version": 1, "download_id": "Abcdefgh23"})", std::nullopt},
      {R"({"version": 1, "download_id": "abcdefgh234"})", std::nullopt},
      {R"({"version": 1, "download_id": "abcdefgh23", "version": 1})", std::nullopt},
      {R"({"download_id": "abcdefgh23"})", std::nullopt},
      {"[1, \"abcdefgh23\", 3]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_launch_report(c.text), c.id) << c.text;
  }
  // The written form puts version first, uses two-space indentation and has no trailing newline,
  // so a stored file can be compared as plain text.
  EXPECT_EQ(launch_report_text("abcdefgh23"), "{\n  \"version\": 1,\n  \"download_id\": \"abcdefgh23\"\n}");
}

#ifndef _WIN32

using pelorin::testing::answer_with;

class LaunchReport : public pelorin::testing::TestFolder {
 protected:
  LaunchReportJob job(const pelorin::testing::TlsTestServer& server, bool consent = true) {
    LaunchReportJob j;
    j.path = dir / "launch-report.json";
    j.consent = std::make_shared<std::atomic<bool>>(consent);
    j.download_id = "abcdefgh23";
    j.address = server.url("/api/launched");
    j.agent.extra_ca_file = cert.cert.string();
    return j;
  }
  // Gives nothing when the record file cannot be read, which the failure tests use to check that
  // no file was left.
  std::optional<std::string> stored() const {
    auto r = quelk::read_whole_file(dir / "launch-report.json");
    return r ? std::optional<std::string>(*r) : std::nullopt;
  }

  pelorin::testing::TestCertificate cert = pelorin::testing::make_certificate("IP:127.0.0.1");
};

TEST_F(LaunchReport, TakenReportIsWrittenDownAndNotSentAgain) {
  pelorin::testing::TlsTestServer server(cert, [](const auto&) { return answer_with(204, ""); }, 4);
  run_launch_report(job(server));
  ASSERT_EQ(stored(), launch_report_text("abcdefgh23"));
  // The record is written through a temporary file named with the process id, which must be gone
  // after a successful write.
  EXPECT_FALSE(std::filesystem::exists(dir / ("launch-report.json." + std::to_string(::getpid()) + ".tmp")));
  run_launch_report(job(server));
  const auto requests = server.requests();
  // The second run found the stored record and sent nothing, so only one request arrived. Its body
  // is the bare id, sent as text/plain.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/launched");
  EXPECT_NE(requests[0].head.find("content-type: text/plain"), std::string::npos) << requests[0].head;
  EXPECT_EQ(requests[0].body, "abcdefgh23");
}

TEST_F(LaunchReport, StoredRecordsThatDoNotMatchAreReportedAgain) {
  const std::string stale[] = {
      launch_report_text("zzzzzzzzzz"),
      R"({"version": 1, "download_id": "abcdefgh28"})",
      R"({"version": 1, "download_id": "ABCDEFGH23"})",
      R"({"version": 2, "download_id": "abcdefgh23"})",
      "garbage",
  };
  pelorin::testing::TlsTestServer server(cert, [](const auto&) { return answer_with(200, "ok"); }, 8);
  for (const auto& text : stale) {
    std::ofstream(dir / "launch-report.json", std::ios::binary | std::ios::trunc) << text;
    run_launch_report(job(server));
    EXPECT_EQ(stored(), launch_report_text("abcdefgh23")) << text;
  }
  // Each of the five stale files caused its own post.
  EXPECT_EQ(server.requests().size(), std::size(stale));
}

TEST_F(LaunchReport, FailuresAndRefusalsLeaveNoFile) {
  struct Case {
    int status;
    std::string line;
  };
  // A redirect and a server error both leave no record. Each prints its own stderr line saying
  // that the next start reports again.
  const Case cases[] = {
      {302, "the first launch was not taken: the website answered 302, and the next start reports it again"},
      {500, "the first launch was not reported, and the next start reports it again: the server answered with the "
            "status 500"},
  };
  for (const auto& c : cases) {
    pelorin::testing::TlsTestServer server(cert, [s = c.status](const auto&) { return answer_with(s, ""); }, 1);
    ::testing::internal::CaptureStderr();
    run_launch_report(job(server));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_FALSE(stored()) << c.status;
  }
}

TEST_F(LaunchReport, ConsentOffSendsNothing) {
  pelorin::testing::TlsTestServer server(cert, [](const auto&) { return answer_with(204, ""); }, 1);
  run_launch_report(job(server, false));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(stored());
}

#endif

}  // namespace
}  // namespace pelorin

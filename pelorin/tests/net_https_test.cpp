#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "net/https.hpp"
#include "net_fetch_cases.hpp"
#include "net_test_server.hpp"
#include "usage_test_folder.hpp"

namespace pelorin::net {
namespace {

struct AddressCase {
  std::string address;
  std::string result;  // the address given back, or the problem named
  bool ok;
};

TEST(CheckFeedAddress, AcceptsPlainHttpsAndRefusesTheRest) {
  const AddressCase cases[] = {
      {"https://example.org/download", "https://example.org/download", true},
      {"https://example.org/download///", "https://example.org/download", true},
      {"http://example.org", "does not begin with https://", false},
      {"ftp://example.org", "does not begin with https://", false},
      {"HTTPS://example.org", "does not begin with https://", false},
      {"https://", "names no website", false},
      {"https:////", "names no website", false},
      {"https://example.org/a?b", "holds a query or a fragment", false},
      {"https://example.org/#x", "holds a query or a fragment", false},
      {"https://example.org/a b", "holds a character that is not a visible character of ASCII", false},
      {"https://exämple.org", "holds a character that is not a visible character of ASCII", false},
  };
  for (const auto& c : cases) {
    auto r = check_feed_address(c.address);
    // The assert ends the case at the first wrong outcome, so the value or the error is only read
    // on the side that exists.
    ASSERT_EQ(r.ok(), c.ok) << c.address;
    if (c.ok) {
      EXPECT_EQ(*r, c.result);
    } else {
      EXPECT_EQ(r.error().text, "the feed " + c.address + " " + c.result);
      EXPECT_EQ(r.error().reason, TransferReason::Other);
    }
  }
}

// Before each test, writes 100000 'x' bytes to feed.json in the folder the TestFolder base gives;
// dir_ only refers to that base member, and stop_ starts lowered.
class LocalFile : public pelorin::testing::TestFolder {
 protected:
  void SetUp() override {
    TestFolder::SetUp();
    std::ofstream(dir_ / "feed.json", std::ios::binary) << std::string(100000, 'x');
  }
  const std::filesystem::path& dir_ = dir;
  std::atomic<bool> stop_{false};
};

TEST_F(LocalFile, ReadsUpToTheLimitAndNotAByteMore) {
  // A limit equal to the size succeeds, and one byte less fails, so only a file longer than the
  // limit is refused.
  auto exact = read_local_file(dir_, "feed.json", 100000, stop_);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->size(), 100000u);

  auto over = read_local_file(dir_, "feed.json", 99999, stop_);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text,
            (dir_ / "feed.json").string() + ": the file is longer than the 99999 bytes it may have");
  EXPECT_EQ(over.error().reason, TransferReason::Mismatch);
}

TEST_F(LocalFile, MissingFileAndRaisedStopFlag) {
  auto missing = read_local_file(dir_, "absent.json", 10, stop_);
  ASSERT_FALSE(missing.ok());
  // Only the prefix is compared (rfind from position 0), since the rest of the text is the
  // system's own message.
  EXPECT_EQ(missing.error().text.rfind((dir_ / "absent.json").string() + " was not read: ", 0), 0u);
  EXPECT_EQ(missing.error().reason, TransferReason::Connection);
  EXPECT_FALSE(missing.error().os_code);

  // Raised before the call, the flag makes the read fail with Stopped, although a limit of 1000000
  // would fit the file.
  stop_ = true;
  auto stopped = read_local_file(dir_, "feed.json", 1000000, stop_);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().text, (dir_ / "feed.json").string() + ": the app is quitting");
  EXPECT_EQ(stopped.error().reason, TransferReason::Stopped);
}

TEST(ClassifyOsError, NameLookupCodesTimeoutsAndTheRest) {
  // As these cases expect, 11001 and 11004 give NameLookup whatever the second argument, 11005
  // with true gives Timeout, and 10061 or no code at all gives Connection.
  EXPECT_EQ(classify_os_error(11001, false), TransferReason::NameLookup);
  EXPECT_EQ(classify_os_error(11004, true), TransferReason::NameLookup);
  EXPECT_EQ(classify_os_error(11005, true), TransferReason::Timeout);
  EXPECT_EQ(classify_os_error(10061, false), TransferReason::Connection);
  EXPECT_EQ(classify_os_error(std::nullopt, false), TransferReason::Connection);
}

#ifndef _WIN32

using pelorin::testing::answer_with;
using pelorin::testing::make_certificate;
using pelorin::testing::TestAnswer;
using pelorin::testing::TestRequest;
using pelorin::testing::TlsTestServer;

// A copy of the default configuration that adds the test certificate as an extra CA file, so the
// agent accepts that server.
HttpAgentConfig trusting(const pelorin::testing::TestCertificate& cert) {
  HttpAgentConfig c = http_agent_config();
  c.extra_ca_file = cert.cert.string();
  return c;
}

TestAnswer by_path(const TestRequest& r) {
  if (r.target == "/file") return answer_with(200, std::string(70000, 'f'));
  if (r.target == "/moved") return answer_with(302, "", "Location: /file\r\n");
  if (r.target == "/empty") return answer_with(204, "");
  // /slow holds its whole answer back 3 seconds, and /stall holds it 30.
  if (r.target == "/slow") return {answer_with(200, "late").raw, std::chrono::milliseconds(3000)};
  if (r.target == "/stall") return {answer_with(200, "late").raw, std::chrono::seconds(30)};
  if (r.target == "/stall-body") {
    TestAnswer a = answer_with(200, std::string(70000, 's'));
    // The stall offset is the end of the head, plus the 4 bytes of the blank line, plus 100: if
    // the head's blank line starts at index 60, the stall begins at byte 164, after 100 body
    // bytes.
    a.stall_at = a.raw.find("\r\n\r\n") + 4 + 100;
    a.stall = std::chrono::seconds(30);
    return a;
  }
  return answer_with(404, "no such file");
}

TEST(FetchFile, AnswersOfTheLoopbackServer) {
  const auto cert = make_certificate("IP:127.0.0.1");
  TlsTestServer server(cert, by_path, 16);
  auto agent = make_http_agent(trusting(cert));
  std::atomic<bool> stop{false};

  auto whole = fetch_file(*agent, server.url("/file"), 70000, 10, stop);
  ASSERT_TRUE(whole.ok()) << whole.error().text;
  EXPECT_EQ(*whole, std::string(70000, 'f'));

  expect_not_the_file(*agent, [&](const std::string& path) { return server.url(path); });
  // The redirect was handed back, not followed.
  int file_requests = 0;
  // /file is asked for twice, once for the whole file and once in the 69999-byte case; a followed
  // redirect would make a third.
  for (const auto& r : server.requests()) file_requests += r.target == "/file";
  EXPECT_EQ(file_requests, 2);
  for (const auto& r : server.requests()) {
    // Each request the server saw must carry this User-Agent header.
    EXPECT_NE(r.head.find("User-Agent: Vantorel.Pelorin"), std::string::npos);
  }
}

TEST(FetchFile, TimeLimitStopFlagAndIgnoredProxy) {
  const auto cert = make_certificate("IP:127.0.0.1");
  TlsTestServer server(cert, by_path, 4);
  auto agent = make_http_agent(trusting(cert));

  std::atomic<bool> stop{false};
  // A 1-second limit against a 3-second delay must end as Timeout.
  auto slow = fetch_file(*agent, server.url("/slow"), 1000, 1, stop);
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().reason, TransferReason::Timeout) << slow.error().text;

  // A proxy named by the environment would refuse the connection; the agent goes directly.
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
  ::setenv("https_proxy", "http://127.0.0.1:1", 1);
  // Both proxy variables point at port 1; success means the agent ignored them. They are unset
  // before the result is checked, so a failed check cannot leave them set.
  auto direct = fetch_file(*agent, server.url("/file"), 100000, 10, stop);
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("https_proxy");
  EXPECT_TRUE(direct.ok()) << direct.error().text;

  // Raised before the call, the flag ends it with Stopped and the quitting text.
  stop = true;
  auto stopped = fetch_file(*agent, server.url("/file"), 100000, 10, stop);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().text, server.url("/file") + ": the app is quitting");
  EXPECT_EQ(stopped.error().reason, TransferReason::Stopped);
}

TEST(FetchFile, TheStopFlagEndsAStalledTransfer) {
  const auto cert = make_certificate("IP:127.0.0.1");
  auto agent = make_http_agent(trusting(cert));
  for (const std::string& path : stalling_paths()) {
    SCOPED_TRACE(path);
    // A fresh server for each path, so each stall gets its own.
    TlsTestServer server(cert, by_path, 1);  // one connection at a time: a server for each stall
    expect_stop_ends_stall(*agent, server.url(path));
  }
}

TEST(FetchFile, RefusesPlainHttpAndCertificatesItCannotTrust) {
  const auto good = make_certificate("IP:127.0.0.1");
  const auto other_name = make_certificate("DNS:other.example");
  std::atomic<bool> stop{false};

  // The address is refused for its scheme, with the reason Other and a wording unlike
  // check_feed_address's.
  auto plain = fetch_file(*make_http_agent(http_agent_config()), "http://127.0.0.1:9/file", 10, 5, stop);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().reason, TransferReason::Other);
  EXPECT_EQ(plain.error().text, "http://127.0.0.1:9/file was not read: the address does not begin with https://");

  {
    TlsTestServer server(good, by_path, 1);
    // Without the extra CA file, the default agent cannot trust the test certificate.
    auto r = fetch_file(*make_http_agent(http_agent_config()), server.url("/file"), 100000, 10, stop);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().reason, TransferReason::CertificateUntrusted) << r.error().text;
  }
  {
    TlsTestServer server(other_name, by_path, 1);
    auto r = fetch_file(*make_http_agent(trusting(other_name)), server.url("/file"), 100000, 10, stop);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().reason, TransferReason::CertificateName) << r.error().text;
  }
}

#endif

}  // namespace
}  // namespace pelorin::net

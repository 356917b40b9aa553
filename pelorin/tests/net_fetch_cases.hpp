#pragma once
// The answers of a loopback test server that are not the file, and how fetch_file reports each: the
// same for every HTTPS agent. The server answers /file with 70000 bytes, /moved with 302, /empty with
// 204 and /absent with 404.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/https.hpp"

namespace pelorin::net {

struct NotTheFileCase {
  std::string path;
  std::uint64_t limit;
  std::string text;  // after the address
  TransferReason reason;
  std::uint16_t status;
};

inline std::vector<NotTheFileCase> not_the_file_cases() {
  return {
      {"/file", 69999, ": the file is longer than the 69999 bytes it may have", TransferReason::Mismatch, 0},
      // Handed back as it came, not followed.
      {"/moved", 1000, " was not read: the answer has the status 302, and is not the file", TransferReason::HttpStatus, 302},
      {"/empty", 1000, " was not read: the answer has the status 204, and is not the file", TransferReason::HttpStatus, 204},
      {"/absent", 1000, " was not read: the server answered with the status 404", TransferReason::HttpStatus, 404},
  };
}

// Fetches each of them through `agent`; `url` makes the server's address of a path.
inline void expect_not_the_file(HttpAgent& agent, const std::function<std::string(const std::string&)>& url) {
  std::atomic<bool> stop{false};
  for (const auto& c : not_the_file_cases()) {
    auto r = fetch_file(agent, url(c.path), c.limit, 10, stop);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().text, url(c.path) + c.text);
    EXPECT_EQ(r.error().reason, c.reason) << c.path;
    EXPECT_EQ(r.error().status, c.status) << c.path;
    EXPECT_FALSE(r.error().os_code) << c.path;
  }
}

// Servers that stall (each path sends nothing more for half a minute): /stall before the answer's
// head, /stall-body after the head and the first 100 bytes of 70000. A stop flag raised meanwhile ends
// the call within a second, with "the app is quitting".
inline std::vector<std::string> stalling_paths() { return {"/stall", "/stall-body"}; }

inline void expect_stop_ends_stall(HttpAgent& agent, const std::string& address) {
  using namespace std::chrono;
  std::atomic<bool> stop{false};
  steady_clock::time_point raised;
  std::thread raiser([&] {
    std::this_thread::sleep_for(milliseconds(1500));  // well into the stall
    raised = steady_clock::now();
    stop = true;
  });
  auto r = fetch_file(agent, address, 100000, 60, stop);
  const auto ended = steady_clock::now();
  raiser.join();
  ASSERT_FALSE(r.ok());
  EXPECT_LT(duration_cast<milliseconds>(ended - raised).count(), 1000);
  EXPECT_EQ(r.error().text, address + ": the app is quitting");
  EXPECT_EQ(r.error().reason, TransferReason::Stopped);
}

}  // namespace pelorin::net

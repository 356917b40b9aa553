#pragma once
// What the Bandwidth Sharing tests share: the stand-in Peer SDK library loaded through the real loader
// with its control functions, a virtual clock for the thread's state, and recording log and reporter.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quelk_sys_testing/fake_file_checks.hpp"
#include "services/usage.hpp"
#include "sharing/peer_binding.hpp"
#include "sharing/sharing_service.hpp"

namespace pelorin::testing {

// Full paths of the two stand-in libraries (the build gives them as the build machine writes them).
inline std::filesystem::path peer_test_library() { return std::filesystem::absolute(PEER_TEST_LIBRARY); }
inline std::filesystem::path peer_test_library_without_revoke() {
  return std::filesystem::absolute(PEER_TEST_LIBRARY_PARTIAL);
}

// The stand-in's control functions, found in the loaded library.
struct PeerControl {
  void (*reset)() = nullptr;
  void (*set_version)(const char*) = nullptr;
  void (*create_gives_null)(int) = nullptr;
  void (*answer_init_with)(const char*) = nullptr;
  void (*never_answer_init)() = nullptr;
  int (*answer_pending)(const char*) = nullptr;
  void (*push_status)(std::uint32_t) = nullptr;
  void (*revoke_answers)(std::int32_t) = nullptr;
  int (*count_of)(const char*) = nullptr;
  const char* (*last_init)() = nullptr;
  const char* (*last_revoke)() = nullptr;

  int count(const char* what) const { return count_of(what); }

  // Loads the library (the same module the program's loader gets) and resets its script.
  static PeerControl open(const std::filesystem::path& library) {
    PeerControl c;
    auto loaded = native_peer_libraries()->load(library);
    if (!loaded) {
      ADD_FAILURE() << "the stand-in library did not load: " << loaded.error();
      return c;
    }
    keep().push_back(*loaded);
    auto bind = [&](auto& fn, const char* name) {
      void* address = (*loaded)->find(name);
      ASSERT_NE(address, nullptr) << name;
      std::memcpy(&fn, &address, sizeof fn);
    };
    bind(c.reset, "peer_test_reset");
    bind(c.set_version, "peer_test_set_version");
    bind(c.create_gives_null, "peer_test_create_gives_null");
    bind(c.answer_init_with, "peer_test_answer_init_with");
    bind(c.never_answer_init, "peer_test_never_answer_init");
    bind(c.answer_pending, "peer_test_answer_pending");
    bind(c.push_status, "peer_test_push_status");
    bind(c.revoke_answers, "peer_test_revoke_answers");
    bind(c.count_of, "peer_test_count");
    bind(c.last_init, "peer_test_last_init");
    bind(c.last_revoke, "peer_test_last_revoke");
    // Contexts that an earlier test left unanswered are freed by answering them.
    if (c.answer_pending) c.answer_pending(nullptr);
    if (c.reset) c.reset();
    return c;
  }

 private:
  static std::vector<std::shared_ptr<LoadedLibrary>>& keep() {
    static std::vector<std::shared_ptr<LoadedLibrary>> libraries;
    return libraries;
  }
};

// Virtual time: waits that would time out move the clock to their deadline at once.
class ManualSharingClock final : public SharingClock {
 public:
  Instant now() override { return now_; }
  void advance_to(Instant t) {
    if (t > now_) now_ = t;
  }
  void advance(std::chrono::nanoseconds by) { now_ += by; }

  Woken wait_for_command(SharingCommands& commands, std::optional<Instant> deadline,
                         std::optional<SharingCommand>& out) override {
    out = commands.try_recv();
    if (out) return Woken::Command;
    if (commands.closed()) return Woken::Closed;
    if (!deadline) {
      out = commands.recv();
      return out ? Woken::Command : Woken::Closed;
    }
    advance_to(*deadline);
    return Woken::Deadline;
  }

  Woken wait_for_answer(AnswerChannel& answers, Instant deadline, std::optional<InitAnswer>& out) override {
    out = answers.try_recv();
    if (out) return Woken::Command;
    if (answers.closed()) return Woken::Closed;
    advance_to(deadline);
    return Woken::Deadline;
  }

 private:
  Instant now_ = Instant{} + std::chrono::hours(1);
};

class RecordingReporter final : public UsageReporter {
 public:
  void report_error(const quelk::usage::AppError& error, std::optional<quelk::usage::ErrorCause> cause) override {
    std::lock_guard lock(mutex_);
    errors_.emplace_back(error, std::move(cause));
  }
  std::vector<std::pair<quelk::usage::AppError, std::optional<quelk::usage::ErrorCause>>> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<quelk::usage::AppError, std::optional<quelk::usage::ErrorCause>>> errors_;
};

class RecordingLog {
 public:
  SharingLog writer() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A signer that the program takes: the running program and the library signed alike.
inline quelk::Signature signed_by(std::string name) {
  quelk::Signer s;
  s.common_name = std::move(name);
  s.organisation = "Vantorel";
  s.certificate_sha256.fill(0x42);
  return quelk::Signed{s};
}

}  // namespace pelorin::testing

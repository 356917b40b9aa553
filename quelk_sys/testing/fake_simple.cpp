// The fakes that only write down what they were asked and answer from a script.
#include "quelk_sys_testing/fake_file_checks.hpp"
#include "quelk_sys_testing/fake_power.hpp"
#include "quelk_sys_testing/fake_startup_entry.hpp"
#include "quelk_sys_testing/fake_web_opener.hpp"

namespace quelk::testing {

// Each action is recorded before the scripted failure is checked, so a failed run still appears in
// actions().
Status<PowerError> FakePower::run(PowerAction action) {
  std::lock_guard lock(mutex_);
  actions_.push_back(action);
  if (failure_) return err(*failure_);
  return ok_unit();
}

void FakePower::fail_with(std::optional<PowerError> error) {
  std::lock_guard lock(mutex_);
  // The failure stays until fail_with is called again; nullopt makes later runs succeed.
  failure_ = error;
}

std::vector<PowerAction> FakePower::actions() const {
  std::lock_guard lock(mutex_);
  return actions_;
}

// Caller must hold mutex_. Builds the error from the operation and the code stored by fail;
// nullopt when that operation has no scripted failure.
std::optional<StartupError> FakeStartupEntry::failure_locked(StartupError::Operation operation) const {
  const auto it = failures_.find(operation);
  if (it == failures_.end()) return std::nullopt;
  return StartupError{operation, it->second};
}

Result<StartupState, StartupError> FakeStartupEntry::read() {
  std::lock_guard lock(mutex_);
  // A read fails if either read operation is scripted to fail; the command is checked first, so
  // its error wins when both are set.
  if (auto e = failure_locked(StartupError::Operation::ReadCommand)) return err(*e);
  if (auto e = failure_locked(StartupError::Operation::ReadSwitch)) return err(*e);
  return state_;
}

Status<StartupError> FakeStartupEntry::write_command(std::string_view command) {
  std::lock_guard lock(mutex_);
  // A scripted failure returns before state_ changes, so the stored command stays as it was.
  if (auto e = failure_locked(StartupError::Operation::WriteCommand)) return err(*e);
  state_.command = std::string(command);
  return ok_unit();
}

Status<StartupError> FakeStartupEntry::write_switch_on() {
  std::lock_guard lock(mutex_);
  if (auto e = failure_locked(StartupError::Operation::WriteSwitch)) return err(*e);
  state_.startup_switch = StartupSwitch::On;
  return ok_unit();
}

Status<StartupError> FakeStartupEntry::remove() {
  std::lock_guard lock(mutex_);
  // Removal runs in two steps: a DeleteSwitch failure returns after the command is already
  // cleared, leaving the switch in place.
  if (auto e = failure_locked(StartupError::Operation::DeleteCommand)) return err(*e);
  state_.command.reset();
  if (auto e = failure_locked(StartupError::Operation::DeleteSwitch)) return err(*e);
  state_.startup_switch = StartupSwitch::Absent;
  return ok_unit();
}

// A code scripts the operation to fail with it until cleared; nullopt clears it.
void FakeStartupEntry::fail(StartupError::Operation operation, std::optional<std::uint32_t> code) {
  std::lock_guard lock(mutex_);
  if (code) {
    failures_[operation] = *code;
  } else {
    failures_.erase(operation);
  }
}

void FakeStartupEntry::set_state(StartupState state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

StartupState FakeStartupEntry::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

Result<Signature, FileCheckError> FakeFileChecks::check_signature(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  // Every path asked about is recorded, even ones with no scripted answer.
  checked_.push_back(file);
  const auto it = answers_.find(file);
  // Unscripted paths answer NotSigned rather than an error.
  if (it == answers_.end()) return Signature{NotSigned{}};
  return it->second;
}

Result<Signature, FileCheckError> FakeFileChecks::check_own_signature() {
  std::lock_guard lock(mutex_);
  return own_;
}

void FakeFileChecks::set(const std::filesystem::path& file, Result<Signature, FileCheckError> answer) {
  std::lock_guard lock(mutex_);
  // A later set for the same path replaces the earlier answer.
  answers_.insert_or_assign(file, std::move(answer));
}

void FakeFileChecks::set_own(Result<Signature, FileCheckError> answer) {
  std::lock_guard lock(mutex_);
  own_ = std::move(answer);
}

std::vector<std::filesystem::path> FakeFileChecks::checked() const {
  std::lock_guard lock(mutex_);
  return checked_;
}

Status<OpenAddressError> FakeWebOpener::open(std::string_view https_address) {
  std::lock_guard lock(mutex_);
  // Recorded before the failure check, so failed opens are listed too.
  opened_.emplace_back(https_address);
  if (failure_) return err(*failure_);
  return ok_unit();
}

void FakeWebOpener::fail_with(std::optional<OpenAddressError> error) {
  std::lock_guard lock(mutex_);
  failure_ = error;
}

std::vector<std::string> FakeWebOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace quelk::testing

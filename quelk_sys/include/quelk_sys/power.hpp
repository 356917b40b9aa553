#pragma once
// Lock, sign out, shut down, sleep and hibernate.
//
// `Power::run` carries out one action and blocks for as long as the system call does; it keeps no
// state and may run on any thread (the controller runs Sleep and Hibernate on a thread of its own).
// Nothing is logged here: callers write the error's text.
//
// Tests must never reach a real power action: use quelk_sys_testing's FakePower.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "quelk_core/result.hpp"
#include "quelk_core/settings.hpp"  // FinishAction

namespace quelk {

// The settings' FinishAction less 2 (Lock 2 to Hibernate 6 there).
enum class PowerAction : std::uint8_t { Lock = 0, SignOut = 1, ShutDown = 2, Sleep = 3, Hibernate = 4 };

// The action of a FinishAction from Lock to Hibernate; none for Nothing and Quit.
std::optional<PowerAction> power_action_for(FinishAction finish) noexcept;

enum class PowerStage : std::uint8_t {
  OpenToken = 0,        // "the token of the process could not be opened"
  LookUpPrivilege = 1,  // "the shutdown privilege could not be looked up"
  EnablePrivilege = 2,  // "the shutdown privilege could not be turned on"
  Refused = 3,          // "Windows refused the request"
};
std::string stage_text(PowerStage stage);

// Text: "the power action was not carried out: " + the stage's text + error_code_ending(code); with a
// reason, ": " + the reason comes before the code.
struct PowerError {
  std::uint32_t code = 0;  // the system's error code; 0 when it gave none
  PowerStage stage = PowerStage::Refused;
  // The refusing service's own words, where it gives some (logind over D-Bus does); empty otherwise.
  std::string reason;

  PowerError() = default;
  PowerError(std::uint32_t error_code, PowerStage failed_stage, std::string words = {})
      : code(error_code), stage(failed_stage), reason(std::move(words)) {}

  std::string text() const;
  friend bool operator==(const PowerError&, const PowerError&) = default;
};

class Power {
 public:
  virtual ~Power() = default;
  virtual Status<PowerError> run(PowerAction action) = 0;
};

}  // namespace quelk

/*
 * Maps a finish action onto a power action and builds the text for a failed power action.
 * power_action_for assumes that the FinishAction values from Lock through Hibernate line up, in
 * order, with the PowerAction values counted from zero.
 */
#include "quelk_sys/power.hpp"

#include "quelk_sys/system_text.hpp"

namespace quelk {

std::optional<PowerAction> power_action_for(FinishAction finish) noexcept {
  const auto value = static_cast<std::uint8_t>(finish);
  const auto lock = static_cast<std::uint8_t>(FinishAction::Lock);
  const auto hibernate = static_cast<std::uint8_t>(FinishAction::Hibernate);
  // Any finish action outside Lock..Hibernate has no power action. Inside the range, Lock gives
  // PowerAction value 0 and the next value gives 1.
  if (value < lock || value > hibernate) return std::nullopt;
  return static_cast<PowerAction>(value - lock);
}

std::string stage_text(PowerStage stage) {
  switch (stage) {
    case PowerStage::OpenToken: return "the token of the process could not be opened";
    case PowerStage::LookUpPrivilege: return "the shutdown privilege could not be looked up";
    case PowerStage::EnablePrivilege: return "the shutdown privilege could not be turned on";
    case PowerStage::Refused: return std::string(system_name()) + " refused the request";
  }
  // Reached only for a stage value that matches none of the named enumerators.
  return "an unknown stage failed";
}

std::string PowerError::text() const {
  // With an empty reason the ": reason" part is left out, so the text goes straight from the stage
  // to the error code ending.
  return "the power action was not carried out: " + stage_text(stage) + (reason.empty() ? "" : ": " + reason) +
         error_code_ending(code);
}

}  // namespace quelk

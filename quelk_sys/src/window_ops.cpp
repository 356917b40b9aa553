/*
 * Words the failures of guarding a window and of giving windows the app icon, and sorts an
 * integrity sub-authority into a level. The text methods put a fixed lead-in before a reason text,
 * and some add an error code ending.
 */
#include "quelk_sys/window_ops.hpp"

#include "quelk_sys/system_text.hpp"

namespace quelk {

std::string reason_text(GuardError::Reason reason) {
  switch (reason) {
    case GuardError::Reason::NotOurs: return "it is not an open window of the calling thread";
    case GuardError::Reason::Refused:
      return std::string(system_name()) + " refused to set the window procedure";
    case GuardError::Reason::Ending: return "the calling thread is ending";
  }
  return "an unknown reason";
}

std::string GuardError::text() const { return "the window could not be guarded: " + reason_text(reason); }

std::string reason_text(WindowIconError::Reason reason) {
  switch (reason) {
    case WindowIconError::Reason::BadPicture: return "its picture has a bad size or does not match its size";
    case WindowIconError::Reason::NoModule: return "the handle of the program could not be found";
    case WindowIconError::Reason::NoIcon:
      // The system name comes from system_name().
      return "the program file gave none, and " + std::string(system_name()) + " made none from its picture";
  }
  return "an unknown reason";
}

std::string WindowIconError::text() const {
  std::string out = "the windows have no icon of the app: " + reason_text(reason);
  // BadPicture gets no error code ending. For the other reasons, a code of zero gets the ending
  // saying the system gave no error code.
  if (reason != Reason::BadPicture) out += error_code_or_none_ending(code);
  return out;
}

// Each range is half-open. 0x1FFF gives Low, 0x2000 gives Medium, 0x3FFF gives High, and any value
// from 0x4000 up gives System.
IntegrityLevel integrity_level_of(std::uint32_t sub_authority) noexcept {
  if (sub_authority < 0x2000) return IntegrityLevel::Low;
  if (sub_authority < 0x3000) return IntegrityLevel::Medium;
  if (sub_authority < 0x4000) return IntegrityLevel::High;
  return IntegrityLevel::System;
}

}  // namespace quelk

/*
 * Offers a tray host factory that never builds a tray: each request fails at the NoWindow step
 * with ENOTSUP.
 */
#include "quelk_x11/x11_tray.hpp"

#include <cerrno>

namespace quelk::x11 {

// The picture and text are never read, so no input changes the outcome.
Result<std::unique_ptr<TrayHost>, TrayError> NoTrayHostFactory::make(const RgbaImage&,
                                                                      const std::array<char16_t, 128>&) {
  return err(TrayError{TrayError::Step::NoWindow, static_cast<std::uint32_t>(ENOTSUP)});
}

}  // namespace quelk::x11

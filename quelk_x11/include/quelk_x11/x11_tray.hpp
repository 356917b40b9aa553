#pragma once
// The tray on Linux: this layer has no X11 tray of its own; the Qt shell gives one (QSystemTrayIcon).

#include <array>
#include <memory>

#include "quelk_sys/tray.hpp"

namespace quelk::x11 {

// Makes no tray host: this layer has none. The Qt shell puts its own factory in the bundle.
class NoTrayHostFactory final : public TrayHostFactory {
 public:
  Result<std::unique_ptr<TrayHost>, TrayError> make(const RgbaImage& fallback,
                                                    const std::array<char16_t, 128>& tip) override;
  // The desktop's tray is the Qt shell's to find; this layer knows of none.
  bool taskbar_exists() const override { return false; }
};

}  // namespace quelk::x11

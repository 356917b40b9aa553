#pragma once
// The pieces of the Linux system services that have no X11 of their own: file checks (Linux programs
// carry no signatures) and the tray, which the Qt shell gives (QSystemTrayIcon).

#include <filesystem>

#include "quelk_sys/file_check.hpp"
#include "quelk_sys/services.hpp"
#include "quelk_sys/tray.hpp"

namespace quelk::x11 {

// Every readable file is NotSigned; a file that cannot be opened is OpenForCheck with errno.
class UnsignedFileChecks final : public FileChecks {
 public:
  Result<Signature, FileCheckError> check_signature(const std::filesystem::path& file) override;
  Result<Signature, FileCheckError> check_own_signature() override;
};

// Makes no tray host: this layer has none. The Qt shell puts its own factory in the bundle.
class NoTrayHostFactory final : public TrayHostFactory {
 public:
  Result<std::unique_ptr<TrayHost>, TrayError> make(const RgbaImage& fallback,
                                                    const std::array<char16_t, 128>& tip) override;
};

}  // namespace quelk::x11

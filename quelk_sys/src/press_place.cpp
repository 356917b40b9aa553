#include "quelk_sys/press_place.hpp"

#include <algorithm>

namespace quelk {

PressPlace press_place(OwnWindow own_window, Point point, std::u16string_view class_name,
                       std::optional<Rect> icon) noexcept {
  if (own_window == OwnWindow::NotLooked) return PressPlace::Other;
  if (own_window == OwnWindow::Own) return PressPlace::Own;
  if (class_name.size() > kClassNameUnits) class_name = {};
  // Unpaired surrogates could never equal one of these plain names, so the units compare directly.
  const bool on_taskbar = std::find(std::begin(kTaskbarClasses), std::end(kTaskbarClasses), class_name) !=
                          std::end(kTaskbarClasses);
  if (!on_taskbar) return PressPlace::Other;
  return icon && icon->contains(point) ? PressPlace::Own : PressPlace::Taskbar;
}

}  // namespace quelk

#pragma once
// The names that QML gives the controller's numbers: box kinds, the Record & Playback window's status,
// the about box's update state and the help pages. Each value is taken from the controller's own
// enumeration, so QML and C++ cannot disagree on a number; a name that QML uses and this list lacks is
// undefined in QML, which the QML tests catch.

#include <QObject>

#include "ui_contracts/windows.hpp"

namespace pelorin::ui_names {

namespace box_kind {
Q_NAMESPACE
enum Value {
  ClickHotkeys = static_cast<int>(BoxKind::ClickHotkeys),
  Speed = static_cast<int>(BoxKind::Speed),
  Repeat = static_cast<int>(BoxKind::Repeat),
  Recording = static_cast<int>(BoxKind::Recording),
  RecorderHotkeys = static_cast<int>(BoxKind::RecorderHotkeys),
  View = static_cast<int>(BoxKind::View),
  Other = static_cast<int>(BoxKind::Other),
  About = static_cast<int>(BoxKind::About),
  AboutFromMain = static_cast<int>(BoxKind::AboutFromMain),
};
Q_ENUM_NS(Value)
}  // namespace box_kind

namespace recorder_status {
Q_NAMESPACE
enum Value {
  NothingRecorded = static_cast<int>(RecorderStatus::NothingRecorded),
  Recorded = static_cast<int>(RecorderStatus::Recorded),
  NoClickKept = static_cast<int>(RecorderStatus::NoClickKept),
  NoClick = static_cast<int>(RecorderStatus::NoClick),
  Recording = static_cast<int>(RecorderStatus::Recording),
  Playing = static_cast<int>(RecorderStatus::Playing),
};
Q_ENUM_NS(Value)
}  // namespace recorder_status

namespace update_state_shown {
Q_NAMESPACE
enum Value {
  None = static_cast<int>(UpdateStateShown::None),
  NotInstalled = static_cast<int>(UpdateStateShown::NotInstalled),
  Checking = static_cast<int>(UpdateStateShown::Checking),
  UpToDate = static_cast<int>(UpdateStateShown::UpToDate),
  Downloading = static_cast<int>(UpdateStateShown::Downloading),
  Ready = static_cast<int>(UpdateStateShown::Ready),
  Failed = static_cast<int>(UpdateStateShown::Failed),
};
Q_ENUM_NS(Value)
}  // namespace update_state_shown

namespace help_page {
Q_NAMESPACE
enum Value {
  CannotRecordOrPlay = static_cast<int>(HelpPage::CannotRecordOrPlay),
  GettingStarted = static_cast<int>(HelpPage::GettingStarted),
  RepeatPlayback = static_cast<int>(HelpPage::RepeatPlayback),
  Help = static_cast<int>(HelpPage::Help),
  More = static_cast<int>(HelpPage::More),
  BandwidthSharing = static_cast<int>(HelpPage::BandwidthSharing),
};
Q_ENUM_NS(Value)
}  // namespace help_page

// Registers the four under the module "Pelorin" as BoxKind, RecorderStatus, UpdateStateShown and
// HelpPage (register_ui_types calls it).
void register_ui_names();

}  // namespace pelorin::ui_names

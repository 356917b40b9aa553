import QtQml
import Pelorin 1.0

// The release notes of the running version, shown in the box about the app. One instance per window.
QtObject {
    readonly property string version: Build.version
    readonly property string notes: qsTranslate("WhatsNew", "• Various bug fixes and improvements.")
}

#pragma once

namespace pelorin {

// The running program's version, as the release feed and the stored files name it.
const char* running_version_text() noexcept;

}  // namespace pelorin

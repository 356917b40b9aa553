#pragma once
#include <string>

#include "app/app.hpp"

namespace pelorin {

// "no reading" for a missing reading, else seconds with the fraction that is not zero: "12.5s", "3s".
std::string clock_reading_text(MonotonicReading reading);

}  // namespace pelorin

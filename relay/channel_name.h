// A channel is named by the opening request's body. The names are kept to a
// set that is safe in a URL path, a log line and a page without escaping.
#pragma once

#include <cstddef>
#include <string_view>

namespace relay {

inline constexpr size_t kMaxChannelName = 64;

// 1 to 64 letters, digits, "-" and "_".
bool isChannelName(std::string_view name);

}  // namespace relay

// Peer-supplied bytes quoted in a log line: a hostile name must not forge
// lines of its own or fill the log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace relay {

// Printable ASCII kept, every other byte written as \xHH, cut after limit
// input bytes with "..." appended.
std::string printable(std::string_view text, size_t limit = 80);

}  // namespace relay

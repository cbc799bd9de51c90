// The away text as viewers get it. The client sends UTF-8 and a NUL, but it
// encodes every UTF-16 unit on its own, so a character beyond the basic
// plane arrives as two encoded surrogates; those are joined here, and any
// other byte that is not UTF-8 becomes U+FFFD, so the text always travels to
// the browser as valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace relay {

// The client never sends more than this before the NUL.
inline constexpr size_t kMaxAwayBytes = 4093;

// content: the payload after its two kind bytes. The text ends at the first
// NUL; bytes past kMaxAwayBytes are ignored.
std::string awayText(std::string_view content);

}  // namespace relay

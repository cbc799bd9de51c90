/*
 * Accepts a name of 1 to kMaxChannelName bytes, each an ASCII letter, digit, hyphen or underscore,
 * by comparing byte ranges, so no locale is involved.
 */
#include "relay/channel_name.h"

namespace relay {

bool isChannelName(std::string_view name) {
    if (name.empty() || name.size() > kMaxChannelName) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace relay

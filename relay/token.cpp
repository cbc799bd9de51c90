/*
 * Draws the operator token from the kernel's getrandom and checks Authorization header values
 * against it; neither function keeps any state.
 */
#include "relay/token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace relay {

std::string makeOperatorToken() {
    uint8_t bytes[32];
    size_t filled = 0;
    // getrandom may return fewer bytes than asked for, so the loop continues until all 32 are
    // filled; EINTR retries, and any other error yields the empty token.
    while (filled < sizeof(bytes)) {
        const ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::string();
        }
        filled += static_cast<size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (uint8_t byte : bytes) {
        // The high nibble comes first: byte 0xa7 becomes "a7".
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

bool bearerMatches(std::string_view authorization, std::string_view token) {
    constexpr std::string_view kScheme = "Bearer ";
    // An empty token never matches, so a bare "Bearer " cannot pass.
    if (token.empty() || authorization.substr(0, kScheme.size()) != kScheme) return false;
    const std::string_view given = authorization.substr(kScheme.size());
    // Only the length is revealed by an early return.
    if (given.size() != token.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < token.size(); ++i) {
        // Every differing bit is OR-ed in, and nothing exits early.
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return difference == 0;
}

}  // namespace relay

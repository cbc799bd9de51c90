/*
 * Escapes peer bytes for a log line: printable ASCII other than backslash is copied and every
 * other byte becomes \xHH, so a\nb gives a\x0ab; escaping the backslash keeps any literal \x from
 * passing for an escape.
 */
#include "relay/log_text.h"

namespace relay {

std::string printable(std::string_view text, size_t limit) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    const size_t shown = text.size() < limit ? text.size() : limit;
    for (size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (shown < text.size()) out += "...";
    return out;
}

}  // namespace relay

#include "relay/away_text.h"

#include <cstdint>

namespace relay {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Decodes one sequence at text[i]; surrogates are decoded like any other
// code point (the caller pairs them). Returns its length, or 0 when the
// bytes there are not a well-formed sequence.
size_t decode(std::string_view text, size_t i, uint32_t* codePoint) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = at(0);
    size_t length;
    uint32_t value;
    uint32_t smallest;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if (!isContinuation(at(k))) return 0;
        value = value << 6 | (at(k) & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF) return 0;
    *codePoint = value;
    return length;
}

void encode(uint32_t c, std::string* out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | c >> 6);
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | c >> 12);
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | c >> 18);
        *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(uint32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(uint32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

std::string awayText(std::string_view content) {
    content = content.substr(0, content.find('\0'));
    content = content.substr(0, kMaxAwayBytes);
    std::string out;
    out.reserve(content.size());
    size_t i = 0;
    while (i < content.size()) {
        uint32_t c;
        const size_t length = decode(content, i, &c);
        if (length == 0) {
            encode(kReplacement, &out);
            ++i;
            continue;
        }
        i += length;
        if (isHighSurrogate(c)) {
            uint32_t low;
            const size_t next = i < content.size() ? decode(content, i, &low) : 0;
            if (next != 0 && isLowSurrogate(low)) {
                encode(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), &out);
                i += next;
                continue;
            }
            c = kReplacement;
        } else if (isLowSurrogate(c)) {
            c = kReplacement;
        }
        encode(c, &out);
    }
    return out;
}

}  // namespace relay

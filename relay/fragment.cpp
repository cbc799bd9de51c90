/*
 * Checks a frame against a 256-entry table built at compile time from the candidate glyphs,
 * scanning left to right and taking '&' and '<' only as the first byte of a whole space cell or
 * row break.
 */
#include "relay/fragment.h"

#include <array>

#include "relay/wire.h"

namespace relay {
namespace {

constexpr std::array<bool, 256> glyphTable() {
    std::array<bool, 256> table{};
    for (char glyph : kCandidateGlyphs) table[static_cast<unsigned char>(glyph)] = true;
    return table;
}
constexpr std::array<bool, 256> kIsGlyph = glyphTable();

}  // namespace

bool isTextArtFragment(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '&') {
            // substr clips at the end of the text, so a token cut short by the end of the frame
            // fails the comparison; an empty frame passes.
            if (text.substr(i, kSpaceCell.size()) != kSpaceCell) return false;
            i += kSpaceCell.size();
        } else if (c == '<') {
            if (text.substr(i, kRowBreak.size()) != kRowBreak) return false;
            i += kRowBreak.size();
        } else {
            if (!kIsGlyph[static_cast<unsigned char>(c)]) return false;
            ++i;
        }
    }
    return true;
}

}  // namespace relay

/*
 * Shortens message text to at most 127 UTF-16 units with an ellipsis, never cutting between a
 * surrogate pair.
 */
#include "app/list_item_text.h"

#include <cassert>

namespace {

constexpr std::u16string_view kEllipsis = u"...";

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

std::u16string messageDisplayText(std::u16string_view fullText) {
    if (fullText.size() <= kMaxDisplayUnits) return std::u16string(fullText);
    size_t kept = kMaxDisplayUnits - kEllipsis.size();
    // For a 200-unit text, 124 units are kept; if unit 123 is a high surrogate, only 123 are kept
    // and the result is 126 units.
    if (isHighSurrogate(fullText[kept - 1])) --kept;
    std::u16string display(fullText.substr(0, kept));
    display += kEllipsis;
    assert(display.size() <= kMaxDisplayUnits);
    return display;
}

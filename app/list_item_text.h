// What a message item shows as its own text. The list draws the full text
// itself, cut to the cell with an ellipsis; this shorter form is what the
// item carries and what the delete question quotes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr size_t kMaxDisplayUnits = 127;

// A text of at most 127 units is shown whole; a longer one as its first 124
// units and "...". A cut that would split a surrogate pair keeps the pair
// out, so the shortened text never ends in half a character.
std::u16string messageDisplayText(std::u16string_view fullText);

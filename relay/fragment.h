// Whether a frame may reach viewers: a text-art fragment is made of the
// candidate glyphs, space cells and row breaks, and of nothing else, so no
// streamer can put markup or script in front of a viewer.
#pragma once

#include <string_view>

namespace relay {

bool isTextArtFragment(std::string_view text);

}  // namespace relay

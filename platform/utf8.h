// Where one UTF-8 character ends: the one well-formedness rule the text drawing and the stderr lines share.
#pragma once

#include <cstddef>
#include <string_view>

namespace tk {

// The length in bytes of the well-formed UTF-8 character that `text` starts with: 1 for ASCII, up
// to 4 otherwise (shortest form only, no surrogates, nothing past U+10FFFF). 0 when it starts with
// none: a stray continuation byte, a lead byte that no character has, or a cut-off sequence.
std::size_t Utf8Length(std::string_view text);

}  // namespace tk

// The text capture view: the screen's 24 rows as plain text, to be selected
// and copied where the pixels of the text layer cannot be.
#pragma once
#include <string>

#include "term/TextLayer.h"

namespace halvix {

// The rows top to bottom, each without its trailing spaces, joined by LF with
// no line break after the last. A character that is not printable ASCII
// shows as '?'.
std::string CaptureText(const TextLayer& text);

// Tool tip of the view.
inline constexpr const char* kCaptureViewHint =
    " Select the text you want to copy using the mouse, \n then press control-C to copy it to the clipboard. \n"
    " When finished, press ENTER to exit this view. ";

} // namespace halvix

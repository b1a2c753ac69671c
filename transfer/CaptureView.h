// The text capture view's text: the lines that left the screen, then the
// screen's 24 rows, as plain text to be selected, found, copied and saved
// where the pixels of the text layer cannot be.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "term/History.h"
#include "term/TextLayer.h"

namespace halvix {

// The rows top to bottom, each without its trailing spaces, joined by LF with
// no line break after the last. A character that is not printable ASCII
// shows as '?'.
std::string CaptureText(const TextLayer& text);

// What the view shows: the history's lines (oldest first), then the
// screen's rows, as CaptureText writes them, and each line's arrival time
// (0: none) for the times margin, which is never part of the text.
struct CaptureDocument {
    std::string text;
    std::vector<int64_t> times;
    size_t historyLines = 0;
};
CaptureDocument BuildCapture(const History* history, const TextLayer& text);

// Finds needle in text. Forward: the first match that starts at from or
// after it; backward: the last that starts before from. Either way the
// search wraps around the end once. Case matters only when asked (letters
// are ASCII). Returns std::string::npos when there is none (or the needle
// is empty).
size_t FindInCapture(const std::string& text, const std::string& needle, size_t from, bool forward,
                     bool caseSensitive);

// The file Ctrl+S writes: the text with a line break after the last line.
// Written to a temporary file beside it, then renamed over it, so a failed
// save leaves an existing file as it was. Through a symbolic link (or a
// chain of them) the file at its end is replaced and the links stay; a
// FIFO, a device or a directory is refused and left as it is. Returns an
// empty string, or what went wrong.
std::string SaveCaptureText(const std::string& path, const std::string& text);

// Tool tip of the view.
inline constexpr const char* kCaptureViewHint =
    " Select the text you want to copy using the mouse, \n then press control-C to copy it to the clipboard. \n"
    " When finished, press ENTER to exit this view. \n"
    " Wheel, PgUp/PgDn, Ctrl+Home/End: scroll the lines that left the screen. \n"
    " Ctrl+F: find (F3 next, Shift+F3 previous).  Ctrl+S: save.  Ctrl+T: times. ";

} // namespace halvix

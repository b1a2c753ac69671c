// The system clipboard's text.
#pragma once
#include <optional>
#include <string>

namespace halvix {

// The clipboard's text as its owner gives it (UTF-8 as a rule, but bytes
// that are not UTF-8 stay as they are), or nothing when it holds no text.
std::optional<std::string> ClipboardText();

} // namespace halvix

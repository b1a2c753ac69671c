// The system clipboard's text.
#pragma once
#include <optional>
#include <string>

namespace halvix {

// The clipboard's text as UTF-8, or nothing when it holds no text.
std::optional<std::string> ClipboardText();

} // namespace halvix

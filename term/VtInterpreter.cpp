#include "term/VtInterpreter.h"

namespace halvix {

VtInterpreter::VtInterpreter(TextLayer& text, Link& link, Console& console, const PasteState& paste)
    : text_(text), link_(link), console_(console), paste_(paste)
{
}

std::string VtProcessByte_passthrough(uint8_t ch) { return std::string(1, char(ch)); }

std::string VtInterpreter::VtProcessByte(uint8_t ch)
{
    // Not interpreting sequences yet: every byte goes on unchanged.
    return VtProcessByte_passthrough(ch);
}

} // namespace halvix

// Whether Caps Lock is on. Qt does not say; on X11 the keyboard state's
// locked modifiers do. Elsewhere (the offscreen platform of the tests) it is off.
#pragma once

namespace halvix {

bool CapsLockOn();

} // namespace halvix

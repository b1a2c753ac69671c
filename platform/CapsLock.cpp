#include "platform/CapsLock.h"

#include <QGuiApplication>
#include <X11/XKBlib.h>

namespace halvix {

bool CapsLockOn()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // Caps Lock is the locked Lock modifier. The indicator lights are no
    // guide: which light comes first depends on the keymap.
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    return (state.locked_mods & LockMask) != 0;
}

} // namespace halvix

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
    unsigned int state = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    return (state & 1u) != 0; // the first indicator is Caps Lock
}

} // namespace halvix

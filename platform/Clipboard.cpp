#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <chrono>
#include <climits>
#include <poll.h>

namespace halvix {

namespace {

// The X clipboard's UTF8_STRING exactly as its owner gives it. Qt hands the
// text on only as a QString, where every byte that is not UTF-8 has become
// U+FFFD; a paste sends the bytes, as a file's are sent. Asked on a
// connection of our own, so nothing here reads the window's events. Nothing
// when there is no X display, no owner, no answer within a second, or an
// answer in parts (INCR): the caller then takes Qt's text.
std::optional<std::string> X11ClipboardBytes()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return std::nullopt;
    std::optional<std::string> out;
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom property = XInternAtom(d, "HALVIX_PASTE", False);
    const Atom incr = XInternAtom(d, "INCR", False);
    if (XGetSelectionOwner(d, clipboard) != None) {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
        XFlush(d);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        bool answered = false;
        Atom answer = None;
        while (!answered) {
            while (!answered && XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == SelectionNotify && e.xselection.requestor == w) {
                    answered = true;
                    answer = e.xselection.property;
                }
            }
            if (answered)
                break;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            ::poll(&p, 1, int(left));
        }
        if (answered && answer != None) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &items,
                                   &after, &data) == Success) {
                if (type != incr && format == 8 && data)
                    out = std::string(reinterpret_cast<const char*>(data), items);
                if (data)
                    XFree(data);
            }
        }
        XDestroyWindow(d, w);
    }
    XCloseDisplay(d);
    return out;
}

} // namespace

std::optional<std::string> ClipboardText()
{
    QClipboard* c = QGuiApplication::clipboard();
    if (!c)
        return std::nullopt;
    const QMimeData* md = c->mimeData(QClipboard::Clipboard);
    if (!md || !md->hasText())
        return std::nullopt;
    // Our own copy (the capture view's) is answered by this very thread, so
    // it cannot be asked for over X while we wait; it is valid text anyway.
    if (!c->ownsClipboard() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (std::optional<std::string> raw = X11ClipboardBytes())
            return raw;
    }
    return md->text().toStdString();
}

} // namespace halvix

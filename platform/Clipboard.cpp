#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace halvix {

std::optional<std::string> ClipboardText()
{
    QClipboard* c = QGuiApplication::clipboard();
    if (!c)
        return std::nullopt;
    const QMimeData* d = c->mimeData(QClipboard::Clipboard);
    if (!d || !d->hasText())
        return std::nullopt;
    return d->text().toStdString();
}

} // namespace halvix

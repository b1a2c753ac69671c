/*
 * Shows modal Qt boxes for messages, errors, file choice and a line of text. Each call blocks in
 * exec(), whose nested event loop still delivers timers and other events to the program. Opening
 * and saving share one routine, told apart by a flag, and a cancelled file dialog comes back as an
 * empty path. Message and prompt texts pass through MessageDisplayText first; titles and captions
 * do not.
 */
#include "platform/QtDialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QString>

namespace halvix {

namespace {

// "Basic Files (*.BAS)|*.bas|Text Files ..." -> Qt's ";;"-separated form.
QString QtFilter(const std::string& filter)
{
    if (filter.empty())
        return {};
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    // Labels and patterns alternate, so the step is two; a last label with no pattern after it is
    // dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const int paren = name.indexOf('(');
        // Qt reads the patterns from the parentheses, so the label's own are cut off: "Basic Files
        // (*.BAS)" with "*.bas;*.txt" becomes "Basic Files (*.bas *.txt)".
        if (paren >= 0)
            name = name.left(paren).trimmed();
        out << QStringLiteral("%1 (%2)").arg(name, QString(parts[i + 1]).replace(';', ' '));
    }
    return out.join(QStringLiteral(";;"));
}

std::string RunFileDialog(QWidget* parent, const Dialogs::FileDialogRequest& request, bool save)
{
    // The dialogs open in the folder that holds the program unless told otherwise.
    const QString dir =
        request.initialDir.empty() ? QCoreApplication::applicationDirPath() : QString::fromStdString(request.initialDir);
    QFileDialog d(parent, QString::fromStdString(request.title), dir, QtFilter(request.filter));
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    d.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    d.setViewMode(QFileDialog::Detail);
    // ".bas" and "bas" both give the suffix "bas", added when the typed name has none.
    if (!request.defaultExt.empty())
        d.setDefaultSuffix(QString::fromStdString(request.defaultExt).remove(0, request.defaultExt[0] == '.' ? 1 : 0));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    return d.selectedFiles().first().toStdString();
}

} // namespace

void QtDialogs::ShowMessage(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Halvix64"), QString::fromStdString(MessageDisplayText(text)),
                    QMessageBox::Ok, parent_);
    box.exec();
}

void QtDialogs::ShowError(const std::string& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Halvix - Error"),
                    QString::fromStdString(MessageDisplayText(text)), QMessageBox::Ok, parent_);
    box.exec();
}

std::string QtDialogs::OpenFile(const FileDialogRequest& request) { return RunFileDialog(parent_, request, false); }
std::string QtDialogs::SaveFile(const FileDialogRequest& request) { return RunFileDialog(parent_, request, true); }

bool QtDialogs::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    // Typed text goes out byte for byte, as the keys deliver it: Latin-1.
    QInputDialog d(parent_);
    d.setWindowTitle(QString::fromStdString(caption));
    d.setLabelText(QString::fromStdString(MessageDisplayText(prompt)));
    // Passing the length keeps a NUL byte from ending the text early.
    d.setTextValue(QString::fromLatin1(value.data(), qsizetype(value.size())));
    d.setInputMode(QInputDialog::TextInput);
    // On cancel, value keeps what the caller put in it.
    if (d.exec() != QDialog::Accepted)
        return false;
    // One byte per character: 0xE9 is shown as one letter and returns as 0xE9, where UTF-8 would
    // give two bytes.
    const QByteArray bytes = d.textValue().toLatin1();
    value.assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

} // namespace halvix

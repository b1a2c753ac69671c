/*
 * Lets the user pick a text file and reads it whole into a string, evening out its start and end
 * for the code that sends it.
 */
#include "transfer/TextFile.h"

#include "platform/UserFiles.h"

namespace halvix {

std::string ChooseTextFile(Dialogs& dialogs, const std::string& title)
{
    Dialogs::FileDialogRequest request;
    request.title = title;
    request.defaultExt = ".bas";
    request.filter = "Basic Files (*.BAS)|*.bas|Text Files (*.TXT)|*.txt|All Files (*.*)|*.*";
    return dialogs.OpenFile(request);
}

bool ReadTextFile(const std::string& path, std::string& out, ByteOrderMark bom, uint64_t maxBytes)
{
    if (!ReadRegularFile(path, out, maxBytes))
        return false;
    // A file shorter than three bytes simply compares unequal, so it needs no length check.
    if (bom == ByteOrderMark::Drop && out.compare(0, 3, "\xEF\xBB\xBF") == 0)
        out.erase(0, 3);
    // Every line ends with LF, the last one too.
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return true;
}

} // namespace halvix

#include "transfer/CaptureView.h"

#include <algorithm>
#include <cstring>

#include "platform/UserFiles.h"

namespace halvix {

namespace {

void AppendScreen(const TextLayer& text, std::string& out)
{
    for (int row = 1; row <= kRows; ++row) {
        const std::string line = text.RowText(row);
        out.append(line, 0, line.find_last_not_of(' ') + 1);
        if (row < kRows)
            out += '\n';
    }
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether needle (already lower case when !caseSensitive) starts at text[at].
bool MatchesAt(const std::string& text, size_t at, const std::string& needle, bool caseSensitive)
{
    if (caseSensitive)
        return text.compare(at, needle.size(), needle) == 0;
    for (size_t i = 0; i < needle.size(); ++i)
        if (Lower(text[at + i]) != needle[i])
            return false;
    return true;
}

// The first match starting in [begin, end), or npos.
size_t FirstIn(const std::string& text, const std::string& needle, size_t begin, size_t end, bool caseSensitive)
{
    const char first = needle[0];
    const char firstUpper = caseSensitive ? first : (first >= 'a' && first <= 'z' ? char(first - 'a' + 'A') : first);
    for (size_t at = begin; at < end; ++at) {
        // Skip to the next place the first character (in either case) is.
        const char c = text[at];
        if (c != first && c != firstUpper)
            continue;
        if (MatchesAt(text, at, needle, caseSensitive))
            return at;
    }
    return std::string::npos;
}

// The last match starting in [begin, end), or npos.
size_t LastIn(const std::string& text, const std::string& needle, size_t begin, size_t end, bool caseSensitive)
{
    for (size_t at = end; at > begin; --at)
        if (MatchesAt(text, at - 1, needle, caseSensitive))
            return at - 1;
    return std::string::npos;
}

} // namespace

std::string CaptureText(const TextLayer& text)
{
    std::string out;
    out.reserve(size_t(kRows) * (kCols + 1));
    AppendScreen(text, out);
    return out;
}

CaptureDocument BuildCapture(const History* history, const TextLayer& text)
{
    CaptureDocument doc;
    const size_t lines = history ? history->Size() : 0;
    doc.historyLines = lines;
    doc.text.reserve((lines + size_t(kRows)) * 48);
    doc.times.reserve(lines + size_t(kRows));
    for (size_t i = 0; i < lines; ++i) {
        history->AppendTrimmed(i, doc.text);
        doc.text += '\n';
        doc.times.push_back(history->Time(i));
    }
    AppendScreen(text, doc.text);
    for (int row = 1; row <= kRows; ++row)
        doc.times.push_back(text.RowTime(row));
    return doc;
}

size_t FindInCapture(const std::string& text, const std::string& needle, size_t from, bool forward,
                     bool caseSensitive)
{
    if (needle.empty() || needle.size() > text.size())
        return std::string::npos;
    std::string want = needle;
    if (!caseSensitive)
        std::transform(want.begin(), want.end(), want.begin(), Lower);
    const size_t starts = text.size() - want.size() + 1; // places a match can start
    from = std::min(from, starts);
    if (forward) {
        const size_t at = FirstIn(text, want, from, starts, caseSensitive);
        return at != std::string::npos ? at : FirstIn(text, want, 0, from, caseSensitive);
    }
    const size_t at = LastIn(text, want, 0, from, caseSensitive);
    return at != std::string::npos ? at : LastIn(text, want, from, starts, caseSensitive);
}

std::string SaveCaptureText(const std::string& path, const std::string& text)
{
    if (path.empty())
        return "no file name";
    const SaveTarget target = ResolveSaveTarget(path);
    switch (target.kind) {
    case SaveTarget::Kind::Unreachable:
        return std::strerror(target.error);
    case SaveTarget::Kind::Other:
        // Renaming a file over a FIFO or a device would put a file where
        // the user's reader or device was, and writing into one could wait
        // on it for ever: neither is what saving the text means.
        return target.path == path ? "not a regular file" : target.path + " is not a regular file";
    case SaveTarget::Kind::Missing:
    case SaveTarget::Kind::Regular:
        break;
    }
    const int failure = ReplaceFile(target.path, text + "\n");
    return failure != 0 ? std::strerror(failure) : std::string();
}

} // namespace halvix

// Opening the files a user, a dialog or a settings line names. Such a path
// can name anything: a FIFO that nobody writes to, a terminal, a device that
// never ends. None of these may freeze the window in open() or read().
#pragma once
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace halvix {

// What a regular file longer than the limit gives.
enum class Oversize { Refuse, ReadTheStart };

// Reads a regular file into out. Anything else (FIFO, device, directory) or
// a read error gives false and an empty out, as does a file longer than
// maxBytes unless only its start is wanted. Opening never waits for a
// writer.
bool ReadRegularFile(const std::string& path, std::string& out,
                     uint64_t maxBytes = std::numeric_limits<uint64_t>::max(),
                     Oversize oversize = Oversize::Refuse);

// Opens path for writing without waiting for a reader: a FIFO with no
// reader fails at once (ENXIO) instead of blocking. extraFlags adds
// O_CREAT, O_TRUNC or O_APPEND. The descriptor is returned in blocking mode
// unless keepNonBlocking is set; -1 with errno on failure.
int OpenForWriting(const std::string& path, int extraFlags, bool keepNonBlocking = false);

// Writes all of data to fd, going on after interrupted writes. False on
// failure, with errno set (ENOSPC for a write that took nothing).
bool WriteAll(int fd, std::string_view data);

// What a save to a path the user named would replace. A symbolic link, or
// a chain of them, leads to the file at its end: that file is the one to
// replace, so the link stays a link. A link to nothing leads to the file it
// would name, to be made there.
struct SaveTarget {
    enum class Kind {
        Missing,    // nothing there yet (or nothing lstat may see): a new file
        Regular,    // a regular file
        Other,      // a FIFO, a device, a socket, a directory: never replaced
        Unreachable // links that never end (a loop) or cannot be read
    };
    std::string path; // the file itself, the links followed
    Kind kind = Kind::Missing;
    int error = 0; // for Unreachable, why
};
SaveTarget ResolveSaveTarget(const std::string& path);

// Replaces the file at path (links already followed) with data: written to
// a temporary file in the same folder, flushed to disk, renamed over it,
// and the folder flushed, so a failure at any step leaves the old file as
// it was and no temporary file behind. The new file keeps the old one's
// permissions. Returns 0, or the errno of the step that failed.
int ReplaceFile(const std::string& path, std::string_view data);

} // namespace halvix

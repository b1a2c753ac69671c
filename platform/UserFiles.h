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

} // namespace halvix

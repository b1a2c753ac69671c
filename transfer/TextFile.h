// The text files a person picks to send: the paste's "from text file" and
// the XMODEM upload ask with the same dialog and read the file the same way.
#pragma once
#include <cstdint>
#include <limits>
#include <string>

#include "platform/Dialogs.h"

namespace halvix {

// Asks, under the given title, for an existing file (Basic files, text
// files or any file; .bas by default); empty when the user cancels.
std::string ChooseTextFile(Dialogs& dialogs, const std::string& title);

// A UTF-8 byte-order mark at the start of the file is dropped (the paste
// types the text a person sees) or kept (the upload sends the file's bytes).
enum class ByteOrderMark { Keep, Drop };

// A text file chosen by the user, as its bytes line by line, each line
// followed by LF. Only a regular file is read, so a FIFO or a device chosen
// by mistake cannot hang the window: false (and out empty) for those, for a
// file that cannot be read, and for one above maxBytes.
bool ReadTextFile(const std::string& path, std::string& out, ByteOrderMark bom,
                  uint64_t maxBytes = std::numeric_limits<uint64_t>::max());

} // namespace halvix

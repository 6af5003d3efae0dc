// Gaviota table files as the probing library reads them: which names it
// opens, how many positions each holds, and the checks a file passes before
// the library may open it. The library trusts a file's header, its block
// index and (in the cp1 scheme) each block's own length, so a damaged file
// would make it read or write past its buffers.
#pragma once

#include <string>

#include "types.h"

// Positions per side to move in the library's table named stem ("kqk",
// "krpkp"): 0 when the library opens no file of that name.
u64 gaviotaEntries(const std::string& stem);

// Whether the file open as fd is a table of entries positions per side to
// move that the library can read safely in scheme (0 uncompressed, N for
// cpN): a regular file whose block index lies inside it, in order, with
// blocks the library's buffers hold; in cp1 each block also decodes to its
// length.
bool gaviotaFileSound(int fd, u64 entries, int scheme);

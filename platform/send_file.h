// A file's bytes sent to a connected socket by the operating system, never through a buffer of
// the program: a reader that takes them slowly costs no memory beyond the socket's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/error.h"
#include "platform/files.h"

namespace oxu {

#ifndef _WIN32
// Moves up to `count` bytes of `file`, starting at `offset`, into the send buffer of the
// non-blocking socket `socket` (a descriptor). Gives how many were taken, 0 when the buffer is
// full. A file that ends before `offset + count` fails with "the file ended before the announced
// size", so the caller never announces more than it sends; other failures give the system's
// error.
Result<std::size_t> send_file_some(std::intptr_t socket, const File& file, std::uint64_t offset,
                                   std::size_t count);
#else
// Starts sending `count` bytes (1 to 2^31 - 2) of `file`, starting at `offset`, on `socket` (a
// SOCKET tied to an I/O completion port) with TransmitFile; `overlapped` (an OVERLAPPED, zeroed)
// is the operation whose completion the port reports, with the number of bytes sent (fewer when
// the file ended first). Gives 0 when the send is under way or done, else the system's error
// code, and then no completion comes.
int start_transmit_file(std::intptr_t socket, const File& file, std::uint64_t offset,
                        std::uint32_t count, void* overlapped);
#endif

}  // namespace oxu

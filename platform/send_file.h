// A file's bytes sent to a connected socket by the operating system, never through a buffer of
// the program: a reader that takes them slowly costs no memory beyond the socket's own.
//
// Linux only (sendfile). Windows has TransmitFile, but Wine, where the Windows program is tested,
// keeps 64 KiB of every TransmitFile call for good and never reports some of the calls whose
// client closed the connection (bench/transmit_file.sh measures both); so on Windows a file's
// bytes still go through the program's 16 KiB buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/error.h"
#include "platform/files.h"

namespace oxu {

#ifdef _WIN32
inline constexpr bool kSystemSendsFiles = false;
#else
inline constexpr bool kSystemSendsFiles = true;

// Moves up to `count` bytes of `file`, starting at `offset`, into the send buffer of the
// non-blocking socket `socket` (a descriptor). Gives how many were taken, 0 when the buffer is
// full. A file that ends before `offset + count` fails with "the file ended before the announced
// size", so the caller never announces more than it sends; other failures give the system's
// error. A connection the client has closed raises SIGPIPE (sendfile has no way to ask it not
// to): a process that sends files ignores that signal first (platform/broken_pipe.h), and then
// the call fails with the system's error.
Result<std::size_t> send_file_some(std::intptr_t socket, const File& file, std::uint64_t offset,
                                   std::size_t count);
#endif

}  // namespace oxu

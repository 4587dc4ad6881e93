// winsock2.h before windows.h; mswsock.h (TransmitFile) after both.
#include <winsock2.h>

#include <windows.h>

#include <mswsock.h>

#include "platform/send_file.h"

namespace oxu {

// Starts an overlapped TransmitFile. Zero means it was started, whether finished already or still
// pending; anything else is the error. The OVERLAPPED must stay alive until the operation
// completes.
int start_transmit_file(std::intptr_t socket, const File& file, std::uint64_t offset,
                        std::uint32_t count, void* overlapped) {
    auto* operation = static_cast<OVERLAPPED*>(overlapped);
    // The offset is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    operation->Offset = static_cast<DWORD>(offset & 0xffffffffu);
    operation->OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (::TransmitFile(static_cast<SOCKET>(socket), reinterpret_cast<HANDLE>(file.native_handle()),
                       count, 0, operation, nullptr, 0))
        return 0;
    const int error = ::WSAGetLastError();
    return error == WSA_IO_PENDING || error == ERROR_IO_PENDING ? 0 : error;
}

}  // namespace oxu

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/console_state.h"

namespace oxu {
namespace {

// A windowed program started normally gets no handle; one it inherited may also be stale.
bool handle_usable(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}  // namespace

void prepare_standard_streams() {
    const struct {
        std::FILE* file;
        DWORD handle;
        StandardStream stream;
    } streams[] = {{stdout, STD_OUTPUT_HANDLE, StandardStream::output},
                   {stderr, STD_ERROR_HANDLE, StandardStream::error}};
    for (const auto& each : streams) {
        // _fileno gives a negative number for a stream with no handle behind it; _setmode on
        // such a descriptor would call the invalid-parameter handler, which ends the process.
        const int descriptor = _fileno(each.file);
        if (descriptor >= 0)
            _setmode(descriptor, _O_BINARY);
        if (descriptor < 0 || !handle_usable(each.handle))
            mark_stream_unusable(each.stream);
    }
}

}  // namespace oxu

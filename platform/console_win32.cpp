#include "platform/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

namespace oxu {

void use_binary_standard_streams() {
    for (std::FILE* stream : {stdout, stderr}) {
        // _fileno gives a negative number for a stream with no handle behind it; _setmode on
        // such a descriptor would call the invalid-parameter handler, which ends the process.
        const int descriptor = _fileno(stream);
        if (descriptor >= 0)
            _setmode(descriptor, _O_BINARY);
    }
}

}  // namespace oxu

/*
 * Fills a span from RtlGenRandom in pieces of at most 1 MiB, so each length fits its 32-bit
 * parameter.
 */
#include <windows.h>

// RtlGenRandom: advapi32's SystemFunction036.
#include <ntsecapi.h>

#include <algorithm>

#include "platform/random_bytes.h"

namespace oxu {

Status fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // A span of 2.5 MiB takes three calls: 1, 1 and 0.5 MiB.
        const ULONG piece =
            static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, 1u << 20));
        if (!RtlGenRandom(out.data() + filled, piece))
            return fail("the system's random source failed");
        filled += piece;
    }
    return {};
}

}  // namespace oxu

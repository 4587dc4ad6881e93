// Unpredictable bytes from the operating system, for secrets such as one-time tokens.
#pragma once

#include <cstdint>
#include <span>

#include "platform/error.h"

namespace oxu {

// Fills `out` with bytes from the system's cryptographic random source (getrandom on Linux,
// RtlGenRandom on Windows). May block only while the system gathers its first entropy after
// boot. Fails with the operating system's error; `out` then holds nothing to rely on.
Status fill_random(std::span<std::uint8_t> out);

}  // namespace oxu

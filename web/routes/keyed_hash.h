// SipHash-2-4, a keyed hash: without its 128-bit key nobody can tell or make the hash of a
// message, which makes it a message authentication code for values the program hands out and
// takes back (the "Write" button's tokens). Not a hash for passwords or for files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace oxu::web {

using HashKey = std::array<std::uint8_t, 16>;

// The 64-bit SipHash-2-4 of `message` under `key`, as the reference computes it (the key's
// bytes and the message read little-endian). Takes time linear in the message's length only.
std::uint64_t siphash24(const HashKey& key, std::string_view message);

}  // namespace oxu::web

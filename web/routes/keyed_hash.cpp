/*
 * Computes a 64-bit keyed hash in three stages: the key is mixed into four state words, the
 * message is absorbed in blocks of eight bytes, and extra rounds scramble the state before it is
 * folded into one word.
 */
#include "web/routes/keyed_hash.h"

namespace oxu::web {

namespace {

std::uint64_t rotate_left(std::uint64_t value, int bits) {
    // `bits` must be from 1 to 63, as a shift by 64 is undefined.
    return (value << bits) | (value >> (64 - bits));
}

std::uint64_t little_endian(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotate_left(v1, 13);
        v1 ^= v0;
        v0 = rotate_left(v0, 32);
        v2 += v3;
        v3 = rotate_left(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotate_left(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotate_left(v1, 17);
        v1 ^= v2;
        v2 = rotate_left(v2, 32);
    }

    void absorb(std::uint64_t block) {
        v3 ^= block;
        round();
        round();
        v0 ^= block;
    }
};

}  // namespace

std::uint64_t siphash24(const HashKey& key, std::string_view message) {
    const std::uint64_t k0 = little_endian(key.data(), 8);
    const std::uint64_t k1 = little_endian(key.data() + 8, 8);
    State state{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                k1 ^ 0x7465646279746573ULL};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    // A message of 19 bytes has 16 in whole blocks and 3 left for the last one.
    const std::size_t whole = message.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8)
        state.absorb(little_endian(bytes + at, 8));
    // At most seven bytes are left, so they never overlap the length in the top byte. An empty
    // message still absorbs this one block.
    state.absorb(little_endian(bytes + whole, message.size() - whole) |
                 (static_cast<std::uint64_t>(message.size() & 0xff) << 56));
    state.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
        state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace oxu::web

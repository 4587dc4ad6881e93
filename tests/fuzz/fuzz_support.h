// What the fuzz targets share: the input as text, and failing loudly with that input shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oxu::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Prints `what` and the input, escaped, to standard error and aborts; libFuzzer then keeps the
// input as a crash artifact.
[[noreturn]] void fail(std::string_view what, std::string_view input);

// `text` with backslash, quotation mark and every byte outside printable ASCII escaped.
std::string escaped(std::string_view text);

}  // namespace oxu::fuzz

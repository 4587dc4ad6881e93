// Errors as values, shared by every module.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace oxu {

// A failure that carries a printable, one-line-or-more description. Callers print it or
// turn it into a response; none of them looks at where it came from.
struct Error {
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

// Success or an error, for operations that produce nothing.
using Status = std::expected<void, Error>;

// Shorthand for `return fail("...")` in functions returning Result<T> or Status.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace oxu

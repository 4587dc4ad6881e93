// One-time tokens for the text drop's "Write" button: the page that asks before a drop writes
// hands out a token bound to the drop it shows, and only that token, once and soon, makes the
// drop write. Kept in memory, within a fixed bound; safe to use from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace oxu::web {

class DropTokens {
  public:
    using Clock = std::chrono::steady_clock;

    // Tokens held at once: a new one beyond this makes the oldest one invalid.
    static constexpr std::size_t kCapacity = 64;
    // How long a token stays valid after it was handed out.
    static constexpr std::chrono::minutes kLifetime{5};
    // Random bits in a token; it is written as twice as many hexadecimal digits as bytes.
    static constexpr std::size_t kBits = 128;
    static constexpr std::size_t kTextLength = kBits / 4;

    // A new token (kTextLength lowercase hexadecimal digits from the system's random source)
    // bound to `drop` (what the drop is to do, here the request's query text), valid from `now`
    // for kLifetime. Fails when the system gives no random bytes.
    Result<std::string> issue(std::string drop, Clock::time_point now = Clock::now());

    // The drop that `token` was bound to, when it was handed out, not yet redeemed and not older
    // than kLifetime at `now`; the token is then used up. Nothing otherwise. Comparing takes the
    // same time wherever a wrong token differs from a held one.
    std::optional<std::string> redeem(std::string_view token, Clock::time_point now = Clock::now());

  private:
    struct Entry {
        std::string token;
        std::string drop;
        Clock::time_point issued;
    };
    void forget_expired(Clock::time_point now);  // with lock_ held

    std::mutex lock_;
    std::vector<Entry> entries_;  // oldest first
};

}  // namespace oxu::web

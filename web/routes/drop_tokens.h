// One-time tokens for the text drop's "Write" button. The page that asks before a drop writes
// carries a token bound to the drop it shows (its query), the location it shows and when it was
// shown; only that token, once and soon, makes the drop write. A token is a keyed hash of those
// three under a secret made at start, so handing one out keeps nothing: however many pages
// others ask for, the user's own page stays good. What is kept is the tokens already used, until
// they expire, within a fixed bound. Safe to use from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/error.h"
#include "web/routes/keyed_hash.h"

namespace oxu::web {

class DropTokens {
  public:
    using Clock = std::chrono::steady_clock;

    // How long a token stays good after its page was shown.
    static constexpr std::chrono::minutes kLifetime{5};
    // A token is 128 bits, written as this many lowercase hexadecimal digits.
    static constexpr std::size_t kTextLength = 32;
    // The time a page was shown, in seconds since the tokens were made, is written with this many
    // digits (leading zeros), so that every page of one text has the same length.
    static constexpr std::size_t kIssuedDigits = 10;
    // Used tokens remembered at once; past this the oldest is forgotten (it could then be used
    // again, for the drop and location it was made for, until it expires).
    static constexpr std::size_t kUsedCapacity = 4096;

    // Tokens under a new secret from the system's random source, counting time from `start`.
    // Without random bytes every issue() fails.
    explicit DropTokens(Clock::time_point start = Clock::now());

    // What a page carries besides its drop and location.
    struct Issued {
        std::string token;   // kTextLength hexadecimal digits
        std::string issued;  // kIssuedDigits decimal digits
    };

    // A token for the page that shows `drop` to be written to `location`, shown at `now`.
    // Fails, with the reason, when the system gave no random bytes for the secret.
    Result<Issued> issue(std::string_view drop, std::string_view location,
                         Clock::time_point now = Clock::now()) const;

    enum class Check {
        good,     // made here for exactly these, not yet used, not older than kLifetime
        unknown,  // not made here for these (another program run, another drop or location, a
                  // guess)
        expired,  // made here for these, more than kLifetime before `now`
        used,     // made here for these, and used already
    };

    // What `token`, with `issued`, says of `drop` and `location` at `now`; nothing is used up.
    // Comparing takes the same time wherever a wrong token differs from the right one.
    Check check(std::string_view token, std::string_view issued, std::string_view drop,
                std::string_view location, Clock::time_point now = Clock::now());

    // check(), and when it is good the token is used up in the same step: of two presses with
    // one token, exactly one gets `good`.
    Check use(std::string_view token, std::string_view issued, std::string_view drop,
              std::string_view location, Clock::time_point now = Clock::now());

  private:
    struct Used {
        std::string token;
        Clock::time_point expires;
    };
    std::string token_for(std::string_view issued, std::string_view drop,
                          std::string_view location) const;
    Check check_locked(std::string_view token, std::string_view issued, std::string_view drop,
                       std::string_view location, Clock::time_point now);  // with lock_ held

    Clock::time_point start_;
    bool secret_made_ = false;
    HashKey first_key_{};
    HashKey second_key_{};
    std::mutex lock_;
    std::deque<Used> used_order_;  // oldest first
    std::unordered_set<std::string> used_;
};

}  // namespace oxu::web

/*
 * Makes and checks one-time tokens without storing those handed out: a token is two keyed hashes
 * over the issue time, the drop and the location, and a check rebuilds it from the values sent
 * back. Without random bytes in the constructor, issuing fails and each check answers unknown.
 * Afterwards only the record of used tokens changes, a set for lookup and a queue for order, which
 * must hold the same tokens and are touched under the lock.
 */
#include "web/routes/drop_tokens.h"

#include <array>
#include <cstdint>
#include <span>

#include "platform/random_bytes.h"
#include "web/guards/drop_key.h"

namespace oxu::web {

namespace {

// Highest four bits first with leading zeros kept, so a value gives 16 digits and two values fill
// kTextLength.
void append_hex(std::string& out, std::uint64_t value) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4)
        out.push_back(kDigits[(value >> shift) & 0xf]);
}

// The seconds that `issued` holds: exactly kIssuedDigits decimal digits.
std::optional<std::int64_t> issued_seconds(std::string_view issued) {
    if (issued.size() != DropTokens::kIssuedDigits)
        return std::nullopt;
    std::int64_t seconds = 0;
    for (char c : issued) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Ten digits reach at most 9999999999, so 64 bits cannot overflow here.
        seconds = seconds * 10 + (c - '0');
    }
    return seconds;
}

}  // namespace

DropTokens::DropTokens(Clock::time_point start) : start_(start) {
    std::array<std::uint8_t, 32> secret{};
    if (fill_random(secret)) {
        std::copy(secret.begin(), secret.begin() + 16, first_key_.begin());
        std::copy(secret.begin() + 16, secret.end(), second_key_.begin());
        secret_made_ = true;
    }
}

std::string DropTokens::token_for(std::string_view issued, std::string_view drop,
                                  std::string_view location) const {
    // Each part after its length, so that no two sets of parts make one message.
    std::string message;
    message.reserve(48 + drop.size() + location.size());
    message.append(issued).push_back('\n');
    // Drop "ab" with location "c" gives "2:ab1:c", while "a" with "bc" gives "1:a2:bc". The issue
    // time needs no length, since its width is fixed.
    message.append(std::to_string(drop.size())).push_back(':');
    message.append(drop);
    message.append(std::to_string(location.size())).push_back(':');
    message.append(location);
    std::string token;
    token.reserve(kTextLength);
    append_hex(token, siphash24(first_key_, message));
    append_hex(token, siphash24(second_key_, message));
    return token;
}

Result<DropTokens::Issued> DropTokens::issue(std::string_view drop, std::string_view location,
                                             Clock::time_point now) const {
    if (!secret_made_)
        return fail("The system gave no random bytes for the Write button's tokens.");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
    std::string issued = std::to_string(seconds < 0 ? 0 : seconds);
    // 42 becomes "0000000042"; the min keeps the unsigned subtraction from wrapping if the number
    // ever outgrows its width.
    issued.insert(0, kIssuedDigits - std::min(kIssuedDigits, issued.size()), '0');
    std::string token = token_for(issued, drop, location);
    return Issued{std::move(token), std::move(issued)};
}

DropTokens::Check DropTokens::check_locked(std::string_view token, std::string_view issued,
                                           std::string_view drop, std::string_view location,
                                           Clock::time_point now) {
    const std::optional<std::int64_t> seconds = issued_seconds(issued);
    // The flag comes first because without a secret the keys are still all zero. Nothing below
    // runs for a token that does not match, so made-up tokens never reach the used record or the
    // time arithmetic.
    if (!secret_made_ || !seconds || !same_secret(token, token_for(issued, drop, location)))
        return Check::unknown;
    // A record goes only once its token is past its lifetime, so forgetting it here cannot make
    // the token good again: the expiry test below still refuses it.
    while (!used_order_.empty() && used_order_.front().expires < now) {
        used_.erase(used_order_.front().token);
        used_order_.pop_front();
    }
    if (used_.contains(std::string(token)))
        return Check::used;
    if (now - (start_ + std::chrono::seconds(*seconds)) > kLifetime)
        return Check::expired;
    return Check::good;
}

DropTokens::Check DropTokens::check(std::string_view token, std::string_view issued,
                                    std::string_view drop, std::string_view location,
                                    Clock::time_point now) {
    std::lock_guard hold(lock_);
    return check_locked(token, issued, drop, location, now);
}

DropTokens::Check DropTokens::use(std::string_view token, std::string_view issued,
                                  std::string_view drop, std::string_view location,
                                  Clock::time_point now) {
    std::lock_guard hold(lock_);
    const Check checked = check_locked(token, issued, drop, location, now);
    if (checked != Check::good)
        return checked;
    if (used_order_.size() >= kUsedCapacity) {
        used_.erase(used_order_.front().token);
        used_order_.pop_front();
    }
    // The dereference relies on the check above, which gives good only when the digits parsed.
    const Clock::time_point expires =
        start_ + std::chrono::seconds(*issued_seconds(issued)) + kLifetime;
    used_order_.push_back({std::string(token), expires});
    used_.insert(std::string(token));
    return Check::good;
}

}  // namespace oxu::web

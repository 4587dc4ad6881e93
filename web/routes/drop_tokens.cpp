#include "web/routes/drop_tokens.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/random_bytes.h"
#include "web/guards/drop_key.h"

namespace oxu::web {

Result<std::string> DropTokens::issue(std::string drop, Clock::time_point now) {
    std::array<std::uint8_t, kBits / 8> bytes{};
    if (Status filled = fill_random(bytes); !filled)
        return std::unexpected(std::move(filled.error()));
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string token;
    token.reserve(kTextLength);
    for (std::uint8_t byte : bytes) {
        token.push_back(kDigits[byte >> 4]);
        token.push_back(kDigits[byte & 0xf]);
    }
    std::lock_guard hold(lock_);
    forget_expired(now);
    if (entries_.size() >= kCapacity)
        entries_.erase(entries_.begin());
    entries_.push_back({token, std::move(drop), now});
    return token;
}

std::optional<std::string> DropTokens::redeem(std::string_view token, Clock::time_point now) {
    std::lock_guard hold(lock_);
    forget_expired(now);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (same_secret(token, entry->token)) {
            std::string drop = std::move(entry->drop);
            entries_.erase(entry);
            return drop;
        }
    }
    return std::nullopt;
}

void DropTokens::forget_expired(Clock::time_point now) {
    std::erase_if(entries_, [&](const Entry& entry) { return now - entry.issued > kLifetime; });
}

}  // namespace oxu::web

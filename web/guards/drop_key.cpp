/*
 * Refuses a request whose `key` query value is not the configured drop key. drop_key_guard wraps
 * drop_key_refusal, which returns nothing to let the request pass or a message saying why not, and
 * leaves the comparison to same_secret.
 */
#include "web/guards/drop_key.h"

#include "web/guards/client_address.h"
#include "web/guards/refusal.h"

namespace oxu::web {

bool same_secret(std::string_view given, std::string_view secret) {
    // Every byte of the secret is compared (past the end of `given`, with 0: the lengths already
    // differ); the differences are gathered without a branch on them.
    unsigned difference = given.size() == secret.size() ? 0u : 1u;
    // The loop runs over the secret's length only, so for "abcde" against "abcd" every pair
    // matches and the starting 1 alone makes the result false.
    for (std::size_t i = 0; i < secret.size(); ++i) {
        const auto mine = static_cast<unsigned char>(secret[i]);
        const auto theirs = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
        difference |= mine ^ theirs;
    }
    return difference == 0;
}

std::optional<std::string> drop_key_refusal(const RequestView& request, std::string_view drop_key,
                                            QuerySplit split) {
    // An empty drop key turns the check off: every request passes, with or without a `key`.
    if (drop_key.empty())
        return std::nullopt;
    const std::optional<std::string_view> given = last_query_value(request.query, "key", split);
    if (given && same_secret(*given, drop_key))
        return std::nullopt;
    std::optional<std::string_view> peer;
    if (request.peer)
        peer = *request.peer;
    // Only the address is taken, so a malformed header is not logged here as client_address would
    // do.
    const std::string client = choose_client_address(peer, request.header("X-Real-IP")).address;
    return "Text drop from " + client + " refused: " +
           (given ? std::string("its `key` is not the drop key")
                  : std::string("it has no `key`, and a drop key is set")) +
           " (`drop_key`).";
}

Guard drop_key_guard(std::string drop_key, QuerySplit split) {
    // The lambda owns the key, because drop_key_refusal takes only a view of it on each call.
    return refusing_guard([drop_key = std::move(drop_key), split](const RequestView& request) {
        return drop_key_refusal(request, drop_key, split);
    });
}

}  // namespace oxu::web

// The requests the load, kill and soak tests send, what each must be answered with, and the
// accounting they share: posts told apart by the client address stored with them, and target
// files that must hold exactly one sent text.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/routes_support.h"
#include "tests/support/http_response.h"

namespace oxu::test {

enum class Kind { drop, page, post, icon, missing };

// One settings post: the address it claims (X-Real-IP, trusted from loopback and stored as the
// row's ip, so every post is a row of its own) and the location it stores.
struct Post {
    std::string ip;
    std::string location;
    auto operator<=>(const Post&) const = default;
};

// A distinct address for the post numbered `n`, within 127.0.0.0/8: an address of this computer,
// which may change the settings whatever `settings_from` says.
std::string post_address(std::uint32_t n);

std::string drop_request(std::uint16_t port, std::string_view name);
std::string page_request(std::uint16_t port);
std::string post_request(std::uint16_t port, const Post& post);
std::string icon_request(std::uint16_t port);
std::string missing_request(std::uint16_t port);

// Empty when `response` is what a request of `kind` must get, else what is wrong.
std::string wrong_answer(Kind kind, const HttpResponse& response);

// The posts stored as rows after the first `skip` rows; rows whose JSON does not read are
// counted in `unreadable`.
std::set<Post> stored_posts(const std::vector<StoredRow>& rows, std::size_t skip,
                            std::size_t& unreadable);

// What a target file holds, judged against every name sent in a text drop.
enum class TargetState {
    one_text,  // exactly one sent name and a line feed
    empty,     // nothing: truncated, not yet written
    torn,      // anything else: part of a text, two texts, a text never sent
};
TargetState judge_target(const std::string& content, const std::set<std::string>& names_sent);

}  // namespace oxu::test

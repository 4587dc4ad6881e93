// The drop key: when the user sets one, a text drop writes only for a request that carries it
// as the query item `key`. The key itself never reaches a log line or a page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/http/form_items.h"
#include "web/http/handler.h"
#include "web/http/router.h"

namespace oxu::web {

// True when `given` and `secret` are the same bytes. The time taken depends on the length of
// `secret` alone, never on where the two first differ or on `given`'s length, so that timing
// the answers tells nothing about the key.
bool same_secret(std::string_view given, std::string_view secret);

// Nothing when `drop_key` is empty (no key is asked for) or when the last query item whose raw
// key is exactly "key" (split `split`, as the drop's own items are) has the raw value
// `drop_key`; otherwise the warning to log, with the client address: "Text drop from <address>
// refused: ..." It says whether the key was missing or wrong, never what was sent or what was
// expected.
std::optional<std::string> drop_key_refusal(const RequestView& request, std::string_view drop_key,
                                            QuerySplit split);

// The guard: logs the refusal as a warning and fails the request with 403.
Guard drop_key_guard(std::string drop_key, QuerySplit split);

}  // namespace oxu::web

#include "web/routes/drop_confirm.h"

#include <expected>
#include <optional>

#include "store/settings_history.h"
#include "targets/settings_keeper.h"
#include "web/guards/request_kind.h"
#include "web/http/error_page.h"
#include "web/http/form_items.h"
#include "web/http/log.h"
#include "web/routes/html_escape.h"
#include "web/routes/rfc3339.h"
#include "web/routes/text_drop.h"

namespace oxu::web {

namespace {

// The text the drop would write, or the answer the drop gives when it has none: no `name` item
// (a pass, with the drop's warning), or a text that is not UTF-8 once decoded (400).
std::expected<std::string, Outcome> text_to_show(const RequestView& request, Log& log,
                                                 DropText drop_text) {
    const std::optional<std::string_view> value = find_name_value(request.query);
    if (!value) {
        log.warning(kMissingNameWarning);
        return std::unexpected(Pass{});
    }
    std::optional<std::string> text = drop_text_from(*value, drop_text);
    if (!text) {
        log.warning(kDropNotUtf8Warning);
        return std::unexpected(Failure{400, std::string(kDropNotUtf8Page)});
    }
    return std::move(*text);
}

}  // namespace

std::string drop_confirm_page(std::string_view text, std::string_view location,
                              std::string_view token) {
    const std::string_view indent = kErrorPageMainIndent;
    std::string main;
    main.reserve(512 + text.size() + location.size());
    main.append(indent).append("<p>A link or an address asks to write</p>\n");
    main.append(indent).append("<pre>");
    append_html_escaped(main, text);
    main.append("</pre>\n");
    main.append(indent).append("<p>to <code>");
    append_html_escaped(main, location);
    main.append("</code></p>\n");
    main.append(indent).append("<form method=\"post\" action=\"yo\">\n");
    main.append(indent).append("    <input type=\"hidden\" name=\"token\" value=\"");
    append_html_escaped(main, token);
    main.append("\">\n");
    main.append(indent).append("    <button type=\"submit\">Write</button>\n");
    main.append(indent).append("</form>\n");
    return error_layout_page("Write this text?", "Write this text?", main);
}

Outcome handle_drop_request(const RequestView& request, Log& log, ReplaceMode replace,
                            DropText drop_text, DropKey key, DropTokens& tokens) {
    if (key == DropKey::set || request_kind(request) != RequestKind::navigation)
        return handle_text_drop(request, log, replace, drop_text);
    std::expected<std::string, Outcome> text = text_to_show(request, log, drop_text);
    if (!text)
        return std::move(text.error());
    Result<LatestSettings> latest = targets::kept_settings().current();
    if (!latest)
        return debug_error_response(latest.error().message, log);
    Result<std::string> token = tokens.issue(std::string(request.query.value_or("")));
    if (!token)
        return debug_error_response(token.error().message, log);
    return html_response(drop_confirm_page(*text, latest->settings.location, *token));
}

Outcome handle_drop_head(const RequestView& request, Log& log, DropText drop_text, DropKey key) {
    std::expected<std::string, Outcome> text = text_to_show(request, log, drop_text);
    if (!text)
        return std::move(text.error());
    Result<LatestSettings> latest = targets::kept_settings().current();
    if (!latest)
        return debug_error_response(latest.error().message, log);
    if (key == DropKey::none && request_kind(request) == RequestKind::navigation) {
        const std::string placeholder(DropTokens::kTextLength, '0');
        return html_response(drop_confirm_page(*text, latest->settings.location, placeholder));
    }
    return html_response("<span>" + rfc3339_utc_now() + "</span>");
}

Outcome handle_drop_confirmation(const RequestView& request, Log& log, ReplaceMode replace,
                                 DropText drop_text, DropTokens& tokens) {
    std::optional<std::string_view> token;
    for (const FormItem& item : split_form_items(request.body).items) {
        if (item.key == "token")
            token = item.value;
    }
    std::optional<std::string> drop;
    if (token)
        drop = tokens.redeem(*token);
    if (!drop) {
        log.warning(std::string("Text drop refused: ") +
                    (token ? "the Write button's token is unknown, used or expired."
                           : "the Write button's token is missing."));
        return Failure{403};
    }
    RequestView confirmed = request;
    confirmed.method = "GET";
    confirmed.query = *drop;
    confirmed.body = {};
    return handle_text_drop(confirmed, log, replace, drop_text);
}

}  // namespace oxu::web

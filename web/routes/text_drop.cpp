#include "web/routes/text_drop.h"

#include <mutex>
#include <string>

#include "platform/content_replace.h"
#include "platform/paths.h"
#include "store/settings_history.h"
#include "web/http/form_items.h"
#include "web/http/log.h"
#include "web/routes/rfc3339.h"

namespace oxu::web {

std::optional<std::string_view> find_name_value(std::optional<std::string_view> query) {
    if (!query)
        return std::nullopt;
    std::optional<std::string_view> text;
    for (const FormItem& item : split_form_items(*query).items) {
        if (item.key == "name")
            text = item.value;
    }
    return text;
}

Result<Replacement> write_text_drop(std::string_view location, std::string_view text,
                                    ReplaceMode replace) {
    Result<std::filesystem::path> path = path_from_utf8(location);
    if (!path)
        return std::unexpected(std::move(path.error()));

    std::string data;
    data.reserve(text.size() + 1);
    data.append(text).push_back('\n');

    // The one lock that keeps two text drops from interleaving: each truncates and writes from
    // the start, so unserialized drops could leave a longer text partly overwritten by a
    // shorter one. Held only for the open, write and close, never for the database read.
    static std::mutex drop_lock;
    std::lock_guard hold(drop_lock);
    return replace_content(*path, data, replace);
}

Outcome handle_text_drop(const RequestView& request, Log& log, ReplaceMode replace) {
    const std::optional<std::string_view> text = find_name_value(request.query);
    if (!text) {
        log.warning("Missing required query parameter 'name'.");
        return Pass{};
    }
    Result<LatestSettings> latest = read_latest_settings();
    if (!latest)
        return debug_error_response(latest.error().message, log);

    const Result<Replacement> written = write_text_drop(latest->settings.location, *text, replace);
    if (!written)
        return debug_error_response(written.error().message, log);
    if (written->in_place)
        log.debug("Text drop written in place: " + std::string(describe(*written->in_place)));
    return html_response("<span>" + rfc3339_utc_now() + "</span>");
}

}  // namespace oxu::web

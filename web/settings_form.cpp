/*
 * Turns a posted form body into a settings record, stores it and answers with a page built from
 * the store. A form that is refused returns before the insert, so it writes no row. Form errors
 * leave as a bare status wrapped in a Failure, while store errors go through debug_error_response.
 */
#include "web/settings_form.h"

#include <string>

#include "store/settings_history.h"
#include "web/client_address.h"
#include "web/form_body.h"
#include "web/form_items.h"
#include "web/log.h"
#include "web/settings_page.h"

namespace oxu::web {

std::expected<Settings, unsigned> read_settings_form(std::string_view form_text, Log& log) {
    // Split to the end first: malformed text is refused as such whatever its items hold.
    const SplitItems split = split_form_items(form_text);
    if (split.malformed)
        return std::unexpected(malformed_form(log).status);
    std::expected<Settings, FormError> settings = settings_from_form(split.items, true);
    if (!settings) {
        // Called before the debug line, so the general error is logged ahead of its detail.
        const Failure failure = unparsable_form(log);
        log.debug(settings.error().message());
        return std::unexpected(failure.status);
    }
    return std::move(*settings);
}

Outcome handle_index_p(const RequestView& request, Log& log) {
    const std::string address = client_address(request, log);
    std::expected<Settings, unsigned> settings = read_settings_form(request.body, log);
    if (!settings)
        return Failure{settings.error()};

    if (Status stored = insert_settings_row(address, *settings); !stored) {
        return debug_error_response(stored.error().message, log);
    }
    // Runs only once the insert has succeeded; the page shows the location read back here, not the
    // submitted one.
    Result<LatestSettings> latest = read_latest_settings();
    if (!latest)
        return debug_error_response(latest.error().message, log);
    return html_response(build_settings_page(latest->settings.location));
}

}  // namespace oxu::web

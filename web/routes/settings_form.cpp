/*
 * Takes a posted settings form through parsing, a check of the location, storing, and the page
 * that answers it. The first two steps run at once and can end the request with a failure; storing
 * and rendering run later through a Deferred and report through its Finish callback. Parse errors
 * travel as a FormError, which becomes a debug log line and a bare status, so the client does not
 * see the field details.
 */
#include "web/routes/settings_form.h"

#include <optional>
#include <string>

#include "platform/runnable_file.h"
#include "platform/utf8.h"
#include "store/settings_history.h"
#include "targets/targets.h"
#include "targets/windows_path.h"
#include "web/guards/client_address.h"
#include "web/http/error_page.h"
#include "web/http/form_body.h"
#include "web/http/form_items.h"
#include "web/http/log.h"
#include "web/routes/form_value.h"
#include "web/routes/html_escape.h"
#include "web/routes/settings_page.h"

namespace oxu::web {

// Quotes key and value as the form sent them, still encoded, so a bad value sent as "%FF" reads as
// "%FF" here.
std::string FormError::message() const {
    switch (kind) {
        case Kind::bad_value:
            return "invalid value for field `" + key + "`: \"" + value +
                   "\" is not valid UTF-8 text";
        case Kind::extra_field:
            return "unexpected field `" + key + "` (value \"" + value + "\")";
        case Kind::missing_field:
            return "missing field `" + key + "`";
    }
    return "form error";
}

// One undecodable location fails the whole form, even when a valid one follows:
// "location=%FF&location=a.txt" is a bad value.
std::expected<Settings, FormError> settings_from_form(std::span<const FormItem> items,
                                                      bool strict) {
    std::optional<std::string> location;
    for (const FormItem& item : items) {
        if (item.key == "location") {
            // UTF-8 is checked after decoding, because "%FF" is plain ASCII until then.
            std::string decoded = decode_form_value(item.value);
            if (!is_valid_utf8(decoded)) {
                return std::unexpected(FormError{FormError::Kind::bad_value, std::string(item.key),
                                                 std::string(item.value)});
            }
            location = std::string(targets::location_as_stored(decoded));
        } else if (strict && item.key != "_method") {
            return std::unexpected(FormError{FormError::Kind::extra_field, std::string(item.key),
                                             std::string(item.value)});
        }
    }
    // The optional tells an absent field from an empty one: "location=" counts as given.
    if (!location)
        return std::unexpected(FormError{FormError::Kind::missing_field, "location", ""});
    return Settings{std::move(*location)};
}

std::expected<Settings, unsigned> read_settings_form(std::string_view form_text, Log& log) {
    // Split to the end first: malformed text is refused as such whatever its items hold.
    const SplitItems split = split_form_items(form_text);
    if (split.malformed)
        return std::unexpected(malformed_form(log).status);
    std::expected<Settings, FormError> settings = settings_from_form(split.items, true);
    if (!settings) {
        // The general error is logged first, then the field at fault at debug level; only the
        // status goes back to the caller.
        const Failure failure = unparsable_form(log);
        log.debug(settings.error().message());
        return std::unexpected(failure.status);
    }
    return std::move(*settings);
}

std::optional<Failure> runnable_location_refusal(std::string_view location, Log& log) {
    const std::optional<std::string_view> extension = runnable_extension(location);
    if (!extension)
        return std::nullopt;
    log.warning("Settings change refused: \"" + std::string(location) + "\" ends in " +
                std::string(*extension) + ", a file that runs as a program on Windows.");
    std::string page;
    page.append("The location &quot;");
    // The location is the client's own text, so it is escaped before it goes into the HTML.
    append_html_escaped(page, location);
    page.append("&quot; ends in ")
        .append(*extension)
        .append(": Windows runs such a file as a program")
        .append(kErrorPageBreak)
        .append("(or opens it as a shortcut or an installer), so a dropped text could act on")
        .append(kErrorPageBreak)
        .append("this computer. Nothing was stored: choose a file ending in .txt, or another")
        .append(kErrorPageBreak)
        .append("text type.");
    return Failure{422, std::move(page)};
}

// Both refusals come before the Deferred is made, so a refused form never reaches the store.
Outcome handle_settings_form(const RequestView& request, Log& log) {
    std::string address = client_address(request, log);
    std::expected<Settings, unsigned> settings = read_settings_form(request.body, log);
    if (!settings)
        return Failure{settings.error()};
    if (std::optional<Failure> refused = runnable_location_refusal(settings->location, log))
        return std::move(*refused);

    // The insert can wait for as long as another program holds the database locked (SQLite's
    // busy timeout) or its folder does not answer: the targets room stores it off the loop, in
    // the order changes came, and keeps it in memory in that order.
    return Deferred{[address = std::move(address), location = std::move(settings->location),
                     &log](Finish finish) mutable {
        // Address and location are moved out of the closure, so it can run only once. It owns both
        // strings, but holds the log by reference, which must outlive the store's callback.
        targets::choose_main_location(
            std::move(address), std::move(location),
            [&log, finish = std::move(finish)](Result<LatestSettings> latest) mutable {
                // Exactly one branch uses finish: a store failure answers here, and success hands
                // it on to the page.
                if (!latest)
                    return finish(debug_error_response(latest.error().message, log));
                // The page shows the location that the store reports as latest, not the form's
                // text, and is answered only after that target was looked at.
                settings_page_later(std::move(latest->settings.location)).start(std::move(finish));
            });
    }};
}

}  // namespace oxu::web

/*
 * Turns the query of a text drop into a text, a target and an optional clearing time, then leaves
 * the write to the target work. handle_text_drop checks the `name` item, its text and the
 * destination in that order; the first check that fails decides the answer, and nothing is
 * written. The helpers that read the query take the same `mode`, so one request is split one way
 * throughout. The write ends after the handler has returned, so the log it refers to must live
 * until then.
 */
#include "web/routes/text_drop.h"

#include <string>

#include "platform/content_replace.h"
#include "platform/utf8.h"
#include "targets/targets.h"
#include "web/http/error_page.h"
#include "web/http/form_items.h"
#include "web/http/log.h"
#include "web/routes/form_value.h"
#include "web/routes/html_escape.h"
#include "web/routes/rfc3339.h"

namespace oxu::web {
namespace {

// Where a later touch of the drop's target tells that it failed: at debug level only, on standard
// output as the server's log is (the drop's log may be gone by then).
targets::LogSink touch_failures(const Log& log) {
    if (log.level() != LogLevel::debug)
        return {};
    // Made on the first drop at debug level and never deleted, so the pointer the sink holds stays
    // good however late a touch fails.
    static Log* const failures = new Log(LogLevel::debug);
    return [](std::string_view line) { failures->debug(line); };
}

}  // namespace

std::optional<std::string_view> find_query_value(std::optional<std::string_view> query,
                                                 std::string_view key, DropText mode) {
    return last_query_value(query, key, query_split(mode));
}

std::optional<std::string_view> find_name_value(std::optional<std::string_view> query,
                                                DropText mode) {
    return find_query_value(query, "name", mode);
}

std::optional<DropAddress> drop_address(std::optional<std::string_view> query, DropText mode) {
    // The main target stands only while `to` is absent: an item `to=` with nothing after it
    // replaces it by an empty name.
    DropAddress address{std::string(targets::kMainTarget), std::nullopt};
    if (const std::optional<std::string_view> to = find_query_value(query, "to", mode))
        address.to = decode_form_value(*to);
    if (const std::optional<std::string_view> clear = find_query_value(query, "clear", mode)) {
        address.clear = targets::clear_seconds(decode_form_value(*clear));
        // A bad value empties the whole address, not just `clear`, so that it is not taken for a
        // drop without a clearing time: `clear=0` refuses the drop.
        if (!address.clear)
            return std::nullopt;
    }
    return address;
}

std::expected<targets::Target, Outcome> drop_target(std::string_view to, Log& log) {
    const std::optional<std::string> name = targets::target_name(to);
    // Two layers: an error means the settings could not be read, an empty optional inside means no
    // such target. A `to` that target_name turns down skips the lookup and ends as the second,
    // with the same 404.
    Result<std::optional<targets::Target>> found =
        name ? targets::find_target(*name) : std::optional<targets::Target>();
    if (!found)
        return std::unexpected(debug_error_response(found.error().message, log));
    if (!*found) {
        log.warning("Text drop refused: no target is called \"" + std::string(to) + "\".");
        std::string page = "No target is called <code>";
        // The name comes from the request, so it enters the HTML escaped.
        append_html_escaped(page, to);
        page += "</code>.";
        page += kErrorPageBreak;
        page += "Targets are added on the page /targets of the computer this program runs on.";
        return std::unexpected(Failure{404, std::move(page)});
    }
    return std::move(**found);
}

std::expected<DropDestination, Outcome> drop_destination(std::optional<std::string_view> query,
                                                         DropText mode, Log& log) {
    // Read before the target is looked up, so a drop with both a bad `clear` and an unknown target
    // gets the 400, not the 404.
    const std::optional<DropAddress> address = drop_address(query, mode);
    if (!address) {
        log.warning(kBadClearWarning);
        return std::unexpected(Failure{400, std::string(kBadClearPage)});
    }
    std::expected<targets::Target, Outcome> target = drop_target(address->to, log);
    if (!target)
        return std::unexpected(std::move(target.error()));
    return DropDestination{std::move(*target), address->clear};
}

std::optional<std::string> drop_text_from(std::string_view raw, DropText mode) {
    if (mode == DropText::raw)
        return std::string(raw);
    // The check has to follow the decoding: "%FF" is plain ASCII in the query, but decodes to a
    // byte that is not UTF-8.
    std::string text = decode_form_value(raw);
    if (!is_valid_utf8(text))
        return std::nullopt;
    return text;
}

Deferred write_text_later(targets::Target target, std::string text, ReplaceMode replace,
                          std::optional<std::chrono::seconds> clear, Log& log,
                          DropAnswers answers) {
    // The closure owns the target and the text because it runs after this function has returned.
    // It moves them out when called, hence `mutable`, and so can do its work only once.
    return Deferred{[target = std::move(target), text = std::move(text), replace, clear, &log,
                     answers = std::move(answers)](Finish finish) mutable {
        targets::drop_text(target, std::move(text), {replace, clear, touch_failures(log)},
                           [&log, answers = std::move(answers),
                            finish = std::move(finish)](Result<Replacement> written) mutable {
                               if (!written)
                                   return finish(answers.failed(written.error().message, log));
                               if (written->in_place)
                                   log.debug("Text drop written in place: " +
                                             std::string(describe(*written->in_place)));
                               finish(answers.written());
                               // The text is in place and the answer on its way: now the old file
                               // can go.
                               written->replaced.reset();
                           });
    }};
}

Outcome handle_text_drop(const RequestView& request, Log& log, ReplaceMode replace,
                         DropText drop_text) {
    // An empty value is still a value: `name=` goes on as an empty text, and only a query without
    // the item passes.
    const std::optional<std::string_view> value = find_name_value(request.query, drop_text);
    if (!value) {
        log.warning(kMissingNameWarning);
        return Pass{};
    }
    std::optional<std::string> text = drop_text_from(*value, drop_text);
    if (!text) {
        log.warning(kDropNotUtf8Warning);
        return Failure{400, std::string(kDropNotUtf8Page)};
    }
    std::expected<DropDestination, Outcome> destination =
        drop_destination(request.query, drop_text, log);
    if (!destination)
        return std::move(destination.error());
    // The first lambda runs once the write has succeeded, so the time in the page is the answer's,
    // not that of the request's arrival.
    return write_text_later(
        std::move(destination->target), std::move(*text), replace, destination->clear, log,
        {[] { return html_response("<span>" + rfc3339_utc_now() + "</span>"); },
         [](const std::string& reason, Log& log) { return debug_error_response(reason, log); }});
}

}  // namespace oxu::web

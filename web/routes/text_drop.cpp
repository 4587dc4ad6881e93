#include "web/routes/text_drop.h"

#include <atomic>
#include <string>

#include "platform/content_replace.h"
#include "platform/paths.h"
#include "platform/runnable_file.h"
#include "platform/utf8.h"
#include "store/settings_history.h"
#include "targets/modified_time_touch.h"
#include "targets/settings_keeper.h"
#include "targets/target_work.h"
#include "targets/text_listeners.h"
#include "web/http/form_items.h"
#include "web/http/log.h"
#include "web/routes/form_value.h"
#include "web/routes/rfc3339.h"

namespace oxu::web {
namespace {

// Drops handed to the target work and not yet answered, for all targets.
std::atomic<int> drops_in_progress{0};

// Where a later touch of the drop's target tells that it failed: at debug level only, on standard
// output as the server's log is (the drop's log may be gone by then).
targets::LogSink touch_failures(const Log& log) {
    if (log.level() != LogLevel::debug)
        return {};
    static Log* const failures = new Log(LogLevel::debug);
    return [](std::string_view line) { failures->debug(line); };
}

}  // namespace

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

std::optional<std::string> drop_text_from(std::string_view raw, DropText mode) {
    if (mode == DropText::raw)
        return std::string(raw);
    std::string text = decode_form_value(raw);
    if (!is_valid_utf8(text))
        return std::nullopt;
    return text;
}

Result<Replacement> write_text_drop(std::string_view location, std::string_view text,
                                    ReplaceMode replace, ReplacedFile replaced) {
    // A location stored by an older build may name a file that Windows runs: never write it.
    if (const std::optional<std::string_view> extension = runnable_extension(location))
        return fail("Text drop to \"" + std::string(location) + "\" refused: a file ending in " +
                    std::string(*extension) +
                    " runs as a program on Windows; choose another location.");
    Result<std::filesystem::path> path = path_from_utf8(location);
    if (!path)
        return std::unexpected(std::move(path.error()));

    std::string data;
    data.reserve(text.size() + 1);
    data.append(text).push_back('\n');

    Result<Replacement> written = replace_content(*path, data, replace, replaced);
    if (!written)  // the system's message alone does not say which file
        written.error().message =
            "Text drop to \"" + std::string(location) + "\" failed: " + written.error().message;
    return written;
}

Deferred write_text_later(std::string location, std::string text, ReplaceMode replace, Log& log,
                          DropAnswers answers) {
    // Two drops to one file must not interleave (written in place, a longer text could be left
    // partly overwritten by a shorter one; replaced whole, the later request's text must be the
    // one that stays): the target work runs them one at a time in order of arrival, and off the
    // loop, since the file may never answer.
    return Deferred{[location = std::move(location), text = std::move(text), replace, &log,
                     answers = std::move(answers)](Finish finish) mutable {
        std::string target = location;
        drops_in_progress.fetch_add(1, std::memory_order_relaxed);
        targets::target_work().run<Result<Replacement>>(
            std::move(target),
            [location = std::move(location), text = std::move(text), replace, &log] {
                // A drop that has the program to itself answers before the replaced file is let
                // go (freeing its space can take as long as the rest of the replace). With other
                // drops in progress the time would only go to them, and an open file that loses
                // its name costs the file system a little more: it is closed at once.
                const ReplacedFile replaced = drops_in_progress.load(std::memory_order_relaxed) == 1
                                                  ? ReplacedFile::hand_back
                                                  : ReplacedFile::close;
                Result<Replacement> written = write_text_drop(location, text, replace, replaced);
                if (written) {
                    // Readers that compare whole seconds may need the time set again, later.
                    targets::modified_time_touch().after_write(location, written->written,
                                                               touch_failures(log));
                    // In the target's order, so the overlay's streams see the texts as the file
                    // did.
                    targets::text_listeners().tell(text);
                }
                return written;
            },
            [&log, answers = std::move(answers),
             finish = std::move(finish)](Result<Result<Replacement>> written) mutable {
                drops_in_progress.fetch_sub(1, std::memory_order_relaxed);
                if (!written)
                    return finish(answers.failed(written.error().message, log));
                if (!*written)
                    return finish(answers.failed(written->error().message, log));
                if ((*written)->in_place)
                    log.debug("Text drop written in place: " +
                              std::string(describe(*(*written)->in_place)));
                finish(answers.written());
                // The text is in place and the answer on its way: now the old file can go.
                (*written)->replaced.reset();
            });
    }};
}

Outcome handle_text_drop(const RequestView& request, Log& log, ReplaceMode replace,
                         DropText drop_text) {
    const std::optional<std::string_view> value = find_name_value(request.query);
    if (!value) {
        log.warning(kMissingNameWarning);
        return Pass{};
    }
    std::optional<std::string> text = drop_text_from(*value, drop_text);
    if (!text) {
        log.warning(kDropNotUtf8Warning);
        return Failure{400, std::string(kDropNotUtf8Page)};
    }
    Result<LatestSettings> latest = targets::kept_settings().current();
    if (!latest)
        return debug_error_response(latest.error().message, log);
    return write_text_later(
        std::move(latest->settings.location), std::move(*text), replace, log,
        {[] { return html_response("<span>" + rfc3339_utc_now() + "</span>"); },
         [](const std::string& reason, Log& log) { return debug_error_response(reason, log); }});
}

}  // namespace oxu::web

#include "web/routes/text_drop.h"

#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/settings_history.h"
#include "web/http/form_items.h"
#include "web/http/log.h"
#include "web/routes/rfc3339.h"
#include "web/routes/target_work.h"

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

Status write_text_drop(std::string_view location, std::string_view text) {
    Result<std::filesystem::path> path = path_from_utf8(location);
    if (!path)
        return std::unexpected(std::move(path.error()));

    std::string data;
    data.reserve(text.size() + 1);
    data.append(text).push_back('\n');

    Result<File> file = open_file(*path, OpenMode::write_truncate);
    if (!file)
        return std::unexpected(std::move(file.error()));
    Status written = file->write_all(data);
    // Some file systems (network shares, full disks with delayed allocation) report a failed
    // write only when the file is closed.
    Status closed = file->close();
    return written ? closed : written;
}

Outcome handle_text_drop(const RequestView& request, Log& log) {
    const std::optional<std::string_view> text = find_name_value(request.query);
    if (!text) {
        log.warning("Missing required query parameter 'name'.");
        return Pass{};
    }
    Result<LatestSettings> latest = read_latest_settings();
    if (!latest)
        return debug_error_response(latest.error().message, log);

    // Each drop truncates and writes from the start, so two drops to one file must not
    // interleave (a longer text could be left partly overwritten by a shorter one): the target
    // work runs them one at a time, and off the loop, since the file may never answer.
    return Deferred{[location = std::move(latest->settings.location), text = std::string(*text),
                     &log](Finish finish) mutable {
        std::string target = location;
        target_work().run<Status>(
            std::move(target),
            [location = std::move(location), text = std::move(text)] {
                return write_text_drop(location, text);
            },
            [&log, finish = std::move(finish)](Result<Status> written) mutable {
                if (!written)
                    return finish(debug_error_response(written.error().message, log));
                if (!*written)
                    return finish(debug_error_response(written->error().message, log));
                finish(html_response("<span>" + rfc3339_utc_now() + "</span>"));
            });
    }};
}

}  // namespace oxu::web

#include "web/routes/settings_page.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <system_error>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runnable_file.h"
#include "platform/utf8.h"
#include "store/settings_history.h"
#include "targets/settings_keeper.h"
#include "targets/target_work.h"
#include "targets/windows_path.h"
#include "web/http/log_escape.h"
#include "web/routes/build_timestamp.h"
#include "web/routes/html_escape.h"
#include "web/routes/shared_view.h"

namespace oxu::web {

namespace {

// The page's literal pieces, each named for what follows it. Browsers and scripts read the page
// byte for byte (docs/compatibility.md).
constexpr std::string_view kBeforeBuiltAt = "<div>built at: ";
constexpr std::string_view kBeforeLocation = "</div><hr></hr><span>Settings: ";
constexpr std::string_view kBeforeVerdictStyle = "</span><span> </span><span style=\"";
constexpr std::string_view kBeforeVerdictStatus = "\">";
constexpr std::string_view kBeforeContent = "</span><br></br><span>";
constexpr std::string_view kBeforeFormValue =
    "</span><hr></hr><form action=\"/\" method=\"post\"><div align=\"right\" style=\" "
    "margin-right:1em; margin-bottom: 6px; display: inline-block;width:100px; \"><span>location"
    "</span></div><input type=\"text\" name=\"location\" value=\"";
constexpr std::string_view kAfterFormValue =
    "\"><br><input type=\"submit\" value=\"Submit\"></form>";

// The target file's text goes to a console only: what a text drop wrote is not for a log file.
// Without a console it is dropped, which is no error for the page.
void write_to_console(std::string_view text) {
    write_console_only(text);
}

// The length of `text` without a last character that cutting it left incomplete.
std::size_t whole_characters(std::string_view text) {
    std::size_t start = text.size();
    for (int back = 0; back < 4 && start > 0; ++back) {
        const auto byte = static_cast<unsigned char>(text[--start]);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte: the character began earlier
        const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return text.size() - start < needed ? start : text.size();
    }
    return text.size();
}

}  // namespace

Verdict judge_location(std::string_view location) {
    if (runnable_extension(location))
        return Verdict::runs_as_program;
    // A NUL would cut the name short where the system reads it, so such a name names nothing.
    if (location.find('\0') != std::string_view::npos)
        return Verdict::not_existing;
    Result<std::filesystem::path> path = path_from_utf8(location);
    if (!path || !path_exists(*path))
        return Verdict::not_existing;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(*path, error);
    if (error || std::filesystem::is_directory(status))
        return Verdict::not_file;
    if (!targets::is_absolute_location(location))
        return Verdict::not_absolute;
    return Verdict::ok;
}

std::string_view verdict_style(Verdict verdict) {
    return verdict == Verdict::ok ? "color:green;" : "color:red;";
}

std::string_view verdict_status(Verdict verdict) {
    switch (verdict) {
        case Verdict::runs_as_program:
            return "RUNS AS A PROGRAM";
        case Verdict::not_existing:
            return "NOT EXISTING";
        case Verdict::not_file:
            return "NOT FILE";
        case Verdict::not_absolute:
            return "NOT ABSOLUTE";
        case Verdict::ok:
            break;
    }
    return "OK";
}

PageContent read_location_content(std::string_view location) {
    Result<std::filesystem::path> path = path_from_utf8(location);
    if (!path)
        return {path.error().message, false};
    Result<File> file = open_file(*path, OpenMode::read);
    if (!file)
        return {file.error().message, false};
    // Reading a device such as /dev/zero, or a pipe, might never end; each view would hold a
    // thread and grow without bound.
    if (!file->is_regular())
        return {"The location is a device, pipe or socket, not a file; its content is not read.",
                false};
    // One byte past the limit tells a file that is longer; the rest is never read, so a view
    // holds at most about the limit whatever the file's size.
    const std::optional<std::uint64_t> size = file->size();
    std::string text;
    text.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(size.value_or(0), kShownContentLimit) + 1));
    char buffer[16384];
    while (text.size() <= kShownContentLimit) {
        const std::size_t room = std::min(sizeof buffer, kShownContentLimit + 1 - text.size());
        const Result<std::size_t> got = file->read_some(std::span<char>(buffer, room));
        if (!got)
            return {got.error().message, false};
        if (*got == 0)
            break;
        text.append(buffer, *got);
    }
    file->close();
    const bool cut = text.size() > kShownContentLimit;
    if (cut)
        text.resize(whole_characters(std::string_view(text).substr(0, kShownContentLimit)));
    if (!is_valid_utf8(text))
        return {"The file's content is not valid UTF-8 text.", false};
    if (cut) {
        const std::uint64_t total =
            std::max<std::uint64_t>(size.value_or(0), kShownContentLimit + 1);
        text += "\n[The file holds " + std::to_string(total) + " bytes; only the first " +
                std::to_string(text.size()) + " are shown.]";
    }
    return {std::move(text), true};
}

TargetView view_target(std::string_view location) {
    PageContent content = read_location_content(location);
    return {std::move(content), judge_location(location)};
}

std::string content_console_line(const PageContent& content) {
    std::string line = content.read ? "Ok(\"" : "Err(\"";
    for (std::size_t i = 0; i < content.text.size(); ++i) {
        const auto c = static_cast<unsigned char>(content.text[i]);
        switch (c) {
            case '"':
                line += "\\\"";
                continue;
            case '\\':
                line += "\\\\";
                continue;
            case '\n':
                line += "\\n";
                continue;
            case '\r':
                line += "\\r";
                continue;
            case '\t':
                line += "\\t";
                continue;
            case '\0':
                line += "\\0";
                continue;
            default:
                break;
        }
        unsigned code = 0;
        if (c < 0x20 || c == 0x7F) {
            code = c;
        } else if (c == 0xC2 && i + 1 < content.text.size() &&
                   static_cast<unsigned char>(content.text[i + 1]) <= 0x9F &&
                   static_cast<unsigned char>(content.text[i + 1]) >= 0x80) {
            code = static_cast<unsigned char>(content.text[++i]);  // C1 control, U+0080..U+009F
        } else {
            line += static_cast<char>(c);
            continue;
        }
        char escaped[16];
        const int length = std::snprintf(escaped, sizeof escaped, "\\u{%x}", code);
        line.append(escaped, static_cast<std::size_t>(length));
    }
    line += "\")\n";
    return line;
}

std::string assemble_settings_page(std::string_view built_at, std::string_view location,
                                   Verdict verdict, std::string_view content) {
    std::string page;
    page.reserve(371 + built_at.size() + 2 * location.size() + content.size() + 32);
    page += kBeforeBuiltAt;
    append_html_escaped(page, built_at);
    page += kBeforeLocation;
    append_html_escaped(page, location);
    page += kBeforeVerdictStyle;
    append_html_escaped(page, verdict_style(verdict));
    page += kBeforeVerdictStatus;
    append_html_escaped(page, verdict_status(verdict));
    page += kBeforeContent;
    append_html_escaped(page, content);
    page += kBeforeFormValue;
    append_html_escaped(page, location);
    page += kAfterFormValue;
    return page;
}

std::string render_settings_page(std::string_view location, const TargetView& view) {
    {
        // The copy is one line, its control characters escaped as log values are, and it starts
        // with a fixed prefix, so that a dropped text can neither end it early nor pass for a
        // line of the log ("Warning: ...").
        std::string console;
        if (view.content.read && !view.content.text.empty())
            console = std::string(kTargetTextPrefix) + escape_for_log(view.content.text) + "\n";
        console += content_console_line(view.content);
        write_to_console(console);
    }
    return assemble_settings_page(build_timestamp(), location, view.verdict, view.content.text);
}

std::string build_settings_page(std::string_view location) {
    return render_settings_page(location, view_target(location));
}

namespace {

// The page for a look at the target, or for the target work's reason when it could not look.
std::string render_view(const std::string& location, const Result<TargetView>& view) {
    if (view)
        return render_settings_page(location, *view);
    const TargetView failed{{view.error().message, false}};
    return render_settings_page(location, failed);
}

// Views of one target share one read and one page, so that a stream of them cannot crowd the
// drops to it out of its queue in the target work, nor keep the target work's threads busy.
SharedViews& shared_views() {
    static SharedViews* const shared = new SharedViews(
        targets::target_work(), [](const std::string& location) { return view_target(location); },
        render_view);
    return *shared;
}

}  // namespace

Deferred settings_page_later(std::string location) {
    return Deferred{[location = std::move(location)](Finish finish) mutable {
        shared_views().view(location,
                            [finish = std::move(finish)](const std::string& page) mutable {
                                finish(html_response(page));
                            });
    }};
}

Outcome handle_settings_page(const RequestView&, Log& log) {
    Result<LatestSettings> latest = targets::kept_settings().current();
    if (!latest)
        return debug_error_response(latest.error().message, log);
    return settings_page_later(std::move(latest->settings.location));
}

}  // namespace oxu::web

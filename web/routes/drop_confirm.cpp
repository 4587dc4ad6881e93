/*
 * Puts a question between a browser's navigation and the write. The GET handler works out the text
 * and the destination, issues a token tied to the query and the location, and renders a form that
 * posts back to the same query. The POST handler checks that token, resolves the destination
 * again, compares it with the location shown, rebuilds the text from the query, uses up the token
 * and only then hands over the write. The text itself is never a form item, so both handlers must
 * derive it in the same way. Helpers that can refuse return a finished Outcome as their error,
 * which the handlers pass on unchanged.
 */
#include "web/routes/drop_confirm.h"

#include <expected>
#include <optional>

#include "web/guards/request_kind.h"
#include "web/http/error_page.h"
#include "web/http/form_items.h"
#include "web/http/log.h"
#include "web/routes/form_value.h"
#include "web/routes/html_escape.h"
#include "web/routes/rfc3339.h"
#include "web/routes/text_drop.h"
#include "web/routes/visible_text.h"

namespace oxu::web {

namespace {

// The box that shows a text whole: its lines wrap, however long a word or a run of spaces.
constexpr std::string_view kTextStyle =
    "<style>.text{white-space:pre-wrap;overflow-wrap:anywhere;text-align:left;"
    "max-width:40em;margin:0 auto;padding:.5em;border:1px solid #888}"
    ".mark{color:#a00;background:#fdd}</style>";

// Arms the Write button once the page has been visible for a second, and lets only a press that
// began after that submit the form: a page that asks for a double click, and opens this page
// under the second click, writes nothing. Hidden or left, the page disarms; shown again, it
// waits its second anew.
constexpr std::string_view kArmingScript =
    "<script>(function () {"
    "var button = document.getElementById(\"write\");"
    "var armed = false, fresh = false, timer = 0;"
    "function disarm() { clearTimeout(timer); armed = false; fresh = false; "
    "button.disabled = true; }"
    "function arm() { disarm(); if (document.visibilityState === \"visible\") "
    "timer = setTimeout(function () { armed = true; button.disabled = false; }, 1000); }"
    "function press(event) { fresh = armed && event.target === button; }"
    "document.addEventListener(\"visibilitychange\", arm);"
    "window.addEventListener(\"focus\", arm);"
    "window.addEventListener(\"blur\", disarm);"
    "document.addEventListener(\"pointerdown\", press, true);"
    "document.addEventListener(\"keydown\", press, true);"
    "button.form.addEventListener(\"submit\", function (event) {"
    " if (!fresh) event.preventDefault(); fresh = false; });"
    "arm();"
    "})();</script>";

// The text the drop would write, or the answer the drop gives when it has none: no `name` item
// (a pass, with the drop's warning), or a text that is not UTF-8 once decoded (400).
std::expected<std::string, Outcome> text_to_show(std::optional<std::string_view> query, Log& log,
                                                 DropText drop_text) {
    // The same mode goes into the lookup and the decoding, and the GET, HEAD and POST handlers all
    // come through here, so the page shows the text that the button later writes.
    const std::optional<std::string_view> value = find_name_value(query, drop_text);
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

// The lines that show `text` whole with its size, then "to" the target's location (and name).
void append_text_and_target(std::string& main, std::string_view text,
                            const targets::Target& target) {
    const std::string_view indent = kErrorPageMainIndent;
    main.append(indent).append(kTextStyle).append("\n");
    // The text follows the opening tag directly and the closing tag follows the text: the box
    // keeps spaces and line breaks, so an indent added here would look like part of the text.
    main.append(indent).append("<pre class=\"text\">").append(visible_text_html(text));
    main.append("</pre>\n");
    main.append(indent).append("<p>").append(text_size(text)).append("</p>\n");
    main.append(indent).append("<p>to <code>");
    append_html_escaped(main, target.location);
    main.append("</code>");
    if (!target.is_main())
        main.append(", the target <code>").append(target.name).append("</code>");
    main.append("</p>\n");
}

// A paragraph of an error page that ends with the link to the page that asks for `drop` again.
std::string with_ask_again(std::string paragraph, std::string_view drop) {
    // The link holds the query as it came, with HTML escaping as the only change, so following it
    // repeats the same request and leads to a new page with a new token.
    paragraph.append(kErrorPageBreak).append("<a href=\"yo?");
    append_html_escaped(paragraph, drop);
    paragraph.append("\">Ask again</a>");
    return paragraph;
}

// The last value of form item `key` in `body`, decoded as browsers encode a form.
std::optional<std::string> form_value(std::string_view body, std::string_view key) {
    // The scan runs to the end, and a later item overwrites an earlier one: "token=a&token=b"
    // leaves b. Only that last value is decoded.
    std::optional<std::string_view> raw;
    for (const FormItem& item : split_form_items(body).items) {
        if (item.key == key)
            raw = item.value;
    }
    if (!raw)
        return std::nullopt;
    return decode_form_value(*raw);
}

}  // namespace

std::string drop_confirm_page(std::string_view text, const targets::Target& target,
                              std::string_view drop, const DropTokens::Issued& issued) {
    const std::string_view location = target.location;
    const std::string_view indent = kErrorPageMainIndent;
    std::string main;
    // An estimate that saves regrowth, not a limit: escaping may lengthen the text, and the
    // location appears twice, in the paragraph and in the hidden item. A text of 100 bytes, a
    // location of 40 and a drop of 120 reserve 2048 + 200 + 80 + 120 = 2448 bytes.
    main.reserve(2048 + 2 * text.size() + 2 * location.size() + drop.size());
    main.append(indent).append("<p>A link or an address asks to write</p>\n");
    append_text_and_target(main, text, target);
    main.append(indent).append("<form method=\"post\" action=\"yo?");
    // The query keeps its percent escapes and is only HTML-escaped, which the browser undoes. It
    // has to come back unchanged, because the token is checked against this very string.
    append_html_escaped(main, drop);
    main.append("\">\n");
    main.append(indent).append("    <input type=\"hidden\" name=\"token\" value=\"");
    append_html_escaped(main, issued.token);
    main.append("\">\n");
    main.append(indent).append("    <input type=\"hidden\" name=\"issued\" value=\"");
    append_html_escaped(main, issued.issued);
    main.append("\">\n");
    // The post brings back the location the user saw, so the handler can compare it with the
    // current one. The token is tied to it as well, so an altered value fails the token check.
    main.append(indent).append("    <input type=\"hidden\" name=\"location\" value=\"");
    append_html_escaped(main, location);
    main.append("\">\n");
    // The button starts disabled and only the script enables it, so a browser without scripts
    // cannot press it; the noscript paragraph below tells the user why.
    main.append(indent).append(
        "    <button type=\"submit\" id=\"write\" disabled>Write</button>\n");
    main.append(indent).append("</form>\n");
    main.append(indent).append(
        "<noscript><p>Write needs scripts in this browser; a link that carries the drop key "
        "writes without this page.</p></noscript>\n");
    // The script must come after the form: it looks up the button by its id as soon as it runs,
    // and would find nothing if it stood earlier.
    main.append(indent).append(kArmingScript).append("\n");
    return error_layout_page("Write this text?", "Write this text?", main);
}

std::string drop_written_page(std::string_view text, const targets::Target& target) {
    const std::string_view indent = kErrorPageMainIndent;
    std::string main;
    main.reserve(1024 + 2 * text.size() + target.location.size());
    main.append(indent).append("<p>This text was written</p>\n");
    // The ask page uses the same helper, so a change to it alters both pages alike.
    append_text_and_target(main, text, target);
    main.append(indent).append(
        "<p><a href=\"/targets\">Targets and overlays</a> &middot; <a href=\"/\">Settings</a>"
        "</p>\n");
    return error_layout_page("Written", "Written", main);
}

Outcome handle_drop_request(const RequestView& request, Log& log, ReplaceMode replace,
                            DropText drop_text, DropKey key, DropTokens& tokens) {
    // The page is shown only to a navigation while no key is set. With a key set, the guards have
    // already demanded it from this request, so there is nothing left to ask.
    if (key == DropKey::set || request_kind(request) != RequestKind::navigation)
        return handle_text_drop(request, log, replace, drop_text);
    // The text is judged before the destination, so a drop with faults in both gets the answer
    // about its text. handle_drop_head keeps the same order, which its status depends on.
    std::expected<std::string, Outcome> text = text_to_show(request.query, log, drop_text);
    if (!text)
        return std::move(text.error());
    std::expected<DropDestination, Outcome> destination =
        drop_destination(request.query, drop_text, log);
    if (!destination)
        return std::move(destination.error());
    const targets::Target& target = destination->target;
    const std::string_view drop = request.query.value_or("");
    // Issued last, after everything that can refuse the drop, so a refused request takes no token.
    Result<DropTokens::Issued> issued = tokens.issue(drop, target.location);
    if (!issued)
        return debug_error_response(issued.error().message, log);
    return html_response(drop_confirm_page(*text, target, drop, *issued));
}

Outcome handle_drop_head(const RequestView& request, Log& log, DropText drop_text, DropKey key) {
    // Both refusals come before the choice of page, so they apply to requests with a key and to
    // scripts too. handle_text_drop is not called for those, because it would write.
    std::expected<std::string, Outcome> text = text_to_show(request.query, log, drop_text);
    if (!text)
        return std::move(text.error());
    std::expected<DropDestination, Outcome> destination =
        drop_destination(request.query, drop_text, log);
    if (!destination)
        return std::move(destination.error());
    if (key == DropKey::none && request_kind(request) == RequestKind::navigation) {
        // Filler with the lengths of a real token and issue time, which is all that the page's
        // length depends on. It never comes from a DropTokens, so no token is spent on a HEAD.
        const DropTokens::Issued placeholder{std::string(DropTokens::kTextLength, '0'),
                                             std::string(DropTokens::kIssuedDigits, '0')};
        return html_response(
            drop_confirm_page(*text, destination->target, request.query.value_or(""), placeholder));
    }
    // Reached with a key set or by a request that is no navigation, the cases that GET hands to
    // handle_text_drop. Nothing is written, so the body is made from the current time alone.
    return html_response("<span>" + rfc3339_utc_now() + "</span>");
}

// The order of the steps matters: the token is checked before the target is looked up, the
// location is compared before the text is built, and the token is used up directly before the
// write. Each return before that point leaves the token unspent.
Outcome handle_drop_confirmation(const RequestView& request, Log& log, ReplaceMode replace,
                                 DropText drop_text, DropTokens& tokens) {
    const std::string_view drop = request.query.value_or("");
    const std::optional<std::string> token = form_value(request.body, "token");
    // A missing "issued" or "location" becomes an empty string and is left to the token check;
    // only a missing token has an answer of its own.
    const std::string issued = form_value(request.body, "issued").value_or("");
    const std::string shown = form_value(request.body, "location").value_or("");
    // `why` completes the log line, as in "token is expired.", while the paragraph goes to the
    // browser with the link that asks again.
    const auto refuse = [&](std::string_view why, std::string paragraph) -> Outcome {
        log.warning("Text drop refused: the Write button's token is " + std::string(why) + ".");
        return Failure{403, with_ask_again(std::move(paragraph), drop)};
    };
    if (!token) {
        return refuse("missing", "The Write button came without its token: nothing was written.");
    }
    // A token that is not good says why.
    const auto refuse_token = [&](DropTokens::Check check) -> Outcome {
        switch (check) {
            case DropTokens::Check::unknown:
                return refuse("unknown",
                              "This Write does not come from a page that this program showed "
                              "since it started:" +
                                  std::string(kErrorPageBreak) + "nothing was written.");
            case DropTokens::Check::expired:
                return refuse("expired",
                              "The page that asked was shown more than five minutes ago: "
                              "nothing was written.");
            // Both callers test for good first, so only used gets here in practice. Good is listed
            // so that the switch names it without a default; both leave the switch for the answer
            // below.
            case DropTokens::Check::good:
            case DropTokens::Check::used:
                break;
        }
        return refuse("used",
                      "This text was already written from that page (Write was pressed, or the "
                      "page" +
                          std::string(kErrorPageBreak) +
                          "was sent again with Back): nothing more was written.");
    };
    // This first look spends nothing. use() below tests again, because a second press or the time
    // limit may come in between, and only its good result leads to the write.
    if (const DropTokens::Check check = tokens.check(*token, issued, drop, shown);
        check != DropTokens::Check::good)
        return refuse_token(check);
    std::expected<DropDestination, Outcome> destination =
        drop_destination(request.query, drop_text, log);
    if (!destination)
        return std::move(destination.error());
    targets::Target& target = destination->target;
    // The target may have been pointed elsewhere while the page was open. If the page showed a.txt
    // and the target is now b.txt, the answer is 409 rather than a write to a file the user was
    // not shown. The token check has already tied `shown` to the page.
    if (target.location != shown) {
        log.warning(
            "Text drop refused: the location changed since the Write button's page was "
            "shown.");
        std::string paragraph = "The page asked to write to <code>";
        append_html_escaped(paragraph, shown);
        paragraph.append("</code>,")
            .append(kErrorPageBreak)
            .append("but the location is now <code>");
        append_html_escaped(paragraph, target.location);
        paragraph.append("</code>: nothing was written.");
        return Failure{409, with_ask_again(std::move(paragraph), drop)};
    }
    // Rebuilt from the query, since the form carries no text; the token's tie to that query makes
    // it the text of the page that asked.
    std::expected<std::string, Outcome> text = text_to_show(request.query, log, drop_text);
    if (!text)
        return std::move(text.error());
    // Used up only now, so that a page refused for its location can write once it is back.
    if (const DropTokens::Check check = tokens.use(*token, issued, drop, shown);
        check != DropTokens::Check::good)
        return refuse_token(check);
    // The success callback holds its own copies of the text and the target, so it does not depend
    // on this function's locals, which are gone once it returns. The failure callback captures
    // nothing and is given its log as an argument.
    return write_text_later(
        target, *text, replace, destination->clear, log,
        {[text = *text, target] { return html_response(drop_written_page(text, target)); },
         [](const std::string& reason, Log& log) {
             // The log gets the reason as it is; the page gets it HTML-escaped, since it may quote
             // a path or other text with markup characters.
             log.warning("Text drop from the Write button failed: " + reason);
             return error_page(500, "Nothing was written: " + html_escape(reason));
         }});
}

}  // namespace oxu::web

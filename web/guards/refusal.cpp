/*
 * Wraps a check in a guard: an empty result lets the request go on, while a reason is logged and
 * becomes a 403 failure. Each guard owns its check, which runs anew for every request.
 */
#include "web/guards/refusal.h"

#include "web/http/log.h"

namespace oxu::web {

Guard refusing_guard(std::function<std::optional<std::string>(const RequestView&)> check) {
    return
        [check = std::move(check)](const RequestView& request, Log& log) -> std::optional<Failure> {
            if (std::optional<std::string> warning = check(request)) {
                log.warning(*warning);
                return Failure{kForbidden};
            }
            return std::nullopt;
        };
}

Guard explaining_guard(std::function<std::optional<Refusal>(const RequestView&)> check) {
    return
        [check = std::move(check)](const RequestView& request, Log& log) -> std::optional<Failure> {
            std::optional<Refusal> refused = check(request);
            if (!refused)
                return std::nullopt;
            log.warning(refused->warning);
            // Only the paragraph reaches the client; the warning stays in the log.
            return Failure{kForbidden, std::move(refused->page)};
        };
}

}  // namespace oxu::web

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

}  // namespace oxu::web

// Placeholders so the program links while the real handlers are written; each answers with the
// 500 error page. Removed once all four handlers exist.
#include "web/handlers.h"

namespace oxu::web {

Outcome handle_yo(const RequestView&, Log&) {
    return Failure{500};
}
Outcome handle_index(const RequestView&, Log&) {
    return Failure{500};
}
Outcome handle_index_p(const RequestView&, Log&) {
    return Failure{500};
}
Outcome handle_favico(const RequestView&, Log&) {
    return Failure{500};
}

}  // namespace oxu::web

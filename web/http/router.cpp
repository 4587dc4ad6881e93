/*
 * Keeps the mounted routes in one flat list, joining base and path at mount time so that lookups
 * and collision checks compare plain strings.
 */
#include "web/http/router.h"

namespace oxu::web {

void Router::mount(std::string_view base, std::vector<Route> routes) {
    // "/api/" with "/x" becomes "/api/x", not "/api//x"; a lone "/" is kept.
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    for (Route& route : routes) {
        if (base != "/" && !base.empty()) {
            // A route at "/" under "/api" answers "/api" itself, without a trailing slash.
            route.path = route.path == "/" ? std::string(base) : std::string(base) + route.path;
        }
        routes_.push_back(std::move(route));
    }
}

Status Router::check_collisions() const {
    for (std::size_t i = 0; i < routes_.size(); ++i) {
        for (std::size_t j = i + 1; j < routes_.size(); ++j) {
            if (routes_[i].method == routes_[j].method && routes_[i].path == routes_[j].path) {
                return fail("routes " + routes_[i].name + " and " + routes_[j].name +
                            " collide: both are " + routes_[i].method + " " + routes_[i].path);
            }
        }
    }
    return {};
}

// The pointers lead into `routes_`, so a later mount() may leave them dangling.
std::vector<const Route*> Router::matching(std::string_view method, std::string_view path) const {
    std::vector<const Route*> found;
    for (const Route& route : routes_) {
        if (route.method == method && route.path == path)
            found.push_back(&route);
    }
    return found;
}

}  // namespace oxu::web

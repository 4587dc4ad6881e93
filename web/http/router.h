// The route table: which handler serves a method and path.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "web/http/handler.h"

namespace oxu::web {

// A check in front of a route's handler and its form reading: a Failure ends the request with
// that status's error page (the guard logs why); nothing lets the request through.
using Guard = std::function<std::optional<Failure>(const RequestView& request, Log& log)>;

struct Route {
    std::string name;    // short, for the start-up listing: "index", "yo", ...
    std::string method;  // upper case: "GET", "POST", ...
    std::string path;    // matched exactly against the request's path; any query is accepted
    Handler handler;
    bool form = false;               // the form-body rules run in front of the handler
    std::vector<Guard> guards = {};  // run in order before anything else of the route
};

class Router {
  public:
    // Adds `routes` in order, each path joined to `base` ("/" leaves paths as they are).
    void mount(std::string_view base, std::vector<Route> routes);

    // Fails, naming both, when two routes share method and path.
    Status check_collisions() const;

    // The routes for `method` and `path`, in mount order.
    std::vector<const Route*> matching(std::string_view method, std::string_view path) const;

    const std::vector<Route>& routes() const { return routes_; }

  private:
    std::vector<Route> routes_;
};

}  // namespace oxu::web

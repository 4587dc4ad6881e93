// What the web server is configured with, whatever the configuration came from: the profile,
// the address and port, the worker count, the timeouts, the log level and the limits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content_replace.h"
#include "web/http/form_items.h"
#include "web/http/log.h"

namespace oxu::web {

enum class Profile { development, staging, production };

// What a text drop writes of its `name` value: the value decoded as browsers and HTTP libraries
// encode a query value ("+" and %XX escapes), or its bytes as they came.
enum class DropText { decoded, raw };

// How the queries of the drop and the pages are split in `mode`: decoded as browsers split them
// (a value may hold "="), raw as before (a value holding "=" ends the splitting).
constexpr QuerySplit query_split(DropText mode) {
    return mode == DropText::raw ? QuerySplit::stop_at_second_equals : QuerySplit::first_equals;
}

struct Limits {
    std::uint64_t forms = 32768;  // most bytes of a form body; a longer one gets 413
};

// The largest form limit the configuration takes. Every request's body is kept in memory up to
// the form limit (only what lies past it is read and thrown away, up to a bound, and past that
// the connection closes), so a limit without a bound would keep any body whole.
inline constexpr std::uint64_t kLargestFormLimit = 16 * 1024 * 1024;

// Room for the bench's 10,000 idle keep-alive connections beside the ones doing work.
inline constexpr std::uint32_t kDefaultMaxConnections = 16384;

struct ServerConfig {
    Profile profile = Profile::production;
    std::string address;              // IP literal or host name
    std::uint16_t port = 8000;        // 0 lets the system choose
    std::uint16_t workers = 1;        // threads serving connections
    std::uint32_t keep_alive = 5;     // seconds an idle connection stays open; 0 disables
    std::uint32_t read_timeout = 5;   // seconds to receive a request's head, and then its body
    std::uint32_t write_timeout = 5;  // seconds to send a response
    LogLevel log = LogLevel::critical;
    Limits limits;
    // Host names, beside IP literals, "localhost" and the computer's own name, under which the
    // settings page may be reached (a Host header naming another host gets 403).
    std::vector<std::string> allowed_hosts;
    // The file that takes the program's lines when it has no console: empty for the default
    // one, "off" for none, otherwise a path as the user wrote it. Not listed at start-up.
    std::string log_file;
    // How a text drop replaces its target's content: "whole" (a new file takes its place) or
    // "in_place" (cut and written). Not listed at start-up.
    ReplaceMode replace = ReplaceMode::whole;
    // What a text drop writes of its `name` value: "decoded" or "raw". Not listed at start-up.
    DropText drop_text = DropText::decoded;
    // Addresses and networks in CIDR form ("192.168.1.20", "192.168.1.0/24", "fd00::/8") of the
    // other computers that may change the settings; this computer always may. Listed at start-up
    // only when not empty.
    std::vector<std::string> settings_from;
    // Origins of browser pages ("https://dash.example", "null" for a page opened from a file)
    // that may drop text besides the program's own pages. Listed at start-up only when not empty.
    std::vector<std::string> allowed_origins;
    // When not empty, a text drop writes only with the query item key=<drop_key>. Never printed:
    // the start-up lines say only that one is set.
    std::string drop_key;
    // Connections open at once, all clients together; one address other than a loopback one
    // may hold an eighth of them. Not listed at start-up.
    std::uint32_t max_connections = kDefaultMaxConnections;
    // Seconds an answer that stays open (an event stream) may wait for its client to take a
    // write before it is closed. Not listed at start-up.
    std::uint32_t stream_timeout = 30;
};

// "development", "staging" or "production".
std::string_view profile_name(Profile profile);

// The built-in defaults of `profile`; workers is twice `logical_processors` (at least 2,
// at most 65535).
ServerConfig default_config(Profile profile, unsigned logical_processors);

// The start-up lines that list the configuration.
std::vector<std::string> describe_config(const ServerConfig& config);

}  // namespace oxu::web

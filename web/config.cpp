/*
 * Builds the server's configuration by laying sources over one another: the defaults of the active
 * profile, then the tables of a TOML file, then environment variables, with the later value
 * winning. One table of keys and handlers drives both the file and the environment, so a value
 * meets the same checks wherever it came from. Handlers report a bare message, and the callers put
 * the file, table and line or the variable name in front of it. The first error ends the
 * resolution and no partly filled configuration is returned. Gathering the sources from the
 * process is separate from resolving them, so resolving works on whatever sources it is handed.
 */
#include "web/config.h"

#include <toml++/toml.h>
#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/env.h"
#include "platform/paths.h"
#include "store/settings_db.h"
#include "web/guards/authority.h"
#include "web/guards/ip_network.h"

namespace oxu::web {

namespace {

using Applied = std::expected<void, std::string>;

// The returned std::unexpected converts to any std::expected whose error is a string, so handlers
// and read_unsigned can share it whatever their value type.
std::unexpected<std::string> wrong(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

// How a value found in a source reads in a message: `the string "abc"`, `the integer 5`, ...
std::string describe_value(const toml::node& node) {
    std::ostringstream out;
    // Each as_...() call below is dereferenced without a check because the case label has already
    // established the node's type.
    switch (node.type()) {
        case toml::node_type::string:
            out << "the string \"" << node.as_string()->get() << '"';
            break;
        case toml::node_type::integer:
            out << "the integer " << node.as_integer()->get();
            break;
        case toml::node_type::floating_point:
            out << "the float " << node.as_floating_point()->get();
            break;
        case toml::node_type::boolean:
            out << "the boolean " << (node.as_boolean()->get() ? "true" : "false");
            break;
        case toml::node_type::array:
            out << "an array";
            break;
        case toml::node_type::table:
            out << "a table";
            break;
        // TOML's date, time and date-time types all end here; their value is not printed.
        default:
            out << "a date or time";
            break;
    }
    return out.str();
}

// Both bounds are inclusive. The caller must keep `high` within what Unsigned can hold, since the
// final cast does no check of its own.
template <class Unsigned>
std::expected<Unsigned, std::string> read_unsigned(const toml::node& node, std::uint64_t low,
                                                   std::uint64_t high) {
    const auto* integer = node.as_integer();
    // The sign is tested before the casts: -1 cast to 64 unsigned bits becomes
    // 18446744073709551615, which would pass the low bound and, for a 64-bit field, the high one
    // as well.
    if (integer == nullptr || integer->get() < 0 ||
        static_cast<std::uint64_t>(integer->get()) < low ||
        static_cast<std::uint64_t>(integer->get()) > high) {
        return wrong("expected an integer from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", found " + describe_value(node));
    }
    return static_cast<Unsigned>(integer->get());
}

// Takes the upper limit from the type of the field, so widening a field in ServerConfig widens the
// accepted range too. A 16-bit field takes 65535 and refuses 65536. The field is written only
// after the check, so a refused value leaves the earlier one standing.
template <class Unsigned>
Applied set_unsigned(Unsigned& field, const toml::node& node, std::uint64_t low) {
    auto value = read_unsigned<Unsigned>(node, low, std::numeric_limits<Unsigned>::max());
    if (!value)
        return std::unexpected(value.error());
    field = *value;
    return {};
}

// Checks only that there is some text; whether it names a usable address is not decided here.
Applied apply_address(ServerConfig& config, const toml::node& node) {
    const auto* text = node.as_string();
    if (text == nullptr || text->get().empty()) {
        return wrong("expected an IP address or host name, found " + describe_value(node));
    }
    config.address = text->get();
    return {};
}

// The match is exact and case-sensitive, so "Debug" is refused. A value that is not a string and a
// string that is no level both fall through to the same message.
Applied apply_log(ServerConfig& config, const toml::node& node) {
    static constexpr std::array<std::pair<std::string_view, LogLevel>, 4> levels{{
        {"critical", LogLevel::critical},
        {"normal", LogLevel::normal},
        {"debug", LogLevel::debug},
        {"off", LogLevel::off},
    }};
    if (const auto* text = node.as_string()) {
        for (const auto& [name, level] : levels) {
            if (text->get() == name) {
                config.log = level;
                return {};
            }
        }
    }
    return wrong("expected \"critical\", \"normal\", \"debug\" or \"off\", found " +
                 describe_value(node));
}

// Works key by key: a table without `forms` succeeds and leaves the limit set by an earlier
// source, whereas the array settings replace their whole list.
Applied apply_limits(ServerConfig& config, const toml::node& node) {
    const auto* table = node.as_table();
    if (table == nullptr)
        return wrong("expected a table such as {forms = 32768}, found " + describe_value(node));
    // Limits this program has no use for are accepted, like unknown keys elsewhere.
    if (const auto* forms = table->get("forms")) {
        // Zero is accepted, and kLargestFormLimit itself is the largest value that passes. The
        // field's own type would allow more, which is why set_unsigned is not used here.
        auto value = read_unsigned<std::uint64_t>(*forms, 0, kLargestFormLimit);
        if (!value)
            return wrong("forms: " + value.error());
        config.limits.forms = *value;
    }
    return {};
}

// A name as a Host header carries it: letters, digits, "-", "_" and dots; no scheme, port,
// path or wildcard, which would never match a request.
bool is_host_name(std::string_view name) {
    if (name.empty() || name.size() > 253)
        return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

// A later source replaces the list of an earlier one instead of adding to it, and an empty array
// clears it.
Applied apply_allowed_hosts(ServerConfig& config, const toml::node& node) {
    const auto* array = node.as_array();
    if (array == nullptr) {
        return wrong("expected an array of host names such as [\"oxu.example\"], found " +
                     describe_value(node));
    }
    // Names are gathered aside and moved into the configuration only once every entry has passed,
    // so a bad entry in the middle never leaves half a list.
    std::vector<std::string> names;
    for (const toml::node& entry : *array) {
        const auto* text = entry.as_string();
        if (text == nullptr || !is_host_name(text->get())) {
            return wrong(
                "expected host names without scheme, port or path, such as "
                "\"oxu.example\", found " +
                describe_value(entry));
        }
        names.push_back(text->get());
    }
    config.allowed_hosts = std::move(names);
    return {};
}

Applied apply_log_file(ServerConfig& config, const toml::node& node) {
    const auto* text = node.as_string();
    if (text == nullptr || text->get().empty() || text->get().find('\0') != std::string::npos) {
        return wrong("expected a file name or \"off\", found " + describe_value(node));
    }
    config.log_file = text->get();
    return {};
}

// Only these two exact spellings are accepted; a value of another type gets the same message as an
// unknown word.
Applied apply_replace(ServerConfig& config, const toml::node& node) {
    if (const auto* text = node.as_string()) {
        if (text->get() == "whole") {
            config.replace = ReplaceMode::whole;
            return {};
        }
        if (text->get() == "in_place") {
            config.replace = ReplaceMode::in_place;
            return {};
        }
    }
    return wrong("expected \"whole\" or \"in_place\", found " + describe_value(node));
}

Applied apply_drop_text(ServerConfig& config, const toml::node& node) {
    if (const auto* text = node.as_string()) {
        if (text->get() == "decoded") {
            config.drop_text = DropText::decoded;
            return {};
        }
        if (text->get() == "raw") {
            config.drop_text = DropText::raw;
            return {};
        }
    }
    return wrong("expected \"decoded\" or \"raw\", found " + describe_value(node));
}

// Each entry an address or a network in CIDR form, checked here so that a mistake stops the
// program at start instead of leaving a computer unable (or able) to change the settings.
Applied apply_settings_from(ServerConfig& config, const toml::node& node) {
    const auto* array = node.as_array();
    if (array == nullptr) {
        return wrong(
            "expected an array of addresses or networks such as [\"192.168.1.20\", "
            "\"192.168.1.0/24\"], found " +
            describe_value(node));
    }
    std::vector<std::string> networks;
    for (const toml::node& entry : *array) {
        const auto* text = entry.as_string();
        if (text == nullptr)
            return wrong("expected addresses or networks as strings, found " +
                         describe_value(entry));
        // The parsed network serves only as a check and is dropped; the configuration keeps the
        // text as written. The parser's own message is passed on, without describe_value.
        if (Result<IpNetwork> network = parse_ip_network(text->get()); !network)
            return wrong(network.error().message);
        networks.push_back(text->get());
    }
    config.settings_from = std::move(networks);
    return {};
}

// Each entry an origin as a browser sends it: scheme, name and port, nothing more.
Applied apply_allowed_origins(ServerConfig& config, const toml::node& node) {
    const auto* array = node.as_array();
    if (array == nullptr) {
        return wrong("expected an array of origins such as [\"https://dash.example\"], found " +
                     describe_value(node));
    }
    std::vector<std::string> origins;
    for (const toml::node& entry : *array) {
        const auto* text = entry.as_string();
        // Tested ahead of parse_origin so that this one value gets its own explanation instead of
        // the general message about the form of an origin.
        if (text != nullptr && text->get() == "null") {
            return wrong(
                "\"null\" cannot be allowed: a sandboxed frame of any site sends it, so every "
                "site could drop text; serve the page from a web address and list that origin, "
                "or set `drop_key` and put the key in the page's requests");
        }
        // The null test must come first, since a non-string entry has no text to hand to
        // parse_origin.
        if (text == nullptr || !parse_origin(text->get())) {
            return wrong(
                "expected origins as a browser sends them, http:// or https://, a name and an "
                "optional port, without path (such as \"https://dash.example\"), found " +
                describe_value(entry));
        }
        origins.push_back(text->get());
    }
    config.allowed_origins = std::move(origins);
    return {};
}

// Letters, digits and "-._~": characters that every client sends in a query as they are, so that
// the raw value compared is the key the user wrote. The message never repeats the value.
Applied apply_drop_key(ServerConfig& config, const toml::node& node) {
    const auto* text = node.as_string();
    // std::all_of is true for an empty range, so the empty string passes and is stored, meaning no
    // key. A value that is not a string fails without its contents being looked at.
    const bool plain =
        text != nullptr && std::all_of(text->get().begin(), text->get().end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.' || c == '_' || c == '~';
        });
    if (!plain) {
        return wrong(
            "expected a string of letters, digits, '-', '.', '_' and '~' (empty: no key); the "
            "value given is not one (not shown)");
    }
    config.drop_key = text->get();
    return {};
}

// One row of the settings table. The handler is a plain function pointer, so the lambdas in the
// table must not capture anything.
struct Setting {
    std::string_view key;
    // Writes to the configuration only on success; on failure it returns the message without
    // saying where the value came from.
    Applied (*apply)(ServerConfig&, const toml::node&);
    // The flag makes apply_environment leave the value out of its prefix. The handler's own
    // message is passed on unchanged, so the handler of a secret setting must not use
    // describe_value on it.
    bool secret = false;  // its value never appears in a message
};

// Every setting, by its key in the file; its environment variable is kEnvPrefix and the key
// in capitals. Adding a setting is one line here and one field in ServerConfig.
constexpr std::array<Setting, 17> kSettings{{
    {"address", apply_address},
    {"port", [](ServerConfig& c, const toml::node& n) { return set_unsigned(c.port, n, 0); }},
    {"workers", [](ServerConfig& c, const toml::node& n) { return set_unsigned(c.workers, n, 1); }},
    {"keep_alive",
     [](ServerConfig& c, const toml::node& n) { return set_unsigned(c.keep_alive, n, 0); }},
    {"read_timeout",
     [](ServerConfig& c, const toml::node& n) { return set_unsigned(c.read_timeout, n, 1); }},
    {"write_timeout",
     [](ServerConfig& c, const toml::node& n) { return set_unsigned(c.write_timeout, n, 1); }},
    {"log", apply_log},
    {"limits", apply_limits},
    {"allowed_hosts", apply_allowed_hosts},
    {"log_file", apply_log_file},
    {"replace", apply_replace},
    {"drop_text", apply_drop_text},
    {"settings_from", apply_settings_from},
    {"allowed_origins", apply_allowed_origins},
    {"drop_key", apply_drop_key, true},
    {"max_connections",
     [](ServerConfig& c, const toml::node& n) { return set_unsigned(c.max_connections, n, 1); }},
    {"stream_timeout",
     [](ServerConfig& c, const toml::node& n) { return set_unsigned(c.stream_timeout, n, 1); }},
}};

using Settings = std::span<const Setting>;

// Only ASCII lower-case letters change, so `log_file` gives kEnvPrefix followed by LOG_FILE, in
// any locale.
std::string env_name(std::string_view key) {
    std::string name(kEnvPrefix);
    for (char c : key)
        name.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    return name;
}

// Goes through profile_name so that the spelling of each name is kept in one place. A profile
// added to the enumeration must also be added to this list, or its name and its table in the file
// will be refused.
std::optional<Profile> profile_named(std::string_view name) {
    for (Profile p : {Profile::development, Profile::staging, Profile::production}) {
        if (profile_name(p) == name)
            return p;
    }
    return std::nullopt;
}

// Meant for nodes parsed from the file. A node made by env_value has no line the user would
// recognise, so apply_environment names the variable instead.
std::string line_of(const toml::node& node) {
    return " (line " + std::to_string(node.source().begin.line) + ")";
}

// Applies the known keys of one table of the file.
Status apply_table(ServerConfig& config, const toml::table& table, std::string_view where,
                   Settings settings) {
    // Loops over the settings, not over the table, so a key that no setting claims is passed over
    // silently. When several values are wrong, the one reported is the first in the order of
    // `settings`, not in the order of the file.
    for (const Setting& setting : settings) {
        const toml::node* node = table.get(setting.key);
        if (node == nullptr)
            continue;
        if (auto applied = setting.apply(config, *node); !applied) {
            return fail(std::string(where) + " " + std::string(setting.key) + line_of(*node) +
                        ": " + applied.error());
        }
    }
    return {};
}

// Works in two passes: the shape of the whole document is checked first, then up to three tables
// are applied. The values in the table of an inactive profile are not checked, so a bad port in
// [staging] goes unnoticed while production is active.
Status apply_file(ServerConfig& config, Profile profile, const ConfigFile& file,
                  Settings settings) {
    toml::table document;
    try {
        document = toml::parse(file.text, file.path);
    } catch (const toml::parse_error& error) {
        return fail(file.path + ": does not parse at line " +
                    std::to_string(error.source().begin.line) + ", column " +
                    std::to_string(error.source().begin.column) + ": " +
                    std::string(error.description()));
    }
    // Runs whatever `settings` holds, so a stray key or a misspelt table name also fails a caller
    // that asked for a single setting.
    for (const auto& [key, node] : document) {
        const std::string_view name = key.str();
        if (!node.is_table()) {
            return fail(file.path + ": key `" + std::string(name) + "`" + line_of(node) +
                        " stands outside any table; settings belong in [default], a profile's "
                        "table or [global]");
        }
        // Tables of all profiles are accepted, not only the active one's, because one file may
        // serve several.
        if (name != "default" && name != "global" && !profile_named(name)) {
            return fail(file.path + ": table [" + std::string(name) + "]" + line_of(node) +
                        " names no profile; expected [default], [development], [staging], "
                        "[production] or [global]");
        }
    }
    // The order is the precedence. With `log` set to "normal" in [default], "debug" in
    // [production] and "off" in [global], production ends with "off": [global] overrides even the
    // profile's own table.
    for (std::string_view name :
         {std::string_view("default"), profile_name(profile), std::string_view("global")}) {
        if (const auto* table = document.get_as<toml::table>(name)) {
            if (auto applied = apply_table(config, *table,
                                           file.path + ": [" + std::string(name) + "]", settings);
                !applied) {
                return applied;
            }
        }
    }
    return {};
}

// An environment value read as a TOML value; anything that is not one is a bare string.
toml::table env_value(const std::string& text) {
    // 5 becomes an integer and ["a.example"] an array, while debug does not parse and becomes the
    // string "debug". 12345 is an integer too, so a setting that wants text needs it written with
    // its quotes, "12345".
    try {
        toml::table parsed = toml::parse("value = " + text);
        // Text with a line break can parse as more than one key, such as 1 followed by a line port
        // = 2. The size test sends such text to the bare string below, so one variable cannot
        // bring in other keys.
        if (parsed.size() == 1 && parsed.contains("value"))
            return parsed;
    } catch (const toml::parse_error&) {
    }
    toml::table bare;
    bare.insert("value", text);
    return bare;
}

// Must run after apply_file, since a variable overrides every table of the file, [global]
// included. Sources without an `env` function simply skip this step.
Status apply_environment(ServerConfig& config, const ConfigSources& sources, Settings settings) {
    if (!sources.env)
        return {};
    for (const Setting& setting : settings) {
        const std::string name = env_name(setting.key);
        auto value = sources.env(name);
        // Two levels of answer: a failed read stops the resolution, while a successful read with
        // nothing inside means the variable is not set and the earlier value stays.
        if (!value)
            return fail(name + ": " + value.error().message);
        if (!value->has_value())
            continue;
        // The table is kept in a local because the handler receives a reference to a node inside
        // it. env_value always supplies the key `value`, so the lookup can be dereferenced.
        const toml::table holder = env_value(**value);
        if (auto applied = setting.apply(config, *holder.get("value")); !applied) {
            return fail(name + (setting.secret ? std::string() : "=" + **value) + ": " +
                        std::string(setting.key) + ": " + applied.error());
        }
    }
    return {};
}

// Gives the path as UTF-8 bytes in a plain string. The conversion can throw for a name with no
// valid Unicode form, and then the bare file name stands in, so an odd folder name does not
// prevent the file from being used.
std::string display_path(const std::filesystem::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (const std::exception&) {
        return std::string(kConfigFileName);
    }
}

// The configuration file of `folder`: nothing when nothing by that name is there; a present but
// empty answer when something is there that cannot be read (a folder, a file without access);
// otherwise the file. Only the first case lets the search go on.
std::optional<std::optional<ConfigFile>> look_in(const std::filesystem::path& folder) {
    const std::filesystem::path candidate = folder / kConfigFileName;
    std::error_code ec;
    // Passing `ec` selects the overload that reports errors through the status instead of
    // throwing.
    const auto status = std::filesystem::status(candidate, ec);
    if (!std::filesystem::exists(status))
        return std::nullopt;
    // Returning this object fills the outer optional with an empty inner one, while returning
    // std::nullopt empties the outer one. The two look alike but mean opposite things to
    // find_config_file: stop here, or go on.
    const std::optional<ConfigFile> unreadable;
    if (std::filesystem::is_directory(status))
        return unreadable;
    // Binary mode hands the parser the bytes as stored, without line-end translation on Windows.
    std::ifstream in(candidate, std::ios::binary);
    if (!in)
        return unreadable;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return unreadable;
    return ConfigFile{display_path(candidate), std::move(text).str()};
}

// The defaults of the active profile with `settings` applied from the file and the environment;
// keys of other settings are passed over unread.
Result<ServerConfig> resolve_settings(const ConfigSources& sources, Settings settings) {
    // Without a named profile, production applies. A name that is given but unknown is an error
    // and does not fall back to it.
    Profile profile = Profile::production;
    if (sources.profile) {
        auto named = profile_named(*sources.profile);
        if (!named) {
            return fail(std::string(kProfileVariable) + ": \"" + *sources.profile +
                        "\" names no profile; expected development, staging or production");
        }
        profile = *named;
    }
    // Every later step writes over this object, so a setting found in no source keeps the default
    // of the profile chosen above.
    ServerConfig config = default_config(profile, sources.logical_processors);
    if (sources.file) {
        if (auto applied = apply_file(config, profile, *sources.file, settings); !applied) {
            return std::unexpected(applied.error());
        }
    }
    if (auto applied = apply_environment(config, sources, settings); !applied) {
        return std::unexpected(applied.error());
    }
    return config;
}

}  // namespace

Result<ServerConfig> resolve_config(const ConfigSources& sources) {
    return resolve_settings(sources, kSettings);
}

// Resolves with a table of one setting, so a bad `port` or `workers` does not stop the log file
// from being found. An unknown profile, a file that does not parse and a stray top-level key still
// do.
Result<std::string> resolve_log_file(const ConfigSources& sources) {
    // Relies on kSettings holding this key; if the key is renamed there, this literal must change
    // with it.
    const auto log_file = std::find_if(kSettings.begin(), kSettings.end(),
                                       [](const Setting& s) { return s.key == "log_file"; });
    auto config = resolve_settings(sources, Settings(log_file, 1));
    if (!config)
        return std::unexpected(config.error());
    return std::move(config->log_file);
}

// Looks from `start` up to the root, then in the fallback folder: for /a/b that is /a/b, /a, / and
// the fallback. The nearest entry wins and files are not merged. One that cannot be read ends the
// search as well, and the caller then gets the same empty answer as when nothing was found.
std::optional<ConfigFile> find_config_file(
    const std::filesystem::path& start,
    const std::optional<std::filesystem::path>& fallback_folder) {
    std::error_code ec;
    // The path is made absolute because the parent of a relative path such as "sub" is empty,
    // which would end the walk after one folder. An empty `start` skips the walk and leaves only
    // the fallback.
    std::filesystem::path folder = start.empty() ? start : std::filesystem::absolute(start, ec);
    if (!folder.empty() && !ec) {
        // Each step removes one component, so the walk ends at the root.
        for (;;) {
            // Unwraps only the outer optional; the inner one, possibly empty, is the answer.
            if (auto found = look_in(folder))
                return *found;
            std::filesystem::path parent = folder.parent_path();
            // The parent of a root is the root itself, so without the equality test the loop would
            // never end.
            if (parent == folder || parent.empty())
                break;
            folder = std::move(parent);
        }
    }
    if (fallback_folder) {
        if (auto found = look_in(*fallback_folder))
            return *found;
    }
    return std::nullopt;
}

// The file is found and read here, once, but variables other than the profile's are read only when
// `env` is called, so a change to one before resolving still counts.
ConfigSources process_config_sources() {
    ConfigSources sources;
    if (auto profile = env_var(kProfileVariable); profile && profile->has_value()) {
        sources.profile = **profile;
    }
    std::optional<std::filesystem::path> settings_folder;
    if (const auto profile = profile_folder())
        settings_folder = settings_folder_in(*profile);
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    // A working folder that cannot be told leaves only the settings folder to look in.
    sources.file = find_config_file(ec ? std::filesystem::path() : here, settings_folder);
    sources.env = [](std::string_view name) { return env_var(name); };
    // The standard library may return 0 when the count is unknown; it is passed on as it is to
    // default_config.
    sources.logical_processors = std::thread::hardware_concurrency();
    return sources;
}

// The keys come in the order of kSettings. The views point at string literals, so they stay valid
// for the life of the program.
std::vector<std::string_view> setting_keys() {
    std::vector<std::string_view> keys;
    for (const Setting& setting : kSettings)
        keys.push_back(setting.key);
    return keys;
}

}  // namespace oxu::web

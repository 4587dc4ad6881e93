/*
 * Compares the names a user has set, in the configuration file and in the environment, with the
 * list from setting_keys() and collects a warning line for each stranger. File warnings come
 * first, then those for variables. Both checks draw on the same key list, so a new key there is
 * accepted in both places.
 */
#include "web/unknown_settings.h"

#include <toml++/toml.h>
#include <algorithm>

namespace oxu::web {

namespace {

bool is_setting_key(std::string_view key) {
    const std::vector<std::string_view> keys = setting_keys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Builds the variable name of each key and compares it exactly, case included. Only a to z are
// raised, other characters stay: a key "ab_c1" would match kEnvPrefix followed by "AB_C1". The
// profile variable is tested apart from the key list.
bool is_setting_variable(std::string_view name) {
    if (name == kProfileVariable)
        return true;
    for (std::string_view key : setting_keys()) {
        std::string variable(kEnvPrefix);
        for (char c : key)
            variable.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        if (variable == name)
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> unknown_setting_warnings(const std::optional<ConfigFile>& file,
                                                  const std::vector<std::string>& env_names) {
    std::vector<std::string> warnings;
    if (file) {
        try {
            // The whole text is parsed before the first warning is added, so a syntax error leaves
            // the list empty rather than half filled.
            const toml::table document = toml::parse(file->text, file->path);
            for (const auto& [table_name, node] : document) {
                const toml::table* table = node.as_table();
                const std::string_view name = table_name.str();
                if (table == nullptr ||
                    (name != "default" && name != "global" && name != "development" &&
                     name != "staging" && name != "production"))
                    continue;  // resolve_config refuses these
                for (const auto& [key, value] : *table) {
                    if (is_setting_key(key.str()))
                        continue;
                    warnings.push_back("Warning: `" + std::string(key.str()) + "` in " +
                                       file->path + " [" + std::string(name) + "] (line " +
                                       std::to_string(value.source().begin.line) +
                                       ") is no setting; it is ignored.");
                }
            }
        } catch (const toml::parse_error&) {
        }
    }
    // Reached with no file or an unparsable one too. Names without the prefix are passed over, as
    // they belong to other programs.
    for (const std::string& name : env_names) {
        if (name.starts_with(kEnvPrefix) && !is_setting_variable(name))
            warnings.push_back("Warning: the environment variable " + name +
                               " is no setting; it is ignored.");
    }
    return warnings;
}

}  // namespace oxu::web

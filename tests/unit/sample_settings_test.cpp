// The sample settings file that ships with the program: every setting the program reads is in it,
// and switched on as it stands, it is a valid configuration that gives the defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "web/config.h"

namespace oxu::web {
namespace {

#ifndef _WIN32
// One check is enough for both builds: the file and the code that reads it are the same. (Under
// Wine the source tree is not where the test looks for it.)
std::string sample_text() {
    std::ifstream in(std::filesystem::path(OXU_SOURCE_DIR) / "packaging" / "oxu_pyrel.sample.toml");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SampleSettings, ListsEverySettingWithItsDefault) {
    const std::string sample = sample_text();
    ASSERT_FALSE(sample.empty()) << "packaging/oxu_pyrel.sample.toml is missing";

    // Switched on: "# key = value" lines lose their "# ".
    const std::regex commented(R"(^# ([a-z_]+) = )", std::regex::multiline);
    std::set<std::string> listed;
    for (auto it = std::sregex_iterator(sample.begin(), sample.end(), commented);
         it != std::sregex_iterator(); ++it) {
        listed.insert((*it)[1]);
    }
    const std::string switched_on = std::regex_replace(sample, commented, "$1 = ");
    EXPECT_EQ(switched_on.find("\n[", switched_on.find("\n[default]\n") + 1), std::string::npos)
        << "every setting sits in [default]";

    // The settings the program reads are the variables it asks the environment for.
    std::set<std::string> read;
    ConfigSources sources;
    sources.file = ConfigFile{"oxu_pyrel.sample.toml", switched_on};
    sources.env = [&read](std::string_view name) -> Result<std::optional<std::string>> {
        std::string key(name.substr(kEnvPrefix.size()));
        for (char& c : key)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        read.insert(key);
        return std::optional<std::string>();
    };
    sources.logical_processors = 4;  // the sample's workers = 8 is then the default
    const Result<ServerConfig> resolved = resolve_config(sources);
    ASSERT_TRUE(resolved) << resolved.error().message;
    ASSERT_FALSE(read.empty());
    for (const std::string& key : read) {
        EXPECT_TRUE(listed.contains(key)) << "the sample lacks `" << key << "`";
    }

    // The production profile's defaults; the log file's default is a folder of the user's
    // profile, which the sample can only show by example.
    const ServerConfig defaults = default_config(Profile::production, 4);
    const ServerConfig& config = *resolved;
    EXPECT_EQ(config.address, defaults.address);
    EXPECT_EQ(config.port, defaults.port);
    EXPECT_EQ(config.workers, defaults.workers);
    EXPECT_EQ(config.keep_alive, defaults.keep_alive);
    EXPECT_EQ(config.read_timeout, defaults.read_timeout);
    EXPECT_EQ(config.write_timeout, defaults.write_timeout);
    EXPECT_EQ(config.log, defaults.log);
    EXPECT_EQ(config.limits.forms, defaults.limits.forms);
    EXPECT_EQ(config.allowed_hosts, defaults.allowed_hosts);
    EXPECT_EQ(config.replace, defaults.replace);
    EXPECT_EQ(config.settings_from, defaults.settings_from);
    EXPECT_EQ(config.allowed_origins, defaults.allowed_origins);
    EXPECT_EQ(config.drop_key, defaults.drop_key);
    EXPECT_EQ(config.max_connections, defaults.max_connections);
    EXPECT_TRUE(config.log_file.ends_with("oxu_pyrel.log")) << config.log_file;
}
#endif

}  // namespace
}  // namespace oxu::web

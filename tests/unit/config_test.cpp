// Configuration resolution: profile defaults, the file's tables, environment variables, and
// the errors that end the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/support/files.h"
#include "web/config.h"
#include "web/log_file.h"

namespace oxu::web {
namespace {

// Checks how settings are resolved from made-up sources and how the configuration file is found on
// disk. The builder below collects a profile, a file's text, variables and a processor count; its
// build() turns them into the ConfigSources that resolve_config and resolve_log_file read, so a
// test states its whole input in one expression. Most tests then compare the resolved fields, the
// error message or the lines of describe_config. The file search is tested separately, on real
// folders made for each test.
struct Sources {
    // The with_ methods return a reference to the object itself, so calls can be chained on a
    // temporary. Resolve in the same statement or copy the result, as the case tables do; a
    // reference kept beyond the statement would dangle.
    Sources& with_profile(std::string value) {
        profile = std::move(value);
        return *this;
    }
    // Takes an optional so that table rows can pass std::nullopt for no file at all, which is not
    // the same input as a file with empty text.
    Sources& with_file(std::optional<std::string> text) {
        file = std::move(text);
        return *this;
    }
    Sources& with_env(std::map<std::string, std::string, std::less<>> values) {
        env = std::move(values);
        return *this;
    }
    // The variable needs no entry in env: the lookup fails on its name before it looks in the map.
    Sources& with_bad_env(std::string name) {
        bad_env = std::move(name);
        return *this;
    }
    Sources& with_processors(unsigned count) {
        processors = count;
        return *this;
    }

    // Unset and empty differ: std::nullopt resolves to production, while an empty string is an
    // error.
    std::optional<std::string> profile;
    std::optional<std::string> file;
    std::map<std::string, std::string, std::less<>> env;
    std::string bad_env;  // a variable whose value is not valid Unicode
    // Workers default to twice this, so tests that leave it alone get 8, the number in the
    // expected start-up lines further down.
    unsigned processors = 4;

    Result<ServerConfig> resolve() const { return resolve_config(build()); }
    Result<std::string> log_file() const { return resolve_log_file(build()); }

    // The lookup function stored in the result captures this, so the result must not outlive the
    // object it was built from. Both callers above use it up within one expression.
    ConfigSources build() const {
        ConfigSources sources;
        sources.profile = profile;
        // The path is never opened, since the text is supplied with it. It is there to be quoted
        // in errors, and the error tests search for it.
        if (file)
            sources.file = ConfigFile{"/work/oxu_pyrel.toml", *file};
        // A lookup has three outcomes: a failure for a value that cannot be read, an empty
        // optional for a variable that is not set, and the value itself, which may be an empty
        // string.
        sources.env = [this](std::string_view name) -> Result<std::optional<std::string>> {
            if (name == bad_env)
                return fail(std::string(name) + " is not valid Unicode");
            // The map is declared with std::less<>, which lets find take the string_view without
            // building a std::string first.
            auto found = env.find(name);
            if (found == env.end())
                return std::optional<std::string>();
            return std::optional<std::string>(found->second);
        };
        sources.logical_processors = processors;
        return sources;
    }
};

TEST(WebConfig, ProfileDefaults) {
    struct Case {
        std::optional<std::string> profile;
        Profile expected;
        std::string address;
        LogLevel log;
    };
    const Case cases[] = {
        {std::nullopt, Profile::production, "0.0.0.0", LogLevel::critical},
        {"production", Profile::production, "0.0.0.0", LogLevel::critical},
        {"staging", Profile::staging, "0.0.0.0", LogLevel::normal},
        {"development", Profile::development, "localhost", LogLevel::normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.value_or("(unset)"));
        Sources sources;
        // Assigned directly because with_profile takes a plain string and could not express the
        // unset profile of the first row.
        sources.profile = c.profile;
        auto config = sources.with_processors(3).resolve();
        // ASSERT returns from the test on failure, so config is not read without a value, and the
        // rows after a failing one do not run. The EXPECT checks below carry on.
        ASSERT_TRUE(config) << config.error().message;
        EXPECT_EQ(config->profile, c.expected);
        EXPECT_EQ(config->address, c.address);
        EXPECT_EQ(config->port, 8000);
        // Twice the 3 processors given above, and the same for each profile; only the address and
        // the log level vary between the rows.
        EXPECT_EQ(config->workers, 6);
        EXPECT_EQ(config->keep_alive, 5u);
        EXPECT_EQ(config->read_timeout, 5u);
        EXPECT_EQ(config->write_timeout, 5u);
        EXPECT_EQ(config->log, c.log);
        EXPECT_EQ(config->limits.forms, 32768u);
    }
}

// Doubling 40000 gives 80000, which does not fit in sixteen bits, so the count is capped at 65535.
// A processor count of 0 is treated as 1, so there are at least two workers.
TEST(WebConfig, WorkersAreTwiceTheProcessorsWithinSixteenBits) {
    EXPECT_EQ(default_config(Profile::production, 1).workers, 2);
    EXPECT_EQ(default_config(Profile::production, 0).workers, 2);  // unknown count
    EXPECT_EQ(default_config(Profile::production, 40000).workers, 65535);
}

TEST(WebConfig, EachLayerWinsOverTheOnesBelow) {
    // Each layer sets a different port, so the number that comes out tells which layer won.
    const std::string all_tables =
        "[default]\nport = 1\n[production]\nport = 2\n[global]\nport = 3\n";
    struct Case {
        std::string name;
        std::optional<std::string> file;
        std::map<std::string, std::string, std::less<>> env;
        std::uint16_t port;
    };
    // Rank goes by the table's name and not by its place in the file, hence the row with [global]
    // written first. No row sets a profile, so production is the active one and a [development]
    // table changes nothing.
    const Case cases[] = {
        {"defaults", std::nullopt, {}, 8000},
        {"[default]", "[default]\nport = 1\n", {}, 1},
        {"profile over [default]", "[default]\nport = 1\n[production]\nport = 2\n", {}, 2},
        {"[global] over profile", all_tables, {}, 3},
        {"[global] written first still wins",
         "[global]\nport = 3\n[production]\nport = 2\n",
         {},
         3},
        {"environment over [global]", all_tables, {{"OXU_PYREL_PORT", "4"}}, 4},
        {"another profile's table is ignored", "[development]\nport = 9\n", {}, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = Sources().with_file(c.file).with_env(c.env).resolve();
        ASSERT_TRUE(config) << config.error().message;
        EXPECT_EQ(config->port, c.port);
    }
}

// A higher layer replaces only the settings it names. Here [default], [staging], [global] and the
// environment each supply different ones, and all of them survive side by side; port and
// write_timeout, named nowhere, keep their defaults.
TEST(WebConfig, LayersMergeSettingBySetting) {
    auto config = Sources()
                      .with_profile("staging")
                      .with_file(
                          "[default]\naddress = \"127.0.0.1\"\nlimits = {forms = 10}\n"
                          "[staging]\nworkers = 3\nlog = \"debug\"\n"
                          "[global]\nkeep_alive = 0\n")
                      .with_env({{"OXU_PYREL_READ_TIMEOUT", "7"}})
                      .resolve();
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->address, "127.0.0.1");
    EXPECT_EQ(config->limits.forms, 10u);
    EXPECT_EQ(config->workers, 3);
    // The staging profile alone would give normal; its table in the file overrides that.
    EXPECT_EQ(config->log, LogLevel::debug);
    // Zero is a valid keep_alive, whereas a read_timeout of zero is refused in the error table
    // below.
    EXPECT_EQ(config->keep_alive, 0u);
    EXPECT_EQ(config->read_timeout, 7u);
    EXPECT_EQ(config->write_timeout, 5u);
    EXPECT_EQ(config->port, 8000);
}

// A variable's text is tried as a TOML value first. Numbers and the inline table for limits parse
// as such; ::1 and normal are no TOML values, so they are taken as strings without needing quotes.
TEST(WebConfig, EnvironmentValuesReadAsTomlOrAsBareWords) {
    auto config = Sources()
                      .with_env({{"OXU_PYREL_ADDRESS", "::1"},
                                 {"OXU_PYREL_PORT", "0"},
                                 {"OXU_PYREL_LOG", "normal"},
                                 {"OXU_PYREL_LIMITS", "{forms = 65536}"},
                                 {"OXU_PYREL_WRITE_TIMEOUT", "9"}})
                      .resolve();
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->address, "::1");
    // Port 0 is the lower end of the accepted range; the error table below covers -1 and 65536,
    // just outside it on either side.
    EXPECT_EQ(config->port, 0);
    EXPECT_EQ(config->log, LogLevel::normal);
    EXPECT_EQ(config->limits.forms, 65536u);
    EXPECT_EQ(config->write_timeout, 9u);

    // Quoted text does parse as a TOML string, so the quotes must not end up in the address.
    auto quoted = Sources().with_env({{"OXU_PYREL_ADDRESS", "\"127.0.0.1\""}}).resolve();
    ASSERT_TRUE(quoted) << quoted.error().message;
    EXPECT_EQ(quoted->address, "127.0.0.1");
}

// Unknown keys pass both directly in a table and inside limits, and the known ones beside them
// still take effect. This leniency stops at table names: a table named after no profile is an
// error.
TEST(WebConfig, UnknownKeysAreAccepted) {
    auto config = Sources()
                      .with_file(
                          "[default]\ntemplate_dir = \"x\"\nport = 1\n"
                          "limits = {forms = 5, json = \"1 MiB\"}\n")
                      .resolve();
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->port, 1);
    EXPECT_EQ(config->limits.forms, 5u);
}

// Every configuration error names what is at fault.
TEST(WebConfig, ErrorsNameTheSourceAtFault) {
    struct Case {
        std::string name;
        Sources sources;
        // Pieces that must all occur in the message. Checking pieces leaves the rest of the
        // wording free to change while the source, the setting and the value stay named.
        std::vector<std::string> mentions;
    };
    const std::vector<Case> cases = {
        {"profile naming no profile",
         Sources().with_profile("bogus"),
         {"OXU_PYREL_PROFILE", "\"bogus\""}},
        {"empty profile", Sources().with_profile(""), {"OXU_PYREL_PROFILE"}},
        {"profile in capitals", Sources().with_profile("Development"), {"OXU_PYREL_PROFILE"}},
        {"file that does not parse",
         Sources().with_file("[default]\nport = \n"),
         {"/work/oxu_pyrel.toml", "line 2"}},
        {"table named after no profile",
         Sources().with_file("[default]\n[debug]\nport = 1\n"),
         {"/work/oxu_pyrel.toml", "[debug]"}},
        {"setting outside a table",
         Sources().with_file("port = 1\n"),
         {"/work/oxu_pyrel.toml", "port"}},
        {"port of the wrong kind",
         Sources().with_file("[default]\nport = \"80\"\n"),
         {"[default]", "port", "line 2", "the string \"80\""}},
        {"port out of range",
         Sources().with_file("[global]\nport = 65536\n"),
         {"[global]", "port"}},
        {"negative port", Sources().with_file("[global]\nport = -1\n"), {"port"}},
        {"no workers", Sources().with_file("[default]\nworkers = 0\n"), {"workers"}},
        {"zero read timeout",
         Sources().with_file("[default]\nread_timeout = 0\n"),
         {"read_timeout"}},
        {"float timeout",
         Sources().with_file("[default]\nwrite_timeout = 1.5\n"),
         {"write_timeout"}},
        {"unknown log level",
         Sources().with_file("[default]\nlog = \"loud\"\n"),
         {"log", "\"loud\""}},
        {"limits not a table", Sources().with_file("[default]\nlimits = 5\n"), {"limits"}},
        {"negative form limit",
         Sources().with_file("[default]\nlimits = {forms = -1}\n"),
         {"limits", "forms"}},
        {"form limit past the largest, which would keep any body whole",
         Sources().with_file("[default]\nlimits = {forms = 16777217}\n"),
         {"limits", "forms", "16777216"}},
        {"empty address", Sources().with_file("[default]\naddress = \"\"\n"), {"address"}},
        {"bad table of the active profile only matters when active",
         Sources().with_profile("development").with_file("[development]\nport = true\n"),
         {"[development]", "port"}},
        {"environment port not a number",
         Sources().with_env({{"OXU_PYREL_PORT", "eighty"}}),
         {"OXU_PYREL_PORT", "eighty"}},
        {"environment limits with a bad entry",
         Sources().with_env({{"OXU_PYREL_LIMITS", "{forms = \"big\"}"}}),
         {"OXU_PYREL_LIMITS", "forms"}},
        {"environment log level",
         Sources().with_env({{"OXU_PYREL_LOG", "verbose"}}),
         {"OXU_PYREL_LOG"}},
        {"environment value not Unicode",
         Sources().with_bad_env("OXU_PYREL_ADDRESS"),
         {"OXU_PYREL_ADDRESS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = c.sources.resolve();
        ASSERT_FALSE(config);
        // EXPECT is used here so that one run shows every piece missing from a message, not just
        // the first.
        for (const std::string& text : c.mentions) {
            EXPECT_NE(config.error().message.find(text), std::string::npos)
                << "'" << text << "' missing from: " << config.error().message;
        }
    }
}

// The list is one value: a higher layer replaces it whole and does not add to it. That is why
// a.example from [default] is absent from both results below.
TEST(WebConfig, AllowedHostsComeFromTheFileOrTheEnvironment) {
    auto none = Sources().resolve();
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->allowed_hosts.empty());

    auto from_file = Sources()
                         .with_file(
                             "[default]\nallowed_hosts = [\"a.example\"]\n"
                             "[production]\nallowed_hosts = [\"oxu.example\", \"desk_2.lan\"]\n")
                         .resolve();
    ASSERT_TRUE(from_file) << from_file.error().message;
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces. The value also shows that an underscore is
    // accepted in a host name.
    EXPECT_EQ(from_file->allowed_hosts, (std::vector<std::string>{"oxu.example", "desk_2.lan"}));

    auto from_env = Sources()
                        .with_file("[default]\nallowed_hosts = [\"a.example\"]\n")
                        .with_env({{"OXU_PYREL_ALLOWED_HOSTS", "[\"b.example\"]"}})
                        .resolve();
    ASSERT_TRUE(from_env) << from_env.error().message;
    EXPECT_EQ(from_env->allowed_hosts, std::vector<std::string>{"b.example"});

    // An empty array counts as a value that was set, so it clears the file's list and does not
    // fall through to it.
    auto emptied = Sources()
                       .with_file("[default]\nallowed_hosts = [\"a.example\"]\n")
                       .with_env({{"OXU_PYREL_ALLOWED_HOSTS", "[]"}})
                       .resolve();
    ASSERT_TRUE(emptied) << emptied.error().message;
    EXPECT_TRUE(emptied->allowed_hosts.empty());

    const auto lines = describe_config(*from_file);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    allowed_hosts: oxu.example, desk_2.lan"),
              lines.end());
}

// A name that could never match a Host header is a mistake worth stopping for.
TEST(WebConfig, AllowedHostsRefuseWhatIsNoHostName) {
    // Each entry is the text of a TOML value, used unchanged in the file and in the variable. In
    // the last one a valid name comes first, and the list is still refused as a whole.
    const std::string cases[] = {
        "\"oxu.example\"",           // a string, not an array
        "[\"oxu.example:8000\"]",    // a port
        "[\"http://oxu.example\"]",  // a scheme
        "[\"oxu.example/\"]",        // a path
        "[\"*.example\"]",           // no wildcards
        "[\"\"]",                    // empty
        "[\"oxu example\"]",         // a blank
        "[\"ok.example\", 5]",       // not a string
    };
    for (const std::string& value : cases) {
        SCOPED_TRACE(value);
        auto in_file = Sources().with_file("[global]\nallowed_hosts = " + value + "\n").resolve();
        ASSERT_FALSE(in_file);
        EXPECT_NE(in_file.error().message.find("[global] allowed_hosts (line 2)"),
                  std::string::npos)
            << in_file.error().message;
        auto in_env = Sources().with_env({{"OXU_PYREL_ALLOWED_HOSTS", value}}).resolve();
        ASSERT_FALSE(in_env);
        EXPECT_NE(in_env.error().message.find("OXU_PYREL_ALLOWED_HOSTS"), std::string::npos)
            << in_env.error().message;
    }
    // A bare word from the environment is a string, which is not a list.
    auto bare = Sources().with_env({{"OXU_PYREL_ALLOWED_HOSTS", "oxu.example"}}).resolve();
    ASSERT_FALSE(bare);
    // The message must say that an array was expected, since the host name itself is a valid one
    // and naming only the variable would not explain the refusal.
    EXPECT_NE(bare.error().message.find("array"), std::string::npos) << bare.error().message;
}

// Gives each test a fresh chain of nested folders without any configuration file; the tests add
// the files they need and start the search at a chosen depth.
class ConfigFileSearch : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(root_ / "a" / "b" / "c"); }

    test::TempFolder folder_;
    // Must stay declared after folder_: members are initialised in the order of declaration, and
    // this path is built from that one.
    const std::filesystem::path root_ = folder_ / "tree";
};

// The search starts in c, which holds no file, and climbs to the one in a. Once b has a file too,
// that one is nearer and hides the one in a; the two are not merged.
TEST_F(ConfigFileSearch, FindsTheNearestFileUpwards) {
    test::write_file(root_ / "a" / "oxu_pyrel.toml", "[default]\nport = 1\n");
    auto found = find_config_file(root_ / "a" / "b" / "c");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "[default]\nport = 1\n");
    EXPECT_NE(found->path.find("oxu_pyrel.toml"), std::string::npos);

    test::write_file(root_ / "a" / "b" / "oxu_pyrel.toml", "[default]\nport = 2\n");
    found = find_config_file(root_ / "a" / "b" / "c");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "[default]\nport = 2\n");
}

// Starting in b, the search meets a folder with the file's name in a and ends there without a
// result. The readable file one level higher must not be used in its place.
TEST_F(ConfigFileSearch, AFolderInTheWayCountsAsUnreadable) {
    test::write_file(root_ / "oxu_pyrel.toml", "[default]\nport = 1\n");
    std::filesystem::create_directory(root_ / "a" / "oxu_pyrel.toml");
    EXPECT_FALSE(find_config_file(root_ / "a" / "b"));
}

// The settings folder is the last place, looked in only when the walk upwards met nothing by
// the file's name; what the walk found, readable or not, is the answer.
TEST_F(ConfigFileSearch, TheFallbackFolderOnlyWhenTheWalkFindsNothing) {
    // Lies beside the a/b/c branch and not above it, so the upward walk cannot come across it by
    // itself.
    const std::filesystem::path fallback = root_ / "profile" / "oxu";
    struct Case {
        std::string name;
        std::optional<std::string> upwards;  // written to a/oxu_pyrel.toml
        bool folder_upwards;                 // a folder named oxu_pyrel.toml at a/b instead
        std::optional<std::string> in_fallback;
        std::optional<std::string> found;
    };
    // The third row is the subtle one: the folder in a/b cannot be read as a file, yet the walk
    // did meet the name, so the file waiting in the fallback must not be used.
    const Case cases[] = {
        {"nothing upwards", std::nullopt, false, "fallback", "fallback"},
        {"a file upwards", "upwards", false, "fallback", "upwards"},
        {"a folder upwards", std::nullopt, true, "fallback", std::nullopt},
        {"nowhere", std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty tree. The folder made for the third row would otherwise
        // still block the walk in the fourth, which would then find nothing for the wrong reason.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "a" / "b" / "c");
        std::filesystem::create_directories(fallback);
        if (c.upwards)
            test::write_file(root_ / "a" / "oxu_pyrel.toml", *c.upwards);
        if (c.folder_upwards)
            std::filesystem::create_directory(root_ / "a" / "b" / "oxu_pyrel.toml");
        if (c.in_fallback)
            test::write_file(fallback / "oxu_pyrel.toml", *c.in_fallback);
        const auto found = find_config_file(root_ / "a" / "b" / "c", fallback);
        // An ASSERT, because c.found is dereferenced below on the strength of found having a
        // value.
        ASSERT_EQ(found.has_value(), c.found.has_value());
        if (found) {
            EXPECT_EQ(found->text, *c.found);
        }
    }
    // No working folder to start from: the fallback alone.
    test::write_file(fallback / "oxu_pyrel.toml", "fallback");
    const auto alone = find_config_file({}, fallback);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->text, "fallback");
    // A folder in the fallback's place is no file either.
    std::filesystem::remove(fallback / "oxu_pyrel.toml");
    std::filesystem::create_directory(fallback / "oxu_pyrel.toml");
    // Depends on the state the loop left behind: the last row put nothing in a/b/c, so the walk
    // has nothing to stop at and the fallback is consulted.
    EXPECT_FALSE(find_config_file(root_ / "a" / "b" / "c", fallback));
}

TEST(WebConfig, LogFileIsLayeredAndReadBeforeTheRest) {
    // The third row is used again by index after the loop, so keep its position when adding rows.
    // Its file value is in TOML single quotes, where backslashes are literal, and the Windows path
    // in its variable needs no quotes or escapes because it is read as a bare word.
    const struct {
        const char* name;
        Sources sources;
        std::string expected;
    } cases[] = {
        {"unset", Sources(), ""},
        {"file", Sources().with_file("[default]\nlog_file = \"off\"\n"), "off"},
        {"environment over file",
         Sources()
             .with_file("[global]\nlog_file = 'C:\\logs\\oxu.log'\n")
             .with_env({{"OXU_PYREL_LOG_FILE", "C:\\other\\oxu.log"}}),
         "C:\\other\\oxu.log"},
        // Read alone, it does not depend on the other settings being right.
        {"beside a bad setting",
         Sources().with_file("[default]\nlog_file = \"/var/log/oxu.log\"\nport = -1\n"),
         "/var/log/oxu.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes through resolve_log_file and not the full resolution. For the last row the
        // difference matters, because its port of -1 would make resolve() fail.
        const auto alone = c.sources.log_file();
        ASSERT_TRUE(alone) << alone.error().message;
        EXPECT_EQ(*alone, c.expected);
    }
    // The full resolution must reach the same log file as the separate reading, with the variable
    // again winning over [global].
    const auto full = cases[2].sources.resolve();
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(full->log_file, "C:\\other\\oxu.log");
    // Never listed at start-up: a console shows the same lines as before the setting existed.
    for (const std::string& line : describe_config(*full))
        EXPECT_EQ(line.find("log_file"), std::string::npos) << line;

    for (const std::string value : {"5", "\"\"", "[\"a.log\"]"}) {
        SCOPED_TRACE(value);
        // Keeps the sources and not a result, because both ways of resolving are tried on them.
        const auto bad = Sources().with_file("[default]\nlog_file = " + value + "\n");
        ASSERT_FALSE(bad.resolve());
        EXPECT_NE(bad.resolve().error().message.find("log_file (line 2)"), std::string::npos)
            << bad.resolve().error().message;
        // Reading the setting alone ignores mistakes in other settings but not in its own: a
        // number, an empty string or an array is an error here too.
        EXPECT_FALSE(bad.log_file());
    }
}

// An empty setting means the default file name in the settings folder, or no log file when there
// is no such folder. The word off means none even with a folder, and any other path is taken as it
// stands, without being joined to the folder.
TEST(WebConfig, LogFilePathDefaultsToTheSettingsFolder) {
    const std::filesystem::path folder = std::filesystem::path("profile") / "oxu";
    EXPECT_EQ(log_file_path("", folder), folder / "oxu_pyrel.log");
    EXPECT_EQ(log_file_path("", std::nullopt), std::nullopt);
    EXPECT_EQ(log_file_path("off", folder), std::nullopt);
    EXPECT_EQ(log_file_path("elsewhere.log", folder), std::filesystem::path("elsewhere.log"));
    // The byte 0xFF cannot occur in UTF-8, so this text gives no usable path and the answer is no
    // log file.
    EXPECT_EQ(log_file_path("bad \xff name", folder), std::nullopt);
}

// The default is whole, and a variable can also switch back to it when the file asks for in_place.
// The file needs TOML quotes around the word, while the variable holds it bare.
TEST(WebConfig, ReplaceIsWholeUnlessSetToInPlaceAndNeverListed) {
    const struct {
        const char* name;
        Sources sources;
        ReplaceMode expected;
    } cases[] = {
        {"unset", Sources(), ReplaceMode::whole},
        {"file", Sources().with_file("[default]\nreplace = \"in_place\"\n"), ReplaceMode::in_place},
        {"environment over file",
         Sources()
             .with_file("[default]\nreplace = \"in_place\"\n")
             .with_env({{"OXU_PYREL_REPLACE", "whole"}}),
         ReplaceMode::whole},
        {"environment", Sources().with_env({{"OXU_PYREL_REPLACE", "in_place"}}),
         ReplaceMode::in_place},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = c.sources.resolve();
        ASSERT_TRUE(config) << config.error().message;
        EXPECT_EQ(config->replace, c.expected);
        // The start-up lines stay as they were before the setting existed.
        EXPECT_EQ(describe_config(*config), describe_config(Sources().resolve().value()));
    }
    // Words are matched exactly, including case, so "Whole" is refused. A number or a boolean gets
    // the same message as an unknown word, naming both accepted values.
    for (const std::string value : {"\"inplace\"", "\"Whole\"", "1", "true"}) {
        SCOPED_TRACE(value);
        const auto bad = Sources().with_file("[default]\nreplace = " + value + "\n").resolve();
        ASSERT_FALSE(bad);
        EXPECT_NE(bad.error().message.find("replace (line 2): expected \"whole\" or \"in_place\""),
                  std::string::npos)
            << bad.error().message;
    }
}

// Follows the same pattern as the replace setting: two accepted words, the default restored by a
// variable over the file, and nothing added to the start-up lines.
TEST(WebConfig, DropTextIsDecodedUnlessSetToRawAndNeverListed) {
    const struct {
        const char* name;
        Sources sources;
        DropText expected;
    } cases[] = {
        {"unset", Sources(), DropText::decoded},
        {"file", Sources().with_file("[default]\ndrop_text = \"raw\"\n"), DropText::raw},
        {"environment over file",
         Sources()
             .with_file("[default]\ndrop_text = \"raw\"\n")
             .with_env({{"OXU_PYREL_DROP_TEXT", "decoded"}}),
         DropText::decoded},
        {"environment", Sources().with_env({{"OXU_PYREL_DROP_TEXT", "raw"}}), DropText::raw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = c.sources.resolve();
        ASSERT_TRUE(config) << config.error().message;
        EXPECT_EQ(config->drop_text, c.expected);
        // The reference is an all-default configuration. The two can be equal because both use the
        // production profile and 4 processors, so any difference would come from this setting.
        EXPECT_EQ(describe_config(*config), describe_config(Sources().resolve().value()));
    }
    // An empty string is refused and does not stand for the default, and "Raw" fails because case
    // counts.
    for (const std::string value : {"\"Raw\"", "\"encoded\"", "\"\"", "false"}) {
        SCOPED_TRACE(value);
        const auto bad = Sources().with_file("[default]\ndrop_text = " + value + "\n").resolve();
        ASSERT_FALSE(bad);
        EXPECT_NE(bad.error().message.find("drop_text (line 2): expected \"decoded\" or \"raw\""),
                  std::string::npos)
            << bad.error().message;
    }
    const auto bad_env = Sources().with_env({{"OXU_PYREL_DROP_TEXT", "plain"}}).resolve();
    ASSERT_FALSE(bad_env);
    // Compared whole to fix the layout of an environment error: the variable with its value, then
    // the setting, what was expected and what was found. The unquoted plain is reported as a
    // string, as bare words are.
    EXPECT_EQ(bad_env.error().message,
              "OXU_PYREL_DROP_TEXT=plain: drop_text: expected \"decoded\" or \"raw\", found the "
              "string \"plain\"");
}

}  // namespace
}  // namespace oxu::web

namespace oxu::web {
namespace {

// The three policy settings are read like `allowed_hosts`: file, then environment, a later source
// replacing the whole value; with their defaults the start-up lines are those of before.
TEST(WebConfig, PolicySettingsAreLayeredAndListedOnlyWhenSet) {
    auto defaults = Sources().resolve();
    ASSERT_TRUE(defaults) << defaults.error().message;
    EXPECT_TRUE(defaults->settings_from.empty());
    EXPECT_TRUE(defaults->allowed_origins.empty());
    EXPECT_EQ(defaults->drop_key, "");
    // The complete start-up output for 4 processors, hence 8 workers. Order and spacing count,
    // since whole vectors are compared; a new line in describe_config means a change here.
    const std::vector<std::string> before = {
        "Configuration (profile production):",
        "    address: 0.0.0.0",
        "    port: 8000",
        "    workers: 8",
        "    keep_alive: 5 s",
        "    read_timeout: 5 s",
        "    write_timeout: 5 s",
        "    log: critical",
        "    limits: forms = 32768 bytes",
        "    allowed_hosts: (none beyond IP addresses, localhost and this computer's name)",
    };
    EXPECT_EQ(describe_config(*defaults), before);

    // The variable's key replaces the one in the file. It has letters of both cases, digits and
    // the marks - _ . ~, all of which can stand in a query value without being encoded.
    auto set = Sources()
                   .with_file(
                       "[default]\nsettings_from = [\"192.168.1.0/24\", \"fd00::/8\"]\n"
                       "allowed_origins = [\"https://dash.example\", \"http://[::1]:9000\"]\n"
                       "drop_key = \"from-the-file\"\n")
                   .with_env({{"OXU_PYREL_DROP_KEY", "Xy7-q_9.~"}})
                   .resolve();
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_EQ(set->settings_from, (std::vector<std::string>{"192.168.1.0/24", "fd00::/8"}));
    EXPECT_EQ(set->allowed_origins,
              (std::vector<std::string>{"https://dash.example", "http://[::1]:9000"}));
    EXPECT_EQ(set->drop_key, "Xy7-q_9.~");
    // Settings that are set add their lines after the default ones, in this fixed order. For the
    // drop key only the fact that it is set is printed, which keeps the key itself out of the
    // start-up output.
    std::vector<std::string> listed = before;
    listed.push_back("    settings_from: 192.168.1.0/24, fd00::/8");
    listed.push_back("    allowed_origins: https://dash.example, http://[::1]:9000");
    listed.push_back("    drop_key: set (not shown)");
    EXPECT_EQ(describe_config(*set), listed);

    // Shows three ways a variable overrides the file: another list replaces the old one whole, []
    // empties a list, and an empty variable clears the key. An empty variable therefore counts as
    // set and does not leave the file's "k" in force.
    auto emptied = Sources()
                       .with_file(
                           "[default]\nsettings_from = [\"10.0.0.1\"]\ndrop_key = \"k\"\n"
                           "allowed_origins = [\"http://a.example\"]\n")
                       .with_env({{"OXU_PYREL_SETTINGS_FROM", "[\"10.0.0.2\", \"10.0.1.0/24\"]"},
                                  {"OXU_PYREL_ALLOWED_ORIGINS", "[]"},
                                  {"OXU_PYREL_DROP_KEY", ""}})
                       .resolve();
    ASSERT_TRUE(emptied) << emptied.error().message;
    EXPECT_EQ(emptied->settings_from, (std::vector<std::string>{"10.0.0.2", "10.0.1.0/24"}));
    EXPECT_TRUE(emptied->allowed_origins.empty());
    EXPECT_EQ(emptied->drop_key, "");
}

TEST(WebConfig, PolicySettingsRefuseWhatCouldNeverMatch) {
    struct Case {
        std::string key;
        std::string value;
        // Part of the message for the value in the file. The environment check further down looks
        // only for the variable's name.
        std::string message_holds;
    };
    const Case cases[] = {
        {"settings_from", "\"192.168.1.20\"", "array"},
        {"settings_from", "[\"192.168.1.20/24\"]", "\"192.168.1.0/24\""},
        {"settings_from", "[\"192.168.1.0/33\"]", "prefix length"},
        {"settings_from", "[\"desk.local\"]", "\"desk.local\" is no IP address"},
        {"settings_from", "[\"[::1]\"]", "no IP address"},
        {"settings_from", "[\"10.0.0.1\", 5]", "strings"},
        {"allowed_origins", "\"https://dash.example\"", "array"},
        {"allowed_origins", "[\"https://dash.example/\"]", "without path"},
        {"allowed_origins", "[\"dash.example\"]", "the string \"dash.example\""},
        {"allowed_origins", "[\"https://dash.example\", \"null\"]",
         "\"null\" cannot be allowed: a sandboxed frame of any site sends it"},
        {"allowed_origins", "[\"file://\"]", "origins"},
        {"allowed_origins", "[\"*\"]", "origins"},
        {"allowed_origins", "[\"NULL\"]", "origins"},
        {"drop_key", "5", "letters, digits"},
        {"drop_key", "[\"a\"]", "letters, digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " = " + c.value);
        auto in_file = Sources().with_file("[global]\n" + c.key + " = " + c.value + "\n").resolve();
        ASSERT_FALSE(in_file);
        EXPECT_NE(in_file.error().message.find("[global] " + c.key + " (line 2)"),
                  std::string::npos)
            << in_file.error().message;
        EXPECT_NE(in_file.error().message.find(c.message_holds), std::string::npos)
            << in_file.error().message;
        // A variable's name is the prefix followed by the key in capitals, so settings_from
        // becomes OXU_PYREL_SETTINGS_FROM.
        std::string variable = "OXU_PYREL_" + c.key;
        // Only a to z are changed; the underscore stays, and the result does not depend on the
        // locale.
        std::transform(variable.begin(), variable.end(), variable.begin(),
                       [](char ch) { return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch; });
        // The same TOML text goes in unquoted, so the 5 given for drop_key is read as a number
        // here too and is refused.
        auto in_env = Sources().with_env({{variable, c.value}}).resolve();
        ASSERT_FALSE(in_env);
        EXPECT_NE(in_env.error().message.find(variable), std::string::npos)
            << in_env.error().message;
    }
}

// A key that a client would send encoded (blanks, "&", "=", "%", letters beyond ASCII) could
// never match the raw query value; the message says so without repeating the key.
TEST(WebConfig, ADropKeyThatCannotBeSentAsItIsStopsWithoutBeingShown) {
    // Two of these are less obvious: in a query a plus sign is commonly decoded as a blank, and a
    // # begins the fragment, which a client does not send. In the file the key sits inside TOML
    // quotes, so the # does not start a comment there.
    for (const std::string key : {"two words", "a&b", "a=b", "50%", "clé", "a+b", "a#b"}) {
        SCOPED_TRACE(key);
        auto in_file = Sources().with_file("[default]\ndrop_key = \"" + key + "\"\n").resolve();
        ASSERT_FALSE(in_file);
        EXPECT_NE(in_file.error().message.find("drop_key (line 2)"), std::string::npos)
            << in_file.error().message;
        // The reverse of the check before it: the key must not be found. Other settings quote the
        // refused value in their errors, so a shared error path must leave it out for this one.
        EXPECT_EQ(in_file.error().message.find(key), std::string::npos) << in_file.error().message;
        auto in_env = Sources().with_env({{"OXU_PYREL_DROP_KEY", key}}).resolve();
        ASSERT_FALSE(in_env);
        EXPECT_NE(in_env.error().message.find("OXU_PYREL_DROP_KEY"), std::string::npos)
            << in_env.error().message;
        // Environment errors can begin with the variable and its value, as the drop_text test
        // shows; for this variable the value has to be left out.
        EXPECT_EQ(in_env.error().message.find(key), std::string::npos) << in_env.error().message;
    }
}

// Covers the default of 16384, the file over the default and the variable over the file. A limit
// in force is not announced at start-up, so the lines for 300 and for the default must be equal.
TEST(WebConfig, MaxConnectionsIsLayeredAndNotListed) {
    const auto unset = Sources().resolve();
    ASSERT_TRUE(unset) << unset.error().message;
    EXPECT_EQ(unset->max_connections, 16384u);
    const auto from_file = Sources().with_file("[default]\nmax_connections = 300\n").resolve();
    ASSERT_TRUE(from_file) << from_file.error().message;
    EXPECT_EQ(from_file->max_connections, 300u);
    const auto from_env = Sources()
                              .with_file("[default]\nmax_connections = 300\n")
                              .with_env({{"OXU_PYREL_MAX_CONNECTIONS", "20"}})
                              .resolve();
    ASSERT_TRUE(from_env) << from_env.error().message;
    EXPECT_EQ(from_env->max_connections, 20u);
    // With or without it the start-up lines are the same.
    EXPECT_EQ(describe_config(*from_file), describe_config(*unset));

    // Zero is refused along with negative numbers, so at least one connection is required. The
    // last value is 2 to the power of 32, one more than an unsigned 32-bit number can hold, and
    // must be an error and not wrap round to 0.
    for (const std::string value : {"0", "-1", "\"many\"", "4294967296"}) {
        SCOPED_TRACE(value);
        const auto bad = Sources().with_file("[default]\nmax_connections = " + value + "\n");
        ASSERT_FALSE(bad.resolve());
        EXPECT_NE(bad.resolve().error().message.find("max_connections (line 2)"), std::string::npos)
            << bad.resolve().error().message;
    }
}

}  // namespace
}  // namespace oxu::web

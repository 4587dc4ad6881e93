// Which keys and variables the start-up warnings name.
#include <gtest/gtest.h>

#include "web/unknown_settings.h"

namespace oxu::web {
namespace {

TEST(UnknownSettings, NamesKeysOfTheTablesReadAndVariablesThatAreNoSetting) {
    // The line numbers in the warnings count from the first line of this text: [default] is 1,
    // drop-key 3, [production] 4 and allowed_host 6.
    const ConfigFile file{"/home/u/oxu_pyrel.toml",
                          "[default]\nport = 8001\ndrop-key = \"k\"\n"
                          "[production]\nallowed_hosts = []\nallowed_host = []\n"
                          "[global]\nlimits = { forms = 10 }\n"};
    // The file's warnings come first, then those for variables in the order given. OTHER gets none
    // because it lacks the prefix, while the bare prefix OXU_PYREL_ is reported like an unknown
    // name.
    EXPECT_EQ(unknown_setting_warnings(file, {"OXU_PYREL_PORT", "OXU_PYREL_PROFILE",
                                              "OXU_PYREL_DROPKEY", "OTHER", "OXU_PYREL_"}),
              (std::vector<std::string>{
                  "Warning: `drop-key` in /home/u/oxu_pyrel.toml [default] (line 3) is no "
                  "setting; it is ignored.",
                  "Warning: `allowed_host` in /home/u/oxu_pyrel.toml [production] (line 6) is no "
                  "setting; it is ignored.",
                  "Warning: the environment variable OXU_PYREL_DROPKEY is no setting; it is "
                  "ignored.",
                  "Warning: the environment variable OXU_PYREL_ is no setting; it is ignored.",
              }));
    // A file that does not parse gives no warnings here, and neither does a missing file with a
    // known variable.
    EXPECT_TRUE(unknown_setting_warnings(ConfigFile{"x.toml", "[default\nbroken"}, {}).empty());
    EXPECT_TRUE(unknown_setting_warnings(std::nullopt, {"OXU_PYREL_DROP_KEY"}).empty());
}

}  // namespace
}  // namespace oxu::web

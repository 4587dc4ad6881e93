// Settings the program would pass over without a word: a misspelt key in the configuration file
// or a variable that names no setting. The user would believe it set; each gets a warning line
// at start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "web/config.h"

namespace oxu::web {

// One warning per unknown key of the file's tables that the program reads ([default], each
// profile's, [global]), in the file's order, naming the key, the file, the table and the line:
// "Warning: `drop-key` in <path> [default] (line 3) is no setting; it is ignored." Then one per
// variable of `env_names` that begins with kEnvPrefix and names no setting (kProfileVariable
// does): "Warning: the environment variable OXU_PYREL_DROPKEY is no setting; it is ignored."
// A file that does not parse gives none (resolve_config says why).
std::vector<std::string> unknown_setting_warnings(const std::optional<ConfigFile>& file,
                                                  const std::vector<std::string>& env_names);

}  // namespace oxu::web

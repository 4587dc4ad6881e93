// One target: a name, the file its texts go to, and its own options.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oxu::targets {

// The name of the main target, whose location is the settings page's.
inline constexpr std::string_view kMainTarget = "main";

// The longest name a target may have.
inline constexpr std::size_t kTargetNameLimit = 32;

// The longest time after which a text may clear itself.
inline constexpr std::chrono::seconds kLongestClear{86'400};

// How many targets there may be beside the main one, unless the settings say otherwise.
inline constexpr std::size_t kDefaultMaxTargets = 64;

struct Target {
    std::string name;      // lower case; kMainTarget for the main target
    std::string location;  // UTF-8, as the user entered it
    // How long after a drop its text clears itself, unless the drop says otherwise; nothing:
    // never.
    std::optional<std::chrono::seconds> clear_after;
    // The input of OBS that shows the target's texts; nothing: none.
    std::optional<std::string> obs_input;

    bool is_main() const { return name == kMainTarget; }

    friend bool operator==(const Target&, const Target&) = default;
};

// The name that `text` spells: 1 to kTargetNameLimit ASCII letters, digits, "-" and "_", in
// lower case, since names are compared without regard to case. Nothing for any other text.
std::optional<std::string> target_name(std::string_view text);

// The seconds that `text` spells as a clearing time: decimal digits only, 1 to kLongestClear.
// Nothing for any other text (an empty one included).
std::optional<std::chrono::seconds> clear_seconds(std::string_view text);

}  // namespace oxu::targets

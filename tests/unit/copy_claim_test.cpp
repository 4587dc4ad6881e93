// The claim that keeps one copy of the program per address and port: names fit for a kernel
// object and a file, a second take refused while the first is held, and free again after it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/copy_claim.h"
#include "tests/support/files.h"

namespace oxu {
namespace {

TEST(CopyClaim, NamesKeepLettersDigitsDotsDashesAndUnderscoresOnly) {
    const struct {
        const char* key;
        const char* name;
    } cases[] = {
        {"oxu_pyrel.0.0.0.0.8000", "oxu_pyrel.0.0.0.0.8000"},
        {"oxu_pyrel.::1.8000", "oxu_pyrel.__1.8000"},
        {"oxu_pyrel.nas-1.example.80", "oxu_pyrel.nas-1.example.80"},
        {"a/b\\c d:e", "a_b_c_d_e"},
        {"caf\xC3\xA9", "caf__"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(claim_name(c.key), c.name);
    }
}

TEST(CopyClaim, ASecondTakeIsRefusedWhileTheFirstIsHeldAndSucceedsAfterIt) {
    const test::TempFolder folder;
    // Unique per run: under Wine the session's namespace outlives the test.
    const std::string key = "oxu_pyrel_test." + folder.path().filename().string();
    std::optional<CopyClaim> first = CopyClaim::take(key, folder / "claims").value();
    ASSERT_TRUE(first.has_value());
    // Another key is another claim.
    EXPECT_TRUE(CopyClaim::take(key + ".other", folder / "claims").value().has_value());

    EXPECT_FALSE(CopyClaim::take(key, folder / "claims").value().has_value());
    EXPECT_FALSE(CopyClaim::take(key, folder / "claims").value().has_value());

    first.reset();
    EXPECT_TRUE(CopyClaim::take(key, folder / "claims").value().has_value());
}

}  // namespace
}  // namespace oxu

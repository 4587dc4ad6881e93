// The claim that keeps one copy of the program per address and port: names fit for a kernel
// object and a file, a second take refused while the first is held, and free again after it.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <sddl.h>
#endif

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

#ifdef _WIN32
// A copy started elevated makes the mutex with rights that a copy started normally does not have:
// opening it then fails with "access denied", and that copy is running all the same.
TEST(CopyClaim, AClaimThisProcessMayNotOpenIsHeldByAnother) {
    const test::TempFolder folder;
    const std::string key = "oxu_pyrel_test.denied." + folder.path().filename().string();
    const std::string name = "Local\\" + claim_name(key);
    const std::wstring wide(name.begin(), name.end());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(D;;GA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE elevated = CreateMutexW(&attributes, FALSE, wide.c_str());
    LocalFree(descriptor);
    ASSERT_NE(elevated, nullptr);
    // The system refuses another open of it, as it would for a copy started normally.
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    const DWORD open_error = GetLastError();
    if (opened) {
        // Wine grants the open whatever the object's rights: the case cannot be made there.
        CloseHandle(opened);
        CloseHandle(elevated);
        GTEST_SKIP() << "this system does not check a mutex's rights when it is opened";
    }
    ASSERT_EQ(open_error, static_cast<DWORD>(ERROR_ACCESS_DENIED));

    const Result<std::optional<CopyClaim>> claim = CopyClaim::take(key, folder / "claims");
    ASSERT_TRUE(claim) << claim.error().message;
    EXPECT_FALSE(claim->has_value());
    CloseHandle(elevated);
}
#endif

}  // namespace
}  // namespace oxu

// One copy of a program per key for the user: a claim the first process holds for as long as it
// runs, let go by the operating system when that process ends, however it ends (a crash, a kill
// and a clean exit alike), so a stale claim never outlives its holder.
//
// Windows: a named mutex "Local\<name>" in the namespace of the user's session; it is never
// locked, its existence is the claim. A mutex of that name that this process may not open (a copy
// started elevated made it) is a claim held too. Other sessions (another user, or the same user
// signed in twice) have namespaces of their own and do not see it. POSIX: the file
// "<folder>/<name>.lock" held with an exclusive flock. The descriptor is close-on-exec, so a
// program the holder starts (a browser) never keeps the claim alive; the file itself stays on disk
// and means nothing while nobody holds it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace oxu {

// `key` made fit for an object name and a file name: every character other than an ASCII letter,
// a digit, '.', '-' and '_' becomes '_' ("::1" gives "__1"). Keys that differ only there share
// a claim.
std::string claim_name(std::string_view key);

class CopyClaim {
  public:
    // Takes the claim of claim_name(`key`); on POSIX its lock file lives in `folder`, created
    // with its parents when missing (Windows ignores `folder`). Returns the claim, now held by
    // this process, or nothing when another process holds it. Never waits for the holder. Fails
    // with the operating-system error when the mutex or the folder or file cannot be made.
    static Result<std::optional<CopyClaim>> take(std::string_view key,
                                                 const std::filesystem::path& folder);

    CopyClaim(CopyClaim&& other) noexcept;
    CopyClaim& operator=(CopyClaim&& other) noexcept;
    CopyClaim(const CopyClaim&) = delete;
    CopyClaim& operator=(const CopyClaim&) = delete;
    // Lets the claim go.
    ~CopyClaim();

    struct Handle;

  private:
    explicit CopyClaim(std::unique_ptr<Handle> handle) noexcept;
    std::unique_ptr<Handle> handle_;
};

}  // namespace oxu

#include <windows.h>

#include <string>

#include "platform/copy_claim.h"
#include "platform/os_error.h"

namespace oxu {

struct CopyClaim::Handle {
    HANDLE mutex = nullptr;
    ~Handle() {
        if (mutex)
            CloseHandle(mutex);  // the object goes with its last handle
    }
};

CopyClaim::CopyClaim(std::unique_ptr<Handle> handle) noexcept : handle_(std::move(handle)) {}
CopyClaim::CopyClaim(CopyClaim&& other) noexcept = default;
CopyClaim& CopyClaim::operator=(CopyClaim&& other) noexcept = default;
CopyClaim::~CopyClaim() = default;

Result<std::optional<CopyClaim>> CopyClaim::take(std::string_view key,
                                                 const std::filesystem::path&) {
    // claim_name leaves ASCII only, so the name widens character by character.
    const std::string name = "Local\\" + claim_name(key);
    const std::wstring wide(name.begin(), name.end());
    auto handle = std::make_unique<Handle>();
    // Not inheritable (no security attributes): a program this one starts never holds it.
    handle->mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    // The name exists, but its holder's rights keep this process from opening it: a copy started
    // elevated ("Run as administrator") made it. That copy is running all the same.
    if (!handle->mutex && GetLastError() == ERROR_ACCESS_DENIED)
        return std::nullopt;
    if (!handle->mutex)
        return std::unexpected(last_os_error());
    if (GetLastError() == ERROR_ALREADY_EXISTS)
        return std::nullopt;
    return CopyClaim(std::move(handle));
}

}  // namespace oxu

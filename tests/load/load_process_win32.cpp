// The load tests' process set-up and the server child as Windows reports it. Under Wine the
// handle count of another process (GetProcessHandleCount) reads 0, so handles are counted in the
// system's handle table instead, which Wine fills from its server.
// winsock2.h before windows.h, as Asio requires; psapi.h and winternl.h after it.
#include <winsock2.h>

#include <windows.h>

#include <psapi.h>
#include <winternl.h>

#include <vector>

#include "tests/load/load_support.h"

namespace oxu::test {

namespace {

LoadProcess& process_state() {
    static LoadProcess state;
    return state;
}

// SystemExtendedHandleInformation (class 64): the layout is fixed by the system, not by any
// header this compiler ships.
struct HandleEntry {
    void* object;
    ULONG_PTR process_id;
    ULONG_PTR handle;
    ULONG granted_access;
    USHORT creator_back_trace_index;
    USHORT object_type_index;
    ULONG attributes;
    ULONG reserved;
};
struct HandleTable {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};
constexpr auto kExtendedHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(64);
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

std::optional<std::uint64_t> handles_of(DWORD process_id) {
    std::vector<char> buffer(1 << 20);
    ULONG needed = 0;
    NTSTATUS status = 0;
    while ((status = NtQuerySystemInformation(kExtendedHandleInformation, buffer.data(),
                                              static_cast<ULONG>(buffer.size()), &needed)) ==
           kInfoLengthMismatch) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0)
        return std::nullopt;
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    std::uint64_t count = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i)
        count += table->entries[i].process_id == process_id ? 1 : 0;
    return count;
}

}  // namespace

void prepare_load_process() {
    // No descriptor limit to raise and no mount namespaces on Windows.
    LoadProcess& state = process_state();
    state.open_files_limit = UINT64_MAX;
    state.private_mounts_reason = "Windows has no mount namespaces";
}

const LoadProcess& load_process() {
    return process_state();
}

std::optional<ProcessUse> process_use(const Program& program) {
    const DWORD id = static_cast<DWORD>(program.process_id());
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
    if (process == nullptr)
        return std::nullopt;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    const BOOL measured = K32GetProcessMemoryInfo(process, &counters, sizeof counters);
    CloseHandle(process);
    const std::optional<std::uint64_t> handles = handles_of(id);
    if (!measured || !handles)
        return std::nullopt;
    return ProcessUse{counters.WorkingSetSize / 1024, counters.PeakWorkingSetSize / 1024, *handles};
}

}  // namespace oxu::test

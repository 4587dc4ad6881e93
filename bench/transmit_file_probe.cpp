// Does TransmitFile on a completion port cost memory that is never given back? Sends one file
// again and again over loopback TCP, each time on a new connection, and prints the process's
// private bytes as it goes; with no server, no Boost and no program code around it, any growth
// is the system's (or Wine's), not the program's.
//
//   transmit_file_probe.exe FILE ROUNDS transmit|send whole|cut
//
// transmit: the file goes with one TransmitFile per round; send: it is read 16 KiB at a time and
// each piece sent with WSASend (what the program does without TransmitFile). whole: the client
// reads every byte; cut: it reads 4 KiB and closes the connection, so the send ends with an
// error. Prints "round private_kib working_set_kib" every ROUNDS/10 rounds (Wine 8 gives no
// private bytes: 0), then how many sends failed and how many the completion port had not
// reported after five seconds.
#include <winsock2.h>

#include <windows.h>

#include <mswsock.h>
#include <psapi.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "transmit_file_probe: %s failed (%lu, %d)\n", what, GetLastError(),
                 WSAGetLastError());
    std::exit(1);
}

void print_memory(int round) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        die("GetProcessMemoryInfo");
    std::printf("%d %zu %zu\n", round, counters.PrivateUsage / 1024,
                counters.WorkingSetSize / 1024);
    std::fflush(stdout);
}

// The client: connects, reads everything (whole) or 4 KiB (cut), closes.
void client(unsigned short port, bool cut, long long size) {
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        die("client socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        die("connect");
    std::vector<char> buffer(65536);
    long long received = 0;
    const long long wanted = cut ? 4096 : size;
    while (received < wanted) {
        const int n = ::recv(socket, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (n <= 0)
            break;
        received += n;
    }
    ::closesocket(socket);
}

int unfinished = 0;  // operations the port had not reported within five seconds

// How an operation on the completion port ended.
struct Ended {
    bool reported = false;  // within five seconds
    bool ok = false;
};

// Waits for `operation`, the one under way on the port, and frees it once the port has reported
// it; one never reported within five seconds is left allocated (the system may still write to
// it) and counted in `unfinished`.
Ended wait_for(HANDLE port, OVERLAPPED* operation, DWORD& bytes) {
    ULONG_PTR key = 0;
    OVERLAPPED* done = nullptr;
    const bool ok = GetQueuedCompletionStatus(port, &bytes, &key, &done, 5000) != 0;
    if (!ok && done == nullptr) {
        ++unfinished;
        return {false, false};
    }
    delete operation;
    return {true, ok};
}

// Sends `size` bytes of `file` on `socket` with TransmitFile; false when the send failed.
bool send_by_transmit(SOCKET socket, HANDLE file, long long size, HANDLE port) {
    auto* operation = new OVERLAPPED{};
    if (!TransmitFile(socket, file, static_cast<DWORD>(size), 0, operation, nullptr, 0)) {
        const int error = WSAGetLastError();
        if (error != WSA_IO_PENDING && error != ERROR_IO_PENDING) {
            delete operation;
            return false;
        }
    }
    DWORD bytes = 0;
    return wait_for(port, operation, bytes).ok;
}

// Sends `size` bytes of `file` on `socket`, 16 KiB read and sent at a time.
bool send_by_pieces(SOCKET socket, HANDLE file, long long size, HANDLE port) {
    auto piece = std::make_unique<std::array<char, 16384>>();
    long long sent = 0;
    while (sent < size) {
        OVERLAPPED read{};
        read.Offset = static_cast<DWORD>(sent);
        DWORD got = 0;
        if (!ReadFile(file, piece->data(), static_cast<DWORD>(piece->size()), &got, &read) ||
            got == 0)
            die("ReadFile");
        WSABUF buffer{got, piece->data()};
        auto* operation = new OVERLAPPED{};
        if (WSASend(socket, &buffer, 1, nullptr, 0, operation, nullptr) != 0 &&
            WSAGetLastError() != WSA_IO_PENDING) {
            delete operation;
            return false;
        }
        DWORD bytes = 0;
        const Ended ended = wait_for(port, operation, bytes);
        if (!ended.reported)
            (void)piece.release();  // the system may still read from it
        if (!ended.ok || bytes == 0)
            return false;
        sent += bytes;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: transmit_file_probe FILE ROUNDS transmit|send whole|cut\n");
        return 2;
    }
    const int rounds = std::atoi(argv[2]);
    const bool by_transmit = std::strcmp(argv[3], "transmit") == 0;
    const bool cut = std::strcmp(argv[4], "cut") == 0;

    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        die("WSAStartup");
    // Plain reads at an offset for the pieces; TransmitFile takes the same handle.
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        die("CreateFile");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        die("GetFileSizeEx");

    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0)
        die("listen");
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const unsigned short port = ntohs(address.sin_port);

    int failed = 0;
    print_memory(0);
    for (int round = 1; round <= rounds; ++round) {
        std::thread reader(client, port, cut, size.QuadPart);
        SOCKET socket = ::accept(listener, nullptr, nullptr);
        if (socket == INVALID_SOCKET)
            die("accept");
        HANDLE completion = CreateIoCompletionPort(reinterpret_cast<HANDLE>(socket), nullptr, 0, 1);
        if (!completion)
            die("CreateIoCompletionPort");
        const bool ok = by_transmit ? send_by_transmit(socket, file, size.QuadPart, completion)
                                    : send_by_pieces(socket, file, size.QuadPart, completion);
        failed += ok ? 0 : 1;
        ::closesocket(socket);
        CloseHandle(completion);
        reader.join();
        if (round % std::max(1, rounds / 10) == 0)
            print_memory(round);
    }
    std::printf("sends that failed: %d of %d, not reported within 5 s: %d\n", failed, rounds,
                unfinished);
    return 0;
}

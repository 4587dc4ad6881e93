#include "tests/support/network_peer.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/program.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace oxu::test {

namespace {

// What every script runs with: the shell's own search path, whatever the test's environment
// (under Wine it is a Windows one), and no BASH_ENV, which would run the script again in every
// shell it starts.
constexpr std::string_view kShellStart =
    "unset BASH_ENV\nexport PATH=/usr/sbin:/usr/bin:/sbin:/bin\n";
// Lines of the scripts' answers start with this.
constexpr std::string_view kMark = "OXU-PEER: ";

std::filesystem::path shell_path() {
#ifdef _WIN32
    return "Z:\\bin\\bash";  // Wine's drive for the Linux root
#else
    return "/bin/bash";
#endif
}

// The path of `path` as a Linux program sees it; nothing when there is none (Windows without
// Wine).
std::optional<std::string> linux_path(const std::filesystem::path& path) {
#ifdef _WIN32
    using Convert = char*(CDECL*)(const wchar_t*);
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr)
        return std::nullopt;
    char* converted = convert(path.wstring().c_str());
    if (converted == nullptr)
        return std::nullopt;
    std::string text(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return text;
#else
    return path.string();
#endif
}

// Runs `script` in bash and gives everything it printed, or why it could not be run or did not
// end within kHangGuard. Bash finds the script through BASH_ENV, its output goes to a file, and
// its end is a file too: a Linux program that Wine starts gets neither the arguments' quoting
// nor the pipes of a Windows one reliably, and Wine tells neither its end nor its exit status.
std::expected<std::string, std::string> run_shell(const std::string& script) {
    std::error_code error;
    if (!std::filesystem::exists(shell_path(), error))
        return std::unexpected("no Linux shell at " + shell_path().string());
    TempFolder folder;
    const std::optional<std::string> where = linux_path(folder.path());
    if (!where)
        return std::unexpected(std::string("no Linux path for the test's folder (not under Wine)"));
    write_file(folder / "script.sh", std::string(kShellStart) + "trap \": >'" + *where +
                                         "/done'\" EXIT\nexec >'" + *where + "/output' 2>&1\n" +
                                         script + "\nexit 0\n");
    ProgramOptions options;
    options.program = shell_path();
    options.env = {{"BASH_ENV", *where + "/script.sh"}};
    Program shell(options);
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!std::filesystem::exists(folder / "done", error)) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("the shell did not end: " + read_file(folder / "output"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_file(folder / "output");
}

// The text after "OXU-PEER: <key>" on its line of `output`; nothing when there is no such line.
std::optional<std::string> answer(const std::string& output, std::string_view key) {
    const std::string start = std::string(kMark) + std::string(key);
    const std::size_t at = output.find(start);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t from = at + start.size();
    std::string text = output.substr(from, output.find('\n', from) - from);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group <<= 8;
            if (k < n)
                group |= static_cast<unsigned char>(bytes[i + k]);
        }
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

}  // namespace

NetworkPeer::NetworkPeer() {
    std::random_device random;
    const unsigned third = random() % 256;
    const unsigned base = (random() % 64) * 4;
    const std::string prefix = "10.231." + std::to_string(third) + ".";
    host_address_ = prefix + std::to_string(base + 1);
    peer_address_ = prefix + std::to_string(base + 2);
    name_ = "oxu" + std::to_string(third) + "x" + std::to_string(base);
    const std::string host_end = name_ + "h";
    const std::string peer_end = name_ + "p";
    const std::string in_peer = "ip netns exec " + name_ + " ";
    const std::expected<std::string, std::string> output = run_shell(
        "if [ \"$(id -u)\" != 0 ]; then echo 'OXU-PEER: skip: not root'; exit 0; fi\n"
        "if ! command -v ip >/dev/null; then echo 'OXU-PEER: skip: the ip command is missing';"
        " exit 0; fi\n"
        "if ! out=$(ip netns add " +
        name_ +
        " 2>&1); then\n"
        "    echo \"OXU-PEER: skip: ip netns add failed: $out\"; exit 0; fi\n"
        "if out=$( { ip link add " +
        host_end + " type veth peer name " + peer_end + " && ip link set " + peer_end + " netns " +
        name_ + " && ip addr add " + host_address_ + "/30 dev " + host_end + " && ip link set " +
        host_end + " up && " + in_peer + "ip addr add " + peer_address_ + "/30 dev " + peer_end +
        " && " + in_peer + "ip link set " + peer_end + " up && " + in_peer +
        "ip link set lo up; } 2>&1); then\n"
        "    echo 'OXU-PEER: ready'\n"
        "else\n"
        "    ip netns del " +
        name_ + " 2>/dev/null; ip link del " + host_end +
        " 2>/dev/null\n"
        "    echo \"OXU-PEER: skip: the veth pair could not be made: $out\"\n"
        "fi\n");
    if (!output) {
        skip_reason_ = output.error();
    } else if (std::optional<std::string> skip = answer(*output, "skip: ")) {
        skip_reason_ = *skip;
    } else if (!answer(*output, "ready")) {
        skip_reason_ = "the shell gave no answer: " + *output;
    }
    if (!skip_reason_.empty())
        name_.clear();
}

NetworkPeer::~NetworkPeer() {
    if (!name_.empty())
        run_shell("ip netns del " + name_ + " 2>/dev/null\n");
}

std::optional<std::string> NetworkPeer::exchange(std::uint16_t port, std::string_view raw) const {
    if (name_.empty())
        return std::nullopt;
    const std::expected<std::string, std::string> output = run_shell(
        "ip netns exec " + name_ +
        " bash -c '\n"
        "    if ! exec 3<>/dev/tcp/" +
        host_address_ + "/" + std::to_string(port) +
        "; then echo \"OXU-PEER: no connection\"; exit 0; fi\n"
        "    echo " +
        base64(raw) +
        " | base64 -d >&3\n"
        "    echo \"OXU-PEER: response $(timeout 60 od -An -v -tx1 <&3 | tr -d \" \\n\")\"\n"
        "'\n");
    if (!output)
        return std::nullopt;
    std::optional<std::string> hex = answer(*output, "response ");
    if (!hex) {
        // An empty response leaves no text after the key.
        if (output->find(std::string(kMark) + "response") == std::string::npos)
            return std::nullopt;
        hex = "";
    }
    return from_hex(*hex);
}

}  // namespace oxu::test

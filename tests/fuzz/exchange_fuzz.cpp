// Whole requests, as raw bytes, through the server's parser, the program's routes and handlers,
// and the response serialization, without a socket. Whatever the bytes, the exchange ends in
// either no response (the connection closes) or one well-formed response, which refuses a
// Transfer-Encoding the server cannot read and ends the connection after a refused head. A text
// drop leaves its target holding the decoded text, or as it was (drop_check.h).
//
// The handlers read and write real files: the settings database under HOME, the icon file under
// TMPDIR, and whatever location a posted form names. The target therefore runs only inside a
// scratch folder that run.sh makes (HOME holding the marker file, TMPDIR and the working folder
// inside HOME), in a sandbox where nothing else is writable.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/icon_file.h"
#include "assets/icon_image.h"
#include "platform/fatal.h"
#include "platform/paths.h"
#include "store/settings_db.h"
#include "store/settings_history.h"
#include "tests/fuzz/drop_check.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/response_check.h"
#include "web/http/log.h"
#include "web/http/raw_exchange.h"
#include "web/http/router.h"
#include "web/http/server_config.h"
#include "web/routes/route_table.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kScratchMarker = ".oxu_fuzz_scratch";

struct Exchange {
    oxu::web::Router router;
    oxu::web::Limits limits;
    oxu::web::Log log{oxu::web::LogLevel::debug};  // every log line is formed; run.sh drops them
};

Exchange& exchange() {
    static Exchange state;
    return state;
}

bool inside(const fs::path& folder, const fs::path& path) {
    const fs::path relative =
        fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(folder));
    return !relative.empty() && *relative.begin() != "..";
}

// HOME holds the marker, and TMPDIR and the working folder lie within HOME.
bool in_scratch_folder() {
    const char* home = std::getenv("HOME");
    const char* tmp = std::getenv("TMPDIR");
    std::error_code error;
    return home != nullptr && tmp != nullptr &&
           fs::is_regular_file(fs::path(home) / kScratchMarker, error) && inside(home, tmp) &&
           inside(home, fs::current_path());
}

[[noreturn]] void refuse(const std::string& why) {
    std::fprintf(stderr, "fuzz_exchange: %s\n", why.c_str());
    std::exit(2);
}

bool may_be_head(std::string_view input) {
    if (input.find("HEAD") != std::string_view::npos)
        return true;
    // A form POST routed as HEAD by its _method field, in any case.
    std::string lower(input);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower.find("_method=head") != std::string::npos;
}

// The file a text drop would write now: the latest location, as the drop turns it into a path.
// Nothing when it cannot be told, or when something other than a regular file is there (a
// device or a pipe reads back other than written, or never answers).
std::optional<fs::path> drop_target() {
    oxu::Result<oxu::LatestSettings> latest = oxu::read_latest_settings();
    if (!latest)
        return std::nullopt;
    oxu::Result<fs::path> path = oxu::path_from_utf8(latest->settings.location);
    std::error_code error;
    if (!path || (fs::exists(*path, error) && !fs::is_regular_file(*path, error)))
        return std::nullopt;
    return *path;
}

// The content of the regular file at `path`; nothing when there is none.
std::optional<std::string> content_of(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!in_scratch_folder()) {
        refuse(std::string("run me through tests/fuzz/run.sh: HOME must hold ") + kScratchMarker +
               ", with TMPDIR and the working folder inside HOME");
    }
    try {
        oxu::prepare_settings_db();
    } catch (const oxu::ThreadEnd&) {
        refuse("the settings database could not be prepared");
    }
    if (auto written =
            oxu::app::write_icon_file_if_missing(oxu::app::icon_file_path(), oxu::icon_image());
        !written) {
        refuse("the icon file could not be written: " + written.error().message);
    }

    // A small form limit, so that inputs of a few hundred bytes reach the cut and what lies
    // beyond it.
    exchange().limits.forms = 256;
    // Policy settings with entries, so that their checks run; no drop key, so that drops still
    // reach the handler.
    oxu::web::ServerConfig config;
    config.settings_from = {"192.0.2.0/24", "fd00::/8"};
    config.allowed_origins = {"https://dash.example", "null"};
    exchange().router.mount("/", oxu::web::program_routes(config));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = oxu::fuzz::as_text(data, size);
    const std::optional<std::string_view> dropped = oxu::fuzz::dropped_value(input);
    const std::optional<fs::path> target = dropped ? drop_target() : std::nullopt;
    const std::optional<std::string> before = target ? content_of(*target) : std::nullopt;
    const std::optional<std::string> response =
        oxu::web::respond_to_bytes(exchange().router, exchange().limits, input, exchange().log);
    if (!response)
        return 0;
    if (std::string fault = oxu::fuzz::response_fault(*response, may_be_head(input));
        !fault.empty()) {
        oxu::fuzz::fail(fault + "\nresponse: \"" + oxu::fuzz::escaped(*response) + "\"", input);
    }
    if (std::string fault = oxu::fuzz::head_rule_fault(input, *response); !fault.empty()) {
        oxu::fuzz::fail(fault + "\nresponse: \"" + oxu::fuzz::escaped(*response) + "\"", input);
    }
    if (target && drop_target() == target) {
        if (std::string fault =
                oxu::fuzz::drop_rule_fault(*dropped, *response, before, content_of(*target));
            !fault.empty()) {
            oxu::fuzz::fail(fault + "\nresponse: \"" + oxu::fuzz::escaped(*response) + "\"", input);
        }
    }
    return 0;
}

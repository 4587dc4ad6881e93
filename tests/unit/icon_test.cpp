/*
 * Calls serve_icon_file on files in a temporary folder and looks into the Outcome it returns,
 * which holds a Response with a body stream or a Failure. Bodies are collected by drain and
 * compared with the patterned bytes of icon_bytes that were written to the file. The cases are
 * icons from empty to many reads long, a file that grows between the response and the reading of
 * its body, and a missing file.
 */
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "web/http/log.h"
#include "web/routes/icon.h"

namespace oxu::web {
namespace {

using oxu::test::TempFolder;
using oxu::test::write_file;

// Reads a stream to its end in small pieces; the loop is bounded by the bytes it may yield.
std::string drain(BodyStream& stream, std::size_t most) {
    std::string body;
    std::array<char, 1000> buffer{};
    // For 165481 bytes this allows 167 rounds: 166 for the data in full pieces and one to see the
    // end.
    for (std::size_t round = 0; round <= most / buffer.size() + 1; ++round) {
        Result<std::size_t> count = stream.read(buffer);
        EXPECT_TRUE(count.has_value());
        if (!count || *count == 0)
            break;
        body.append(buffer.data(), *count);
    }
    return body;
}

std::string icon_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // i * 7 alone would repeat every 256 bytes. The i / 251 term shifts the pattern as it goes on,
    // which helps to show pieces that were lost or swapped.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST(IconRoute, ServesTheFileStreamedWithItsSize) {
    TempFolder folder;
    const auto icon = folder / "pyrel.ico";
    Log log(LogLevel::critical);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{165481}}) {
        const std::string bytes = icon_bytes(size);
        write_file(icon, bytes);
        Outcome outcome = serve_icon_file(icon, log);
        Response* response = std::get_if<Response>(&outcome);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->status, 200u);
        EXPECT_EQ(response->content_type, "image/x-icon");
        ASSERT_NE(response->stream, nullptr);
        EXPECT_EQ(response->stream->size(), std::optional<std::uint64_t>(size));
        EXPECT_EQ(drain(*response->stream, size), bytes);
    }
}

// The size is announced before the body is sent, so bytes added while sending must not follow.
TEST(IconRoute, NeverSendsMoreThanTheAnnouncedSize) {
    TempFolder folder;
    const auto icon = folder / "pyrel.ico";
    const std::string bytes = icon_bytes(5000);
    write_file(icon, bytes);
    Log log(LogLevel::critical);
    Outcome outcome = serve_icon_file(icon, log);
    Response* response = std::get_if<Response>(&outcome);
    ASSERT_NE(response, nullptr);
    {
        // The inner scope closes the file, so the added bytes are written out before the body is
        // read.
        std::ofstream grow(icon, std::ios::binary | std::ios::app);
        grow << std::string(3000, 'x');
    }
    // 8000 is the grown size, so drain itself would not cut the extra bytes off.
    EXPECT_EQ(drain(*response->stream, 8000), bytes);
}

TEST(IconRoute, MissingFileIsA404WithAWarning) {
    TempFolder folder;
    test::LogCapture captured;
    Outcome outcome = serve_icon_file(folder / "pyrel.ico", captured.log);
    const std::string& logged = captured.text;
    const Failure* failure = std::get_if<Failure>(&outcome);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->status, 404u);
    EXPECT_NE(logged.find("Warning: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("pyrel.ico"), std::string::npos) << logged;
}

}  // namespace
}  // namespace oxu::web

// The icon file from the whole program's point of view on Linux: written once from the
// embedded image, never replaced while it is this user's own, and no reason to stop when
// something else stands there; a link or another user's file is never served; a file that
// cannot be written ends the program with status 101.
#ifndef _WIN32

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/app_support.h"
#include "tests/support/http_client.h"
#include "tests/support/program.h"

namespace oxu::test {
namespace {

namespace fs = std::filesystem;

ProgramOptions loopback_with_home(const fs::path& home, const AddressRecorder& recorder) {
    ProgramOptions options;
    options.env = {{"OXU_PYREL_ADDRESS", "127.0.0.1"}, {"OXU_PYREL_PORT", "0"}};
    recorder.add_to(options.env);
    options.home = home;
    return options;
}

void quit(Program& program) {
    ASSERT_TRUE(program.send_input("quit\n"));
    EXPECT_EQ(program.wait_for_exit(), 0) << program.output();
}

TEST(AppIconFile, TheFirstStartWritesTheImageAndLaterStartsKeepWhatIsThere) {
    const TempFolder home;
    const AddressRecorder recorder;
    const fs::path icon = home / "tmp" / "pyrel.ico";
    {
        Program program(loopback_with_home(home.path(), recorder));
        const auto port = program.wait_for_port();
        ASSERT_TRUE(port) << program.output();
        ASSERT_TRUE(program.wait_for_line("Waiting on message!")) << program.output();
        const std::string written = read_file(icon);
        // An icon directory with nine images.
        EXPECT_EQ(written.substr(0, 6), std::string("\0\0\1\0\11\0", 6));
        const auto served = round_trip(*port, http_request("GET", "/favicon.ico"));
        ASSERT_TRUE(served);
        EXPECT_EQ(served->status, 200);
        EXPECT_EQ(served->body, written) << "the route serves the file the tray wrote";
        quit(program);
    }
    fs::resize_file(icon, 10);  // as a start cut short would leave it
    const std::string damaged = read_file(icon);
    {
        Program program(loopback_with_home(home.path(), recorder));
        ASSERT_TRUE(program.wait_for_line("Waiting on message!")) << program.output();
        EXPECT_EQ(read_file(icon), damaged);
        quit(program);
    }
}

TEST(AppIconFile, AFolderAtTheIconPathLeavesTheMenuWorking) {
    const TempFolder home;
    const AddressRecorder recorder;
    fs::create_directories(home / "tmp" / "pyrel.ico");
    Program program(loopback_with_home(home.path(), recorder));
    ASSERT_TRUE(program.wait_for_line("Waiting on message!")) << program.output();
    ASSERT_TRUE(program.send_input("home\n"));
    EXPECT_EQ(recorder.wait_for(1).size(), 1u) << program.output();
    quit(program);
    EXPECT_TRUE(fs::is_directory(home / "tmp" / "pyrel.ico"));
}

TEST(AppIconFile, AnIconFileThatCannotBeWrittenEndsTheProgramWithStatus101) {
    const TempFolder home;
    const AddressRecorder recorder;
    ProgramOptions options = loopback_with_home(home.path(), recorder);
    options.env.emplace_back("TMPDIR", (home / "no such folder").string());
    Program program(options);
    EXPECT_EQ(program.wait_for_exit(), 101) << program.output();
    const std::string output = program.output();
    EXPECT_NE(output.find("(os error 2)"), std::string::npos) << output;
    EXPECT_EQ(output.find("Waiting on message!"), std::string::npos) << output;
}

// Another local user got to the icon's place first. Where the folder lets the program replace
// the entry, the route serves the embedded image; where it does not, the route answers as for
// a missing file and the program carries on. Never is the planted entry's content served.
TEST(AppIconFile, APlantedLinkOrForeignFileIsNeverServed) {
    const struct {
        const char* name;
        bool foreign_file;    // else a link to a file elsewhere
        bool folder_refuses;  // the folder does not let the program replace it
    } cases[] = {
        {"a link, replaced", false, false},
        {"another user's file, replaced", true, false},
        {"a link the folder keeps", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder home;
        const AddressRecorder recorder;
        const fs::path icon = home / "tmp" / "pyrel.ico";
        const fs::path secret = home / "secret.txt";
        fs::create_directories(icon.parent_path());
        write_file(secret, "not for the network");
        if (c.foreign_file) {
            write_file(icon, "someone else's picture");
            if (::chown(icon.c_str(), 65534, 65534) != 0) {
                std::printf("skipped: %s needs root\n", c.name);
                continue;
            }
        } else {
            fs::create_symlink(secret, icon);
        }
        bool immutable = false;
        if (c.folder_refuses) {
            fs::permissions(icon.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
            immutable = set_immutable(icon.parent_path(), true);
            if (!immutable && ::geteuid() == 0) {
                fs::permissions(icon.parent_path(), fs::perms::owner_all);
                std::printf("skipped: %s needs an immutable flag as root\n", c.name);
                continue;
            }
        }
        Program program(loopback_with_home(home.path(), recorder));
        const auto port = program.wait_for_port();
        ASSERT_TRUE(port) << program.output();
        ASSERT_TRUE(program.wait_for_line("Waiting on message!")) << program.output();
        const auto served = round_trip(*port, http_request("GET", "/favicon.ico"));
        if (immutable)
            set_immutable(icon.parent_path(), false);
        fs::permissions(icon.parent_path(), fs::perms::owner_all);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->body.find("not for the network"), std::string::npos);
        EXPECT_EQ(served->body.find("someone else"), std::string::npos);
        if (c.folder_refuses) {
            EXPECT_EQ(served->status, 404);
            EXPECT_TRUE(fs::is_symlink(icon));
        } else {
            EXPECT_EQ(served->status, 200);
            EXPECT_EQ(served->body.substr(0, 6), std::string("\0\0\1\0\11\0", 6));
            EXPECT_FALSE(fs::is_symlink(icon));
        }
        EXPECT_EQ(read_file(secret), "not for the network");
        quit(program);
    }
}

}  // namespace
}  // namespace oxu::test

#endif  // _WIN32

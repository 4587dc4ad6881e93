// A misspelt setting is not passed over in silence: the program starts and says which key or
// variable it ignores, and where it found it.
#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/program.h"

namespace oxu::test {
namespace {

TEST(UnknownSettings, EachGetsOneWarningLineAtStart) {
    TempFolder folder;
    write_file(folder / "oxu_pyrel.toml",
               "[default]\nlog = \"normal\"\ndrop-key = \"k\"\n[global]\nplace = 1\n");
    ProgramOptions options = loopback_options({{"OXU_PYREL_DROPKEY", "k"}});
    options.working_folder = folder.path();
    Program program(options);
    ASSERT_TRUE(program.wait_for_line("Serving at")) << program.output();
    const std::optional<std::string> file_key = program.wait_for_line("`drop-key`");
    ASSERT_TRUE(file_key) << program.output();
    EXPECT_NE(file_key->find("`drop-key` in "), std::string::npos) << *file_key;
    EXPECT_NE(file_key->find("oxu_pyrel.toml [default] (line 3) is no setting; it is ignored."),
              std::string::npos)
        << *file_key;
    EXPECT_NE(program.output().find("`place` in "), std::string::npos) << program.output();
    EXPECT_NE(program.output().find("Warning: the environment variable OXU_PYREL_DROPKEY is no "
                                    "setting; it is ignored."),
              std::string::npos)
        << program.output();
    EXPECT_EQ(program.output().find("`log`"), std::string::npos) << program.output();
}

}  // namespace
}  // namespace oxu::test

// Which file names Windows would run as a program, judged on the name alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/runnable_file.h"

namespace oxu {
namespace {

TEST(RunnableFile, NamesThatWindowsRunsAreFoundHoweverTheyAreWritten) {
    struct Case {
        std::string location;
        std::optional<std::string_view> extension;
    };
    const std::vector<Case> cases = {
        {"C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start "
         "Menu\\Programs\\Startup\\x.bat",
         ".bat"},
        {"C:\\x.BAT", ".bat"},
        {"C:\\x.Cmd", ".cmd"},
        {"C:\\x.bat.", ".bat"},  // Windows drops the dots and spaces at a name's end
        {"C:\\x.bat . . ", ".bat"},
        {"C:\\x.exe::$DATA", ".exe"},  // the file's own content
        {"C:\\x.vbs:hidden", ".vbs"},  // a stream of x.vbs creates x.vbs
        {"C:x.ps1", ".ps1"},           // drive-relative
        {"\\\\server\\share\\x.lnk", ".lnk"},
        {"/home/me/x.desktop.url", ".url"},
        {"D:/a/b.c/x.settingcontent-ms", ".settingcontent-ms"},
        {"x.jar", ".jar"},
        {".bat", ".bat"},
        {"C:\\now playing.txt", std::nullopt},
        {"C:\\x.bat.txt", std::nullopt},
        {"C:\\x.txt:run.bat", std::nullopt},  // a stream of the text file, which nothing runs
        {"C:\\batch", std::nullopt},
        {"C:\\x.bat\\y.txt", std::nullopt},  // a folder's name is no file's
        {"C:\\scripts.bat\\", std::nullopt},
        {"C:\\x.batch", std::nullopt},
        {"C:\\x.", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(runnable_extension(c.location), c.extension);
    }
    // Each extension that Windows runs, opens as a shortcut or installs, in upper case behind a
    // folder with a dot in its name.
    for (const std::string_view extension :
         {".bat", ".cmd", ".com", ".exe", ".scr", ".pif", ".ps1", ".psm1",
          ".vbs", ".vbe", ".js",  ".jse", ".wsf", ".wsh", ".hta", ".msi",
          ".msc", ".lnk", ".url", ".scf", ".reg", ".cpl", ".jar"}) {
        std::string upper(extension);
        for (char& c : upper)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        EXPECT_EQ(runnable_extension("C:\\v1.2\\NAME" + upper), extension);
    }
}

}  // namespace
}  // namespace oxu

/*
 * Prepares the database row and files that the benchmarks work on, ending the process at the first
 * step that fails. The database comes before the row, and the temporary folder before the icon
 * file.
 */
#include "bench/fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "assets/icon_image.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/settings_db.h"
#include "store/settings_history.h"

namespace oxu::bench {

namespace {

[[noreturn]] void give_up(const std::string& what) {
    std::fprintf(stderr, "floor: %s\n", what.c_str());
    std::exit(2);
}

}  // namespace

void prepare_files() {
    prepare_settings_db();
    const Result<std::filesystem::path> home = profile_folder();
    if (!home)
        give_up(home.error().message);
    const std::string target = (*home / "target.txt").string();
    // The benchmarks read this location back as the newest row, so it must name the file written
    // below.
    if (!insert_settings_row("127.0.0.1", Settings{target}))
        give_up("cannot store the target location");

    // Truncating lets a repeated run start from the same six bytes.
    Result<File> made = open_file(target, OpenMode::write_truncate);
    if (!made || !made->write_all(kDropData))
        give_up("cannot write " + target);

    if (!create_folders(temp_folder()))
        give_up("cannot make the temporary folder");
    const std::span<const unsigned char> image = icon_image();
    // The icon benchmark opens this same name, so the two must change together.
    Result<File> icon_file = open_file(temp_folder() / "pyrel.ico", OpenMode::write_truncate);
    if (!icon_file ||
        !icon_file->write_all({reinterpret_cast<const char*>(image.data()), image.size()}))
        give_up("cannot write the icon file");
}

}  // namespace oxu::bench

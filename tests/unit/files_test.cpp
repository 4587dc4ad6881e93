// Files opened for one operation: modes, whole writes and reads, refusals and their messages.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

#include <cwctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/os_error.h"
#include "tests/support/files.h"

namespace oxu {
namespace {

using test::TempFolder;

std::string read_whole(const std::filesystem::path& path) {
    Result<File> file = open_file(path, OpenMode::read);
    if (!file)
        return "error: " + file.error().message;
    Result<std::string> content = file->read_all();
    return content ? *content : "error: " + content.error().message;
}

Status write_whole(const std::filesystem::path& path, std::string_view bytes, OpenMode mode) {
    Result<File> file = open_file(path, mode);
    if (!file)
        return std::unexpected(file.error());
    return file->write_all(bytes);
}

// The system's code for "no such file": the same number on both platforms.
constexpr int kFileNotFound = 2;

TEST(PlatformFiles, PathWithNulIsRefusedBeforeTheSystemIsAsked) {
    TempFolder folder;
    std::filesystem::path with_nul = folder.path();
    with_nul += std::filesystem::path(std::string("/a\0b.txt", 8));
    for (OpenMode mode : {OpenMode::read, OpenMode::write_truncate, OpenMode::write_keep}) {
        const Result<File> file = open_file(with_nul, mode);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().message, "path contains NUL byte(s)");
    }
    EXPECT_FALSE(path_exists(with_nul));
    // Nothing was created under the part before the NUL either.
    EXPECT_FALSE(path_exists(folder / "a"));
}

TEST(PlatformFiles, WritesAndReadsWholeContent) {
    TempFolder folder;
    const std::filesystem::path path = folder / "target.txt";
    std::string big(200'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);

    ASSERT_TRUE(write_whole(path, big, OpenMode::write_truncate));
    EXPECT_EQ(read_whole(path), big);

    // Truncation drops the longer old content; keeping overwrites only the start.
    ASSERT_TRUE(write_whole(path, "ABC\n", OpenMode::write_truncate));
    EXPECT_EQ(read_whole(path), "ABC\n");
    ASSERT_TRUE(write_whole(path, "x", OpenMode::write_keep));
    EXPECT_EQ(read_whole(path), "xBC\n");
    ASSERT_TRUE(write_whole(folder / "new.txt", "kept", OpenMode::write_keep));
    EXPECT_EQ(read_whole(folder / "new.txt"), "kept");
    ASSERT_TRUE(write_whole(path, "", OpenMode::write_truncate));
    EXPECT_EQ(read_whole(path), "");

    Result<File> file = open_file(path, OpenMode::write_truncate);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("12345"));
    EXPECT_EQ(file->size(), 5u);
}

TEST(PlatformFiles, FailuresCarryTheSystemMessage) {
    TempFolder folder;
    const Result<File> missing = open_file(folder / "missing.txt", OpenMode::read);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, os_error(kFileNotFound).message);

    // A folder opens for neither reading nor writing, on every platform.
    const Result<File> read_folder = open_file(folder.path(), OpenMode::read);
    ASSERT_FALSE(read_folder);
#ifdef _WIN32
    EXPECT_EQ(read_folder.error().message, os_error(5).message);  // access denied
#else
    EXPECT_EQ(read_folder.error().message,
              os_error(static_cast<int>(std::errc::is_a_directory)).message);
#endif
    EXPECT_FALSE(open_file(folder.path(), OpenMode::write_truncate));

    // Writing under a missing folder creates nothing.
    EXPECT_FALSE(write_whole(folder / "no" / "such.txt", "x", OpenMode::write_keep));
    EXPECT_FALSE(path_exists(folder / "no"));

    Result<File> file = open_file(folder / "closed.txt", OpenMode::write_truncate);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->close());
    EXPECT_TRUE(file->close()) << "closing a closed file is no error";
    EXPECT_FALSE(file->write_all("x"));
    EXPECT_FALSE(file->final_path());
    EXPECT_FALSE(file->size());
}

TEST(PlatformFiles, OsErrorTextIsOneLineWithTheCode) {
    for (int code : {kFileNotFound, 5, 13}) {
        const std::string message = os_error(code).message;
        const std::string suffix = " (os error " + std::to_string(code) + ")";
        ASSERT_GT(message.size(), suffix.size());
        EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    }
}

TEST(PlatformFiles, FinalPathIsAbsoluteAndNamesTheSameFile) {
    TempFolder folder;
    ASSERT_TRUE(write_whole(folder / "a.txt", "content", OpenMode::write_truncate));
    // Reached through a detour, the final path is still the plain resolved name.
    std::filesystem::create_directory(folder / "sub");
    Result<File> file = open_file(folder / "sub" / ".." / "a.txt", OpenMode::read);
    ASSERT_TRUE(file);
    const Result<std::filesystem::path> final_path = file->final_path();
    ASSERT_TRUE(final_path) << final_path.error().message;
#ifdef _WIN32
    // The extended-length form "\\?\C:\...", absolute although this standard library's
    // is_absolute does not say so for it.
    const std::wstring& name = final_path->native();
    ASSERT_GE(name.size(), 7u) << final_path->string();
    EXPECT_EQ(name.substr(0, 4), L"\\\\?\\") << final_path->string();
    EXPECT_TRUE(std::iswalpha(name[4]) && name.substr(5, 2) == L":\\") << final_path->string();
#else
    EXPECT_TRUE(final_path->is_absolute()) << final_path->string();
#endif
    EXPECT_EQ(final_path->filename(), "a.txt");
    EXPECT_EQ(final_path->string().find(".."), std::string::npos) << final_path->string();
    EXPECT_EQ(read_whole(*final_path), "content");
}

TEST(PlatformFiles, OpenFilesDoNotLockOthersOut) {
    TempFolder folder;
    const std::filesystem::path path = folder / "shared.txt";
    Result<File> writer = open_file(path, OpenMode::write_truncate);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write_all("one"));
    Result<File> reader = open_file(path, OpenMode::read);
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_EQ(reader->read_all(), "one");
    Result<File> second_writer = open_file(path, OpenMode::write_keep);
    ASSERT_TRUE(second_writer) << second_writer.error().message;
    // Deleting the file while it is open is allowed too.
    std::error_code removed;
    EXPECT_TRUE(std::filesystem::remove(path, removed)) << removed.message();
}

TEST(PlatformFiles, OnlyDiskFilesAreRegular) {
    TempFolder folder;
    ASSERT_TRUE(write_whole(folder / "f", "text", OpenMode::write_truncate));
    Result<File> file = open_file(folder / "f", OpenMode::read);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->is_regular());
    file->close();
    EXPECT_FALSE(file->is_regular());

#ifdef _WIN32
    const char* devices[] = {"\\\\.\\NUL"};
#else
    const char* devices[] = {"/dev/zero", "/dev/null"};
#endif
    for (const char* device : devices) {
        Result<File> opened = open_file(device, OpenMode::read);
        ASSERT_TRUE(opened) << device << ": " << opened.error().message;
        EXPECT_FALSE(opened->is_regular()) << device;
    }
}

#ifndef _WIN32
// Opening a pipe must not wait for a program at its other end, which may never come.
TEST(PlatformFiles, PipesOpenWithoutWaitingForTheOtherEnd) {
    TempFolder folder;
    const std::filesystem::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    // Nobody reads: writing fails at once instead of waiting.
    const Result<File> no_reader = open_file(pipe, OpenMode::write_truncate);
    ASSERT_FALSE(no_reader);
    EXPECT_EQ(no_reader.error().message,
              os_error(static_cast<int>(std::errc::no_such_device_or_address)).message);

    // Nobody writes: reading opens at once, and the pipe is no regular file.
    Result<File> reader = open_file(pipe, OpenMode::read);
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_FALSE(reader->is_regular());

    // With a reader, a writer gets through, and both ends block again as usual.
    Result<File> writer = open_file(pipe, OpenMode::write_truncate);
    ASSERT_TRUE(writer) << writer.error().message;
    ASSERT_TRUE(writer->write_all("through\n"));
    ASSERT_TRUE(writer->close());
    const Result<std::string> got = reader->read_all();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, "through\n");
}
#endif

TEST(PlatformFiles, PathExistsForFilesAndFolders) {
    TempFolder folder;
    ASSERT_TRUE(write_whole(folder / "f", "", OpenMode::write_truncate));
    EXPECT_TRUE(path_exists(folder / "f"));
    EXPECT_TRUE(path_exists(folder.path()));
    EXPECT_FALSE(path_exists(folder / "missing"));
    EXPECT_FALSE(path_exists(folder / "f" / "below-a-file"));
}

}  // namespace
}  // namespace oxu

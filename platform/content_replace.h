// Replacing a file's whole content so that a reader of the file sees the old bytes or the new
// ones, never an empty or half-written file: the new bytes go to a temporary file in the same
// folder, which then takes the file's place in one step (POSIX: rename, the new file given the
// old one's owner, group and mode; Windows: MoveFileExW replacing the old file, the new file
// given its hidden, system and archive attributes and its creation time; an ACL of the file's
// own is not kept). Where that would change what the file is to its users, the bytes are
// written in place instead, and the caller is told why: over the old bytes, the part past their
// end first, and the file is cut to the new length last, so that it is never cut before the new
// bytes are in.
//
// Not synchronised: two calls for one file at the same time may each put their bytes in place,
// in either order. Callers that need the last call to win serialise the calls themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/error.h"
#include "platform/file_stamp.h"
#include "platform/files.h"

namespace oxu {

// How the content of a file is replaced.
enum class ReplaceMode {
    whole,     // a new file takes the old one's place in one step, with the fallbacks below
    in_place,  // the file is opened (created when missing), cut to zero length, and written:
               // a reader can see it empty or partly written for a moment
};

// Why a replace in ReplaceMode::whole wrote in place after all.
enum class InPlaceReason {
    link,                 // the name is a symbolic link or a junction: written through it
    hard_links,           // the file has more than one hard link, which must all keep it
    not_a_file,           // a device or a pipe, not an ordinary file on a disk
    folder_not_writable,  // no file can be created in the folder
    owner_not_kept,       // (POSIX) a new file cannot get the file's owner, group and mode bits
    held_open,            // (Windows) the system refused to replace the file, a few quick tries
                          // in a row (tens of milliseconds in all): another program holds it
                          // open without sharing delete access
};

// A short English phrase for `reason`, for logs: "it is a symbolic link or junction", ...
std::string_view describe(InPlaceReason reason);

// What happens to the file that a new one replaces. Once nothing names it, the system frees its
// space when it is closed, which on some file systems (ext4 with online discard) takes as long as
// the rest of the replace.
enum class ReplacedFile {
    close,      // closed before the new file takes its place: freed within the replace
    hand_back,  // POSIX: kept open and handed back in Replacement::replaced, so that a caller
                // who answers somebody can let it go after answering. Costs the file system a
                // little more in all (an open file that loses its name is listed until closed).
};

// What a successful replace did: nothing when a new file took the old one's place (or the file
// was created), otherwise why the bytes were written in place.
struct Replacement {
    std::optional<InPlaceReason> in_place{};
    // With ReplacedFile::hand_back, on POSIX, when a new file took an existing one's place: that
    // file, still open.
    std::optional<File> replaced{};
    // The file written, read from its handle right after the bytes went in: nothing when it is
    // not an ordinary file on a disk.
    std::optional<FileStamp> written{};
};

// The name prefix and suffix of the temporary files: ".oxu_pyrel-<process id>-<number>.tmp"
// in the file's folder, a new name for every call.
inline constexpr std::string_view kTemporaryPrefix = ".oxu_pyrel-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// Replaces the content of the file at `path` with `bytes` in `mode`, creating the file when it
// is missing (its folder must exist). Makes no flush or synchronisation call.
//
// With ReplaceMode::in_place it returns {std::nullopt}. With ReplaceMode::whole it first
// removes, at most once a minute for each folder, temporary files of this kind in the folder
// that are older than a minute (left there by a process that was killed); a process that is
// killed while replacing leaves at most one such file.
//
// Fails with the operating-system error, or "path contains NUL byte(s)", or "failed to write
// whole buffer": when the file exists but cannot be opened for writing (read-only, a folder, a
// pipe nobody reads, held by another program without write sharing), when the folder is
// missing, and when any step fails (a full disk, a quota). In mode `whole` the file then keeps
// its old content (written in place, it keeps it when the new bytes find no room; a read or
// write error of the disk itself part way may leave the new bytes' start over the old ones) and
// no temporary file is left. Nothing is created when the folder is missing.
// In mode `in_place` a write that fails leaves the file cut, holding what was written of it.
Result<Replacement> replace_content(const std::filesystem::path& path, std::string_view bytes,
                                    ReplaceMode mode, ReplacedFile replaced = ReplacedFile::close);

}  // namespace oxu

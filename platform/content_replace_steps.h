// The steps of replace_content that differ between the systems, each reporting what it found;
// content_replace.cpp alone decides from these facts whether to write in place. Internal to
// platform/.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "platform/error.h"
#include "platform/files.h"

namespace oxu::replace_steps {

// What the file at a path is, seen before it is replaced.
struct TargetFacts {
    bool exists = false;      // false: nothing by that name (the folder may be missing too)
    bool link = false;        // the name itself is a symbolic link or a junction
    bool regular = true;      // an ordinary file on a disk, not a device or a pipe
    std::uint64_t links = 1;  // hard links to the file
    // POSIX: the owner, group and mode bits to give the new file. Windows: its attributes.
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;
    std::uint32_t attributes = 0;
    std::uint64_t created = 0;  // Windows: its creation time, as a FILETIME's 64 bits
    // Windows: it could be opened for deleting too, so nothing held it without delete sharing.
    bool deletable = false;
    // POSIX: the file itself, still open from the look. While it is open, putting the new file
    // in its place does not free its space (which some file systems do slowly): that waits
    // until this is let go.
    std::optional<File> held;
};

// Looks at `path` by opening it for writing without creating or cutting it (links are not
// followed, so that a link is seen as one; on Windows for deleting too, where it can be). Fails
// with the error today's open for writing would give when the file exists but cannot be written: no
// access, a folder, a pipe nobody reads, a file held without write sharing. A missing file (or
// folder) is no failure.
Result<TargetFacts> look_at(const std::filesystem::path& path);

// Why a step could not be taken, when it has a fallback.
enum class Refusal {
    none,              // a failure without a fallback: the replace fails with `error`
    name_taken,        // something already has the temporary file's name: try another
    no_create_rights,  // the folder does not let a file be created
    owner_not_kept,    // the new file cannot get the target's owner, group or mode
    held_open,         // the system keeps refusing to replace the target
};

struct StepFailure {
    Refusal refusal;
    Error error;
};

template <class T>
using Step = std::expected<T, StepFailure>;

// Creates the new, empty file `temporary` (failing when the name is taken) and gives it what
// the target has: POSIX its owner, group and mode bits; Windows its hidden, system, archive
// and not-indexed attributes and its creation time. When the target does not exist the file is
// made as a newly created target would be. A refused step removes the file again.
Step<File> create_temporary(const std::filesystem::path& temporary, const TargetFacts& target);

// Puts `temporary` in place of `target` in one step. The temporary file is left where it was
// when this fails.
Step<void> put_in_place(const std::filesystem::path& temporary, const std::filesystem::path& target,
                        const TargetFacts& facts);

// Removes the file at `path`; quietly does nothing when that fails.
void remove_quietly(const std::filesystem::path& path);

// This process's id, for temporary file names.
std::uint32_t process_id();

}  // namespace oxu::replace_steps

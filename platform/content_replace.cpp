// Replacing a file's content: the one place that decides between a new file put in place and
// a write in place, from what the steps of content_replace_steps.h found.
#include "platform/content_replace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/content_replace_steps.h"
#include "platform/files.h"

namespace oxu {
namespace {

using replace_steps::Refusal;

// A temporary file older than this was left by a process that ended while replacing: a replace
// in progress keeps its file for milliseconds.
constexpr auto kLeftoverAge = std::chrono::minutes(1);

// Tries of new temporary names when one is taken (by a file left under a reused process id).
constexpr int kNameTries = 8;

// Ends a write of `file`: the written file's stamp when `written` succeeded and so did the close.
// Some file systems (network shares, full disks with delayed allocation) report a failed write
// only when the file is closed.
Result<std::optional<FileStamp>> close_written(File& file, Status written) {
    const std::optional<FileStamp> stamp = written ? written_stamp(file) : std::nullopt;
    Status closed = file.close();
    if (!written)
        return std::unexpected(std::move(written.error()));
    if (!closed)
        return std::unexpected(std::move(closed.error()));
    return stamp;
}

Result<std::optional<FileStamp>> write_in_place(const std::filesystem::path& path,
                                                std::string_view bytes) {
    Result<File> file = open_file(path, OpenMode::write_truncate);
    if (!file)
        return std::unexpected(std::move(file.error()));
    Status written = file->write_all(bytes);
    return close_written(*file, std::move(written));
}

// The fallbacks' write in place: the file is never cut before the new bytes are in, so that a
// write that cannot complete (a full disk, a quota) leaves the old bytes whole. What the new
// bytes need past the old end is written first, which takes the space they need, and cut off
// again when that fails; only then do the rest go over the old bytes (which takes no more
// space), and the file is cut to the new length. A reader may see the old bytes with the new
// end for that moment, as it may see a write in place half done. A device or a pipe has no
// content to keep: it is written as it comes.
Result<std::optional<FileStamp>> write_over(const std::filesystem::path& path,
                                            std::string_view bytes) {
    Result<File> file = open_file(path, OpenMode::write_keep);
    if (!file)
        return std::unexpected(std::move(file.error()));
    Status written;
    if (!file->is_regular()) {
        written = file->write_all(bytes);
    } else if (const std::optional<std::uint64_t> size = file->size(); !size) {
        written = fail("the size of the file cannot be read");
    } else {
        const std::size_t kept =
            static_cast<std::size_t>(std::min<std::uint64_t>(*size, bytes.size()));
        if (bytes.size() > kept) {
            written = file->write_all_at(kept, bytes.substr(kept));
            if (!written)
                file->set_length(*size);
        }
        if (written)
            written = file->write_all_at(0, bytes.substr(0, kept));
        if (written && *size > bytes.size())
            written = file->set_length(bytes.size());
    }
    return close_written(*file, std::move(written));
}

std::filesystem::path temporary_name(const std::filesystem::path& folder) {
    static std::atomic<std::uint64_t> counter{0};
    const std::string name = std::string(kTemporaryPrefix) +
                             std::to_string(replace_steps::process_id()) + "-" +
                             std::to_string(++counter) + std::string(kTemporarySuffix);
    return folder / name;
}

bool is_temporary_name(const std::filesystem::path& name) {
    static const std::filesystem::path::string_type prefix =
        std::filesystem::path(kTemporaryPrefix).native();
    static const std::filesystem::path::string_type suffix =
        std::filesystem::path(kTemporarySuffix).native();
    const auto& text = name.native();
    return text.size() > prefix.size() + suffix.size() && text.starts_with(prefix) &&
           text.ends_with(suffix);
}

// True at most once per kLeftoverAge for each folder, so that a drop lists its folder rarely.
bool time_to_sweep(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::chrono::steady_clock::time_point> swept;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard hold(mutex);
    if (const auto found = swept.find(folder);
        found != swept.end() && now - found->second < kLeftoverAge) {
        return false;
    }
    // Folders not swept for a while are forgotten, so the map stays as small as the set of
    // folders written in the last minute.
    std::erase_if(swept, [&](const auto& entry) { return now - entry.second >= kLeftoverAge; });
    swept[folder] = now;
    return true;
}

void remove_leftovers(const std::filesystem::path& folder) {
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
    if (!time_to_sweep(where))
        return;
    const auto cutoff = std::filesystem::file_time_type::clock::now() - kLeftoverAge;
    std::error_code ec;
    for (std::filesystem::directory_iterator entry(where, ec), end; !ec && entry != end;
         entry.increment(ec)) {
        if (!is_temporary_name(entry->path().filename()))
            continue;
        std::error_code ignored;
        if (entry->symlink_status(ignored).type() != std::filesystem::file_type::regular)
            continue;
        const auto written = entry->last_write_time(ignored);
        if (!ignored && written < cutoff)
            replace_steps::remove_quietly(entry->path());
    }
}

bool has_nul(const std::filesystem::path& path) {
    return path.native().find(std::filesystem::path::value_type{}) !=
           std::filesystem::path::string_type::npos;
}

}  // namespace

std::string_view describe(InPlaceReason reason) {
    switch (reason) {
        case InPlaceReason::link:
            return "it is a symbolic link or junction";
        case InPlaceReason::hard_links:
            return "it has more than one hard link";
        case InPlaceReason::not_a_file:
            return "it is a device or a pipe";
        case InPlaceReason::folder_not_writable:
            return "no file can be created in its folder";
        case InPlaceReason::owner_not_kept:
            return "a new file cannot keep its owner, group and mode";
        case InPlaceReason::held_open:
            return "another program holds it open without sharing delete access";
    }
    return "unknown reason";
}

Result<Replacement> replace_content(const std::filesystem::path& path, std::string_view bytes,
                                    ReplaceMode mode, ReplacedFile replaced) {
    if (has_nul(path))
        return fail("path contains NUL byte(s)");
    const auto in_place = [&](std::optional<InPlaceReason> reason) -> Result<Replacement> {
        Result<std::optional<FileStamp>> written =
            reason ? write_over(path, bytes) : write_in_place(path, bytes);
        if (!written)
            return std::unexpected(std::move(written.error()));
        return Replacement{.in_place = reason, .written = *written};
    };
    // No file name (an empty location, a path ending in a separator): the open fails as it
    // always did.
    if (mode == ReplaceMode::in_place || !path.has_filename())
        return in_place(std::nullopt);

    Result<replace_steps::TargetFacts> facts = replace_steps::look_at(path);
    if (!facts)
        return std::unexpected(facts.error());
    // A new file in place of a link would cut the link; in place of a file with other names it
    // would part it from them; in place of a device or a pipe it would stop being one.
    if (facts->link)
        return in_place(InPlaceReason::link);
    if (facts->exists && !facts->regular)
        return in_place(InPlaceReason::not_a_file);
    if (facts->exists && facts->links > 1)
        return in_place(InPlaceReason::hard_links);
    if (replaced == ReplacedFile::close)
        facts->held.reset();

    const std::filesystem::path folder = path.parent_path();
    remove_leftovers(folder);
    std::filesystem::path temporary = temporary_name(folder);
    replace_steps::Step<File> created = replace_steps::create_temporary(temporary, *facts);
    for (int tries = 1;
         !created && created.error().refusal == Refusal::name_taken && tries < kNameTries;
         ++tries) {
        temporary = temporary_name(folder);
        created = replace_steps::create_temporary(temporary, *facts);
    }
    if (!created) {
        switch (created.error().refusal) {
            case Refusal::no_create_rights:
                return in_place(InPlaceReason::folder_not_writable);
            case Refusal::owner_not_kept:
                return in_place(InPlaceReason::owner_not_kept);
            default:
                return std::unexpected(std::move(created.error().error));
        }
    }

    Status written = created->write_all(bytes);
    const std::optional<FileStamp> stamp = written ? written_stamp(*created) : std::nullopt;
    Status closed = created->close();
    if (!written || !closed) {
        replace_steps::remove_quietly(temporary);
        return std::unexpected(!written ? std::move(written.error()) : std::move(closed.error()));
    }
    if (replace_steps::Step<void> placed = replace_steps::put_in_place(temporary, path, *facts);
        !placed) {
        replace_steps::remove_quietly(temporary);
        if (placed.error().refusal == Refusal::held_open)
            return in_place(InPlaceReason::held_open);
        return std::unexpected(std::move(placed.error().error));
    }
    return Replacement{
        .in_place = std::nullopt, .replaced = std::move(facts->held), .written = stamp};
}

}  // namespace oxu

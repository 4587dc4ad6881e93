// Writing lines to the standard streams, the same on every platform; what makes a stream
// usable is decided in console_posix.cpp and console_win32.cpp. Every line goes through one
// LineWriter, so the threads that print never wait for a console or a log file.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/console.h"
#include "platform/console_state.h"
#include "platform/line_writer.h"

namespace oxu {
namespace {

std::atomic<bool> output_usable{true};
std::atomic<bool> error_usable{true};

std::mutex log_mutex;
std::shared_ptr<LogFile> console_log;  // guarded by log_mutex

// The writer's channels: the stream, and whether the console log may take the line.
enum Channel : int { output_channel, error_channel, output_only_channel };

std::atomic<bool>& usable_flag(StandardStream stream) {
    return stream == StandardStream::output ? output_usable : error_usable;
}

std::FILE* file_of(StandardStream stream) {
    return stream == StandardStream::output ? stdout : stderr;
}

// One write and a flush; false when the stream refused either.
bool write_to_stream(StandardStream stream, std::string_view text) {
    std::FILE* file = file_of(stream);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fflush(file) == 0 && written)
        return true;
    std::clearerr(file);
    return false;
}

// Runs on the writer's thread only.
LineWriter::Outcome write_entry(const LineWriter::Entry& entry) {
    const StandardStream stream =
        entry.channel == error_channel ? StandardStream::error : StandardStream::output;
    if (stream_usable(stream)) {
        if (write_to_stream(stream, entry.text))
            return LineWriter::Outcome::done;
        mark_stream_unusable(stream);
    }
    if (entry.channel == output_only_channel)
        return LineWriter::Outcome::done;
    std::shared_ptr<LogFile> log;
    {
        const std::lock_guard lock(log_mutex);
        log = console_log;
    }
    if (log && !log->append(entry.text))
        return LineWriter::Outcome::retry;
    return LineWriter::Outcome::done;
}

// Made on first use and never destroyed: threads may print until the process ends.
LineWriter& writer() {
    // A target file's echo, a MiB or more for each view of the page, has a queue of its own
    // size: views cannot push the program's other lines out.
    static LineWriter* const instance =
        new LineWriter(write_entry, output_channel, LineWriter::kQueueLimit,
                       {output_only_channel, LineWriter::kQueueLimit});
    return *instance;
}

}  // namespace

void mark_stream_unusable(StandardStream stream) {
    usable_flag(stream).store(false);
}

bool stream_usable(StandardStream stream) {
    return usable_flag(stream).load();
}

void set_console_log(std::shared_ptr<LogFile> log) {
    const std::lock_guard lock(log_mutex);
    console_log = std::move(log);
}

std::optional<std::filesystem::path> console_log_path() {
    if (stream_usable(StandardStream::output) && stream_usable(StandardStream::error))
        return std::nullopt;
    const std::lock_guard lock(log_mutex);
    if (!console_log)
        return std::nullopt;
    return console_log->path();
}

void write_lines(StandardStream stream, std::string_view text) {
    writer().write(stream == StandardStream::output ? output_channel : error_channel, text);
}

void write_console_only(std::string_view text) {
    if (stream_usable(StandardStream::output))
        writer().write(output_only_channel, text);
}

bool flush_console(std::chrono::milliseconds limit) {
    return writer().flush(limit);
}

}  // namespace oxu

// Writing a text to a target's file: the file's content replaced by the text and a line feed.
#pragma once

#include <string_view>

#include "platform/content_replace.h"
#include "platform/error.h"

namespace oxu::targets {

// Replaces the content of `location` with `text` and one line feed, in `replace` mode
// (platform/content_replace.h), on the calling thread; it may block as long as the file does not
// answer. By default a new file takes the old one's place, so that readers never see it empty or
// cut; what the result tells is why it was written in place after all, if it was, and with
// ReplacedFile::hand_back it holds the replaced file, still open, to be let go. It does not
// order concurrent calls: the drops run them one at a time per target (targets/targets.h). Fails
// with `Text drop to "<location>" failed: ` and the operating system's message (or "failed to
// write whole buffer"); a location that is no valid path, with that message alone. A location
// whose file Windows would run (platform/runnable_file.h) is never opened: it fails with
// `Text drop to "<location>" refused: a file ending in <extension> runs as a program on
// Windows; choose another location.` A failed open leaves the file untouched, and in mode
// `whole` any failure leaves the old text.
Result<Replacement> write_text_drop(std::string_view location, std::string_view text,
                                    ReplaceMode replace = ReplaceMode::whole,
                                    ReplacedFile replaced = ReplacedFile::close);

}  // namespace oxu::targets

// Standard output as the program's progress lines and echoed file text need it.
#pragma once

namespace oxu {

// Makes standard output and standard error pass bytes through unchanged. On Windows the C
// runtime would otherwise turn every line feed into CR LF, so a target file's text echoed to
// the console would not be the file's bytes. Streams that are not open (a GUI program started
// without a console) are left alone. Does nothing on POSIX.
void use_binary_standard_streams();

}  // namespace oxu

// What a write to a pipe or a connection whose reader has gone does to the process.
#pragma once

namespace oxu {

// From now on such a write fails with the system's error (EPIPE) instead of ending the whole
// process: on POSIX the SIGPIPE signal is ignored; Windows has no such signal and only reports
// the error. A server must outlive every client that leaves half-way (sendfile, unlike send,
// cannot be told not to raise the signal), and a target file that is a pipe, or a standard stream
// whose reader went away, must fail one write, not end the program. Done once, first thing in
// the process, before any other thread starts: the setting is the whole process's.
void ignore_broken_pipes();

}  // namespace oxu

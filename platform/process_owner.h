#pragma once

// Who owns what a job leaves on disk while it works (a job folder, the hidden file a join writes
// beside its output, the encoder's unfinished output), in plain C++ so that the application and
// the encoder program record it the same way. The record "<pid>.<start>.<boot>" names a running
// process by its id, when it started (clock ticks since boot) and the first characters of the
// boot id, so a recycled pid or a reboot never passes for the owner; it fits in a file name.

#include <string>
#include <string_view>

namespace ProcessOwner {

// The record of the process `pid`; empty when the process does not exist.
std::string recordOf(long pid);
// The record of this process.
std::string current();
// True only when the process a record names is known to be gone. A record that cannot be read
// counts as alive, so only what is known to be abandoned is ever touched. Also reads the
// "<pid> <start> <boot id>" records of earlier versions.
bool gone(std::string_view record);

}  // namespace ProcessOwner

#pragma once

#include <atomic>
#include <string>

// SIGINT, SIGTERM, SIGHUP and SIGPIPE ask the run to stop: the work loop sees stopRequested()
// and ends without moving anything into place. A second such signal ends the program at once,
// removing the registered temporary file first. SIGXFSZ is ignored, so a file-size limit is a
// write error like a full disk.
namespace StopSignals {

void install();
const std::atomic<bool>& stopRequested();

// The file a second signal removes before the program ends; one at a time.
void registerTemporaryFile(const std::string& path);
void forgetTemporaryFile();

// Holds the stop signals back while a step that must not be cut in two runs.
class Blocker {
public:
    Blocker();
    ~Blocker();
    Blocker(const Blocker&) = delete;
    Blocker& operator=(const Blocker&) = delete;
};

}  // namespace StopSignals

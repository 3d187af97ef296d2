/*
 * Keeps the stop flag and the path of the file to remove in globals that the signal handler reads.
 * The first signal only sets the flag; a second one unlinks the registered file and ends the
 * program with status 2. Blocker holds back the same four signals for the calling thread.
 */
#include "stop_signals.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>

namespace StopSignals {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
// The exit status of a stopped run.
constexpr int kExitInterrupted = 2;

std::atomic<bool> stop{false};
// Read by the signal handler: a fixed buffer and a flag, no allocation.
char temporaryPath[PATH_MAX + 1];
std::atomic<bool> temporaryRegistered{false};

void onStopSignal(int) {
    // exchange returns the earlier value, so only the second and later signals take this path.
    if (stop.exchange(true)) {
        // unlink and _exit are async-signal-safe; exit would run destructors and atexit handlers.
        if (temporaryRegistered) ::unlink(temporaryPath);
        ::_exit(kExitInterrupted);
    }
}

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

void install() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (const int s : kSignals) sigaction(s, &sa, nullptr);
    signal(SIGXFSZ, SIG_IGN);
}

const std::atomic<bool>& stopRequested() { return stop; }

void registerTemporaryFile(const std::string& path) {
    // The flag is cleared before the copy, so the handler never reads a half-written path; a path
    // longer than PATH_MAX is not registered.
    temporaryRegistered = false;
    if (path.size() > PATH_MAX) return;
    std::memcpy(temporaryPath, path.c_str(), path.size() + 1);
    temporaryRegistered = true;
}

void forgetTemporaryFile() { temporaryRegistered = false; }

Blocker::Blocker() {
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Blocker::~Blocker() {
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace StopSignals

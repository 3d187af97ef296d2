// asapi.dll: the encoder program. Takes MEncoder's options, writes its inputs one after
// another into one output file and reports progress in MEncoder's "Pos:" form.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "copy_joiner.h"
#include "joiner.h"
#include "options.h"
#include "transcode_error.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitInterrupted = 2;

std::atomic<bool> stopRequested{false};

void onStopSignal(int) { stopRequested = true; }

}  // namespace

int main(int argc, char** argv) {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    av_log_set_level(AV_LOG_ERROR);

    try {
        Options options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (CopyJoiner::requested(options)) {
            CopyJoiner copier(std::move(options));
            copier.prepare();
            if (copier.run(stopRequested) == CopyJoiner::Result::Interrupted) {
                std::fprintf(stderr, "Error: interrupted; the output was closed early\n");
                return kExitInterrupted;
            }
            return kExitOk;
        }
        Joiner joiner(std::move(options));
        joiner.prepare();
        if (joiner.run(stopRequested) == Joiner::Result::Interrupted) {
            std::fprintf(stderr, "Error: interrupted; the output was closed early\n");
            return kExitInterrupted;
        }
        return kExitOk;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s\n", e.what());
        return kExitError;
    }
}

// asapi.dll: the encoder program. Takes MEncoder's options, writes its inputs one after
// another into one output file and reports progress in MEncoder's "Pos:" form.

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
#include "stop_signals.h"
#include "transcode_error.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitInterrupted = 2;
// -noclobber found a file at the output's name: the output is complete under another name.
constexpr int kExitKept = 3;

// The exit status for how either joiner's output ended, and what a stopped or kept one says.
template <typename JoinerType>
int runJoiner(JoinerType& joiner, const std::string& output) {
    joiner.prepare();
    switch (joiner.run(StopSignals::stopRequested())) {
        case OutputFile::Outcome::Placed:
            return kExitOk;
        case OutputFile::Outcome::Interrupted:
            std::fprintf(stderr, "Error: interrupted; nothing was written to \"%s\"\n",
                         output.c_str());
            return kExitInterrupted;
        case OutputFile::Outcome::NameTaken: {
            // A finished join whose name was taken meanwhile: the job reads the "Kept:" line.
            const std::string& kept = joiner.keptPath();
            std::printf("Kept: %s\n", kept.c_str());
            std::fflush(stdout);
            std::fprintf(
                stderr,
                "Error: \"%s\" appeared while joining; the joined file is kept as \"%s\".\n",
                output.c_str(), kept.c_str());
            return kExitKept;
        }
    }
    return kExitError;
}

}  // namespace

int main(int argc, char** argv) {
    StopSignals::install();
    av_log_set_level(AV_LOG_ERROR);

    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() ||
        (args.size() == 1 && (args[0] == "-h" || args[0] == "-help" || args[0] == "--help"))) {
        std::fputs(usageText(), args.empty() ? stderr : stdout);
        return args.empty() ? kExitError : kExitOk;
    }
    try {
        Options options = parseOptions(args);
        if (CopyJoiner::requested(options)) {
            CopyJoiner copier(options);
            return runJoiner(copier, options.output);
        }
        Joiner joiner(options);
        return runJoiner(joiner, options.output);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s\n", e.what());
        return kExitError;
    }
}

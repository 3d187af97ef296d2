// asapi.dll: the encoder program. Takes MEncoder's options, writes its inputs one after
// another into one output file and reports progress in MEncoder's "Pos:" form.

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <mutex>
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

// FFmpeg's own lines ("[h264 @ 0x55d0c2e4a5c0] error while decoding MB 3 4", repeated for every
// frame of a damaged stream) are in FFmpeg's form, not this program's: its errors are kept, once
// each and in a bounded number, as "FFmpeg (h264): ..." lines, which the job shows as the last
// lines of a failed run; its warnings and notes are left out.
void ffmpegLog(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    constexpr int kMaxLines = 20;
    static std::mutex mutex;
    static std::string last;
    static int lines = 0;
    char text[1024];
    int printPrefix = 0;
    av_log_format_line2(nullptr, level, format, args, text, sizeof text, &printPrefix);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) return;
    const AVClass* cls = context ? *static_cast<AVClass**>(context) : nullptr;
    const char* component = cls && cls->item_name ? cls->item_name(context) : nullptr;
    line = std::string("FFmpeg") + (component ? std::string(" (") + component + ")" : "") + ": " +
           line;
    const std::lock_guard lock(mutex);
    if (line == last || lines >= kMaxLines) return;
    last = line;
    ++lines;
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    StopSignals::install();
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(ffmpegLog);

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

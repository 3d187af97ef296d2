#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "media_input.h"
#include "options.h"

class MediaOutput;
class StatusLine;

// Writes the inputs one after another into the one output, on one continuous timeline: each
// input's audio is padded with silence or trimmed to its video's length, an input without
// audio gets silence and one without video black frames, so sync holds at every join.
class Joiner {
public:
    // NameTaken: the output is complete but, with -noclobber, a file appeared under its name;
    // it stays under keptPath().
    enum class Result { Done, Interrupted, NameTaken };

    explicit Joiner(Options options);
    ~Joiner();
    // Opens and checks every input and the output's encoders; throws TranscodeError.
    void prepare();
    // Writes the output; `stop` ends the run early, leaving the output's name as it was.
    Result run(const std::atomic<bool>& stop);
    const std::string& keptPath() const { return keptPath_; }

private:
    void processInput(MediaInput& in, const std::atomic<bool>& stop);

    Options options_;
    std::vector<std::unique_ptr<MediaInput>> inputs_;
    std::unique_ptr<MediaOutput> output_;
    std::unique_ptr<StatusLine> status_;
    double totalSeconds_ = 0;
    std::string keptPath_;
};

#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "media_input.h"
#include "options.h"
#include "output_file.h"

class JoinMetadata;
class MediaOutput;
class StatusLine;

// Writes the inputs one after another into the one output, on one continuous timeline: each
// input's audio is padded with silence or trimmed to its video's length, an input without
// audio gets silence and one without video black frames, so sync holds at every join.
class Joiner {
public:
    explicit Joiner(Options options);
    ~Joiner();
    // Reads what the output's layout needs from every input (each opened and closed again)
    // and sets up the output's encoders; throws TranscodeError.
    void prepare();
    // Writes the output; `stop` ends the run early, leaving the output's name as it was.
    // NameTaken: the output is complete but, with -noclobber, a file appeared under its name; it
    // stays under keptPath().
    OutputFile::Outcome run(const std::atomic<bool>& stop);
    const std::string& keptPath() const;

private:
    void processInput(MediaInput& in, const std::atomic<bool>& stop);
    // Video frames and audio packets the output will hold, from the inputs' lengths.
    int64_t estimatedPackets() const;

    // What prepare() learnt of an input; the input itself is opened again when its turn comes,
    // so open files and decoder threads stay those of one input whatever the count.
    struct InputInfo {
        std::string path;
        InputLayout layout;
        std::string description;
        // A pipe or device cannot be read twice: it stays open from the first reading.
        std::unique_ptr<MediaInput> stillOpen;
    };

    Options options_;
    std::vector<InputInfo> inputs_;
    std::unique_ptr<MediaOutput> output_;
    std::unique_ptr<JoinMetadata> metadata_;
    std::unique_ptr<StatusLine> status_;
    double totalSeconds_ = 0;
};

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "partial_file.h"

struct AVFormatContext;

// The joined file from its first byte to its name; both joiners end their output here. The muxer
// writes into a hidden PartialFile beside the output. Once the writing is over, the file is
// completed, closed and written through to the disk, then moved to the output's name without
// replacing what a -noclobber run must not replace, while the stop signals are held back: a stop
// is either seen before the move or comes after the file is in place. On every other way out the
// hidden file goes and the output's name keeps what it had.
class OutputFile {
public:
    // NameTaken: the output is complete, but a file appeared under its name; it stays under
    // keptPath().
    enum class Outcome { Placed, Interrupted, NameTaken };

    // `durable`: the complete file is written through to the disk before it takes the output's
    // name; without (-nosync) the caller does that.
    explicit OutputFile(std::string path, bool durable = true);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the hidden file and opens `fmt`'s output on it (a format that writes no file of its
    // own gets none). Returns avio_open's error, 0 when it opened; each joiner words a failure
    // itself. Throws TranscodeError when the hidden file cannot be made.
    int open(AVFormatContext* fmt);
    // The hidden file's name and its address for the muxer; empty without one.
    std::string temporaryPath() const;
    std::string url() const;

    // The one way a join's output ends. `writeInputs` opens the output and writes the inputs,
    // returning early on a stop; unless a stop came, `complete` then ends the muxer's file
    // (encoders drained, chapters, trailer). With `noReplace` a file that is at the output's name
    // by then is never replaced. A failure anywhere removes the hidden file and is thrown on.
    Outcome run(const std::atomic<bool>& stop, bool noReplace,
                const std::function<void()>& writeInputs, const std::function<void()>& complete);
    // Where a NameTaken output stays.
    const std::string& keptPath() const { return kept_; }

private:
    void close();
    // Closes and removes the hidden file; the output's name keeps what it had.
    void discard();

    std::string path_;
    bool durable_;
    AVFormatContext* fmt_ = nullptr;
    std::unique_ptr<PartialFile> partial_;
    std::string kept_;
};

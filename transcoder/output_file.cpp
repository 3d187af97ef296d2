/*
 * Carries the muxer's output from a hidden PartialFile to the output's name. open stores the
 * format context and, unless the format writes no file, creates the PartialFile and opens the
 * muxer's I/O on its address. run calls the two callbacks, then closes and syncs the file. With
 * stop signals held back, it either discards the file on a stop or moves it into place. discard,
 * which the destructor also calls, closes the muxer's I/O and drops the PartialFile, so the stored
 * format context must still be alive then.
 */
#include "output_file.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "stop_signals.h"
#include "transcode_error.h"

OutputFile::OutputFile(std::string path, bool durable)
    : path_(std::move(path)), durable_(durable) {}

OutputFile::~OutputFile() { discard(); }

int OutputFile::open(AVFormatContext* fmt) {
    fmt_ = fmt;
    // With AVFMT_NOFILE no PartialFile is made, so temporaryPath and url return empty and run
    // reports Placed without a move.
    if (fmt->oformat->flags & AVFMT_NOFILE) return 0;
    partial_ = std::make_unique<PartialFile>(path_);
    return avio_open(&fmt->pb, partial_->url().c_str(), AVIO_FLAG_WRITE);
}

std::string OutputFile::temporaryPath() const {
    return partial_ ? partial_->temporaryPath() : std::string();
}

std::string OutputFile::url() const { return partial_ ? partial_->url() : std::string(); }

OutputFile::Outcome OutputFile::run(const std::atomic<bool>& stop, bool noReplace,
                                    const std::function<void()>& writeInputs,
                                    const std::function<void()>& complete) {
    try {
        writeInputs();
        if (!stop) {
            complete();
            close();
            // The sync follows the close so that the bytes avio_closep flushed are in the file
            // before it is written through.
            if (partial_ && durable_) partial_->sync();
        }
    } catch (...) {
        discard();
        throw;
    }
    // A stop that comes now is either seen here or comes after the file is in place.
    StopSignals::Blocker hold;
    if (stop) {
        discard();
        return Outcome::Interrupted;
    }
    // A format that writes no file of its own has nothing to move.
    if (!partial_) return Outcome::Placed;
    PartialFile::Placed placed = PartialFile::Placed::Moved;
    try {
        // A throwing move is also discarded, so no failure leaves the hidden file behind.
        placed = partial_->moveIntoPlace(noReplace, durable_);
    } catch (...) {
        discard();
        throw;
    }
    if (placed == PartialFile::Placed::NameTaken) {
        partial_->keep();
        kept_ = partial_->temporaryPath();
        return Outcome::NameTaken;
    }
    return Outcome::Placed;
}

void OutputFile::close() {
    if (!fmt_ || !fmt_->pb || (fmt_->oformat->flags & AVFMT_NOFILE)) return;
    const int err = avio_closep(&fmt_->pb);
    if (err < 0) throw TranscodeError("cannot finish \"" + path_ + "\": " + avErrorText(err));
}

void OutputFile::discard() {
    if (fmt_ && fmt_->pb && !(fmt_->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt_->pb);
    partial_.reset();
}

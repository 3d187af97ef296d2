#include "audio_layout.h"

#include <algorithm>

void AudioLayout::beginPart(int64_t shift, int64_t partStart, bool hiddenLead, bool leadBefore) {
    started_ = false;
    shift_ = shift;
    partStart_ = partStart;
    hiddenLead_ = hiddenLead;
    leadBefore_ = leadBefore;
    anchorTs_.reset();
    laid_ = 0;
}

int64_t AudioLayout::silenceFramesFor(int64_t gap, bool atStart) const {
    if (gap <= (atStart ? frame_ / 2 : frame_) + frame_ / 8) return 0;
    return std::max<int64_t>(1, (gap + frame_ / 2) / frame_);
}

AudioLayout::Place AudioLayout::place(std::optional<int64_t> ts, int64_t samples, bool allPriming,
                                      int64_t tolerance) {
    Place p;
    int64_t gap = 0;  // how far after the end of the sound laid out the packet belongs
    const bool atStart = !started_;
    if (!started_) {
        // The part's first packets: where its clock puts them against its picture. One that
        // plays wholly before the picture starts, within what timestamps round to, is left out;
        // so is one that is all encoder priming (AAC's, which the decoder skips). Any other is
        // kept, also one whose first samples are the decoder's warm-up (Opus pre-skip, Vorbis's
        // first block), so no sound of the part is lost.
        const int64_t nominal = ts ? shift_ + *ts : end_;
        const bool beforePicture = nominal + samples + tolerance <= partStart_;
        // An edit list that hides a cut's lead marks its sound as skipped too; that sound goes
        // with the lead's pictures.
        const bool priming = allPriming && (!hiddenLead_ || beforePicture);
        if (priming || beforePicture) {
            p.drop = true;
            return p;
        }
        // The first part's lead before its place: its sound starts where its own timestamps put
        // it, to the sample, under the output's edit list as well.
        if (leadBefore_ && nominal < end_) {
            end_ = nominal;
            p.rewind = true;
        }
        gap = nominal - end_;
        started_ = true;
        anchorTs_ = ts;
        laid_ = 0;
    } else if (ts) {
        if (!anchorTs_)
            anchorTs_ = *ts - laid_;
        else
            gap = *ts - (*anchorTs_ + laid_);
    }
    if (gap > 0) {
        const int64_t frames = silence_ ? silenceFramesFor(gap, atStart) : 0;
        // No silence for this codec: a real gap stays a hole in the timestamps.
        const bool hole = !silence_ && gap > samples + samples / 8;
        if (frames > 0) {
            p.silenceFrames = frames;
            end_ += frames * frame_;
        } else if (hole) {
            end_ += gap;
        }
        if (frames > 0 || hole) {
            // The layout picks up from this packet.
            anchorTs_ = ts;
            laid_ = 0;
        }
    }
    p.start = end_;
    end_ += samples;
    laid_ += samples;
    return p;
}

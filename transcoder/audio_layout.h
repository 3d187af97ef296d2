#pragma once

#include <cstdint>
#include <optional>

// Where a copy join lays one sound track's packets on the output timeline, in samples of the
// track's rate. Within a part, packets follow one another by their sample counts from an anchor
// packet on, so timestamps a container rounded (Matroska's milliseconds) never move one; the
// part's own timestamps only show gaps. A gap longer than a frame is filled with whole frames of
// encoded silence, to the nearest frame; without silence for the codec it stays a hole in the
// timestamps. At a part's start the sound is placed against the part's first picture: a packet
// that plays wholly before it, or is all encoder priming, is left out, and a gap of over half a
// frame is filled, so long frames (FLAC) stay in sync too.
class AudioLayout {
public:
    // What becomes of one packet.
    struct Place {
        bool drop = false;
        int64_t silenceFrames = 0;  // encoded silence to write before it
        int64_t start = 0;          // where it starts on the output timeline
        // The track starts here, before where it stood: nothing was written yet, and the part's
        // first picture lies before its place (a first part whose lead the output hides).
        bool rewind = false;
    };

    // `frameSamples`: the length of one frame of silence; `silence`: whether there is silence
    // for the codec, to fill gaps with.
    AudioLayout(int64_t frameSamples, bool silence) : frame_(frameSamples), silence_(silence) {}

    // A part begins. `shift`: where its time 0 lies on the output timeline; `partStart`: where
    // its first picture does; `hiddenLead`: the part has pictures its edit list hides, whose
    // sound that edit list marks as skipped; `leadBefore`: those pictures lie before the part's
    // place, under the output's own edit list.
    void beginPart(int64_t shift, int64_t partStart, bool hiddenLead, bool leadBefore);
    // `ts`: the packet's time on the part's clock, when it has one; `allPriming`: the packet's
    // samples are all to be skipped, as its file says; `tolerance`: what timestamps round to.
    Place place(std::optional<int64_t> ts, int64_t samples, bool allPriming, int64_t tolerance);
    // After a part: the track ends where its sound was written to, queued packets left out.
    void endPart(int64_t written) { end_ = written; }

    // The end of the sound laid out (written or waiting to be).
    int64_t end() const { return end_; }
    // Where gaps are filled: whole frames, none for one of a frame (or half a frame at a part's
    // start) and a little for rounded timestamps.
    int64_t silenceFramesFor(int64_t gap, bool atStart) const;

private:
    int64_t frame_;
    bool silence_;
    int64_t end_ = 0;
    bool started_ = false;  // a packet of this part was kept
    int64_t shift_ = 0;
    int64_t partStart_ = 0;
    bool hiddenLead_ = false;
    bool leadBefore_ = false;
    std::optional<int64_t> anchorTs_;  // the anchor packet's timestamp
    int64_t laid_ = 0;                 // samples laid since the anchor
};

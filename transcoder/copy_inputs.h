#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/av_handles.h"
#include "media/stream_compat.h"
#include "media/track_plan.h"

class JoinMetadata;

// The inputs of a copy join, opened and described before anything is written: the facts of the
// streams a join takes, the further tracks, and how much they hold.
struct CopyInputs {
    std::vector<InputFacts> facts;
    std::vector<std::vector<TrackFacts>> tracks;  // per input
    // Inputs still open from reading their facts, by position (null: opened again to copy).
    std::vector<InputContextPtr> opened;
    double totalSeconds = 0;
    int64_t estimatedSamples = 0;  // video frames and audio packets the inputs say they hold
};

// Opens and describes every input, in order, and reads each one's metadata into `metadata`;
// throws TranscodeError naming the first input that cannot be read or has nothing to copy.
CopyInputs readCopyInputs(const std::vector<std::string>& paths, JoinMetadata& metadata);

// "a.mp4 (copy: H.264 1920x1080 25.000 fps, aac 48000 Hz 2 ch, 12.00 s)", for the status output.
std::string describeInput(const InputFacts& f);

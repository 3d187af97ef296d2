#pragma once

#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

// The filter graphs that bring one input's frames to the output's form, as text: the buffer
// source's arguments and the chain between source and sink. Pure functions of their parameters.
struct FilterSpec {
    std::string sourceArgs;
    std::string filters;
};

// A decoded video frame as the decoder hands it over.
struct VideoFilterInput {
    int width = 0;
    int height = 0;
    int pixelFormat = 0;            // AVPixelFormat of the decoded frames
    AVRational timeBase{1, 25};     // of the frames' timestamps
    AVRational sampleAspect{0, 1};  // 0: unknown, taken as square
    int rotation = 0;               // clockwise degrees: 0, 90, 180 or 270
};

// What the video encoder takes.
struct VideoFilterOutput {
    int width = 0;
    int height = 0;
    AVRational sampleAspect{1, 1};
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    AVRational fps{25, 1};
    int rotation = 0;  // clockwise degrees players are asked to turn the stored picture
};

// Rate, rotation, then a scale that keeps the picture's display shape inside the output frame
// (bars where the shapes differ by more than 2 %), the output's pixel shape and format.
FilterSpec videoFilterSpec(const VideoFilterInput& in, const VideoFilterOutput& out);

struct AudioFilterInput {
    int sampleRate = 0;  // the timestamps count samples at this rate
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    std::string channelLayout;  // as av_channel_layout_describe writes it
};

struct AudioFilterOutput {
    int sampleRate = 0;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    std::string channelLayout;
};

// Resampling to the output's rate, format and layout; gaps in the timestamps become silence.
FilterSpec audioFilterSpec(const AudioFilterInput& in, const AudioFilterOutput& out);

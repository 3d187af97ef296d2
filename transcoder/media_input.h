#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media/av_handles.h"
#include "media/timeline_join.h"
#include "output_policy.h"

// One input file: its best video and audio streams, their decoders, and the time its
// timeline starts at (the earliest start of the streams used), so inputs can be laid end to end.
// Opens a file and reads its stream information; throws TranscodeError naming the file.
InputContextPtr openInput(const std::string& path);

// Throws when the output is one of the inputs under any name (a hard link, a symbolic link or a
// bind mount of a file is that file): writing it would destroy the input. Checked before any
// input is opened.
void refuseOutputAmongInputs(const std::vector<std::string>& inputs, const std::string& output);

class MediaInput {
public:
    // Opens and probes the file; throws TranscodeError when it is not a usable media file.
    // Decoders open with the first decode().
    explicit MediaInput(const std::string& path);

    const std::string& path() const { return path_; }
    bool hasVideo() const { return videoStream_ != nullptr; }
    bool hasAudio() const { return audioStream_ != nullptr; }
    AVStream* videoStream() const { return videoStream_; }
    AVStream* audioStream() const { return audioStream_; }
    double durationSeconds() const { return duration_; }
    // The frame rate the file plays at (a guess for variable rate clips).
    AVRational frameRate() const;
    // Display aspect of the video as a fraction, after rotation.
    AVRational displayAspect() const;
    // Clockwise rotation in degrees (0, 90, 180, 270) asked for by the file's display matrix.
    int rotation() const { return rotation_; }
    // Samples at the start of the decoded audio that are the encoder's priming, not sound
    // (known for AVI files this program wrote).
    int64_t audioPrimingSamples() const { return audioPriming_; }
    // Timestamp (in the stream's time base) that becomes time 0 of this input.
    int64_t startPts(const AVStream* stream) const;
    std::string describe() const;
    // What the output's layout needs to know of this input.
    InputLayout layout() const;

    enum class Kind { Video, Audio };
    // Reads and decodes the whole file, handing every decoded frame to `onFrame`; corrupt
    // packets are skipped with a warning. `stop` is polled between packets.
    void decode(const std::function<void(Kind, AVFrame*)>& onFrame,
                const std::function<bool()>& stop);
    int skippedPackets() const { return skipped_; }
    // Times the timestamps restarted or leapt and the timeline was joined up again.
    int timestampJumps() const { return timeline_ ? timeline_->jumps() : 0; }

private:
    void openDecoder(AVStream* stream, CodecContextPtr& ctx);
    void drain(AVCodecContext* dec, Kind kind, AVFrame* frame,
               const std::function<void(Kind, AVFrame*)>& onFrame);

    std::string path_;
    InputContextPtr fmt_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    CodecContextPtr videoDec_;
    CodecContextPtr audioDec_;
    double startSeconds_ = 0;
    double duration_ = 0;
    int rotation_ = 0;
    int64_t audioPriming_ = 0;
    int skipped_ = 0;
    std::optional<TimelineJoin> timeline_;
};

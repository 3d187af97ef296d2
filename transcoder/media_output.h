#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "join_metadata.h"
#include "media/av_handles.h"
#include "options.h"
#include "output_file.h"
#include "output_policy.h"

// The output file: muxer, encoders and the audio frame queue. Video frames get consecutive
// timestamps (one per frame at the output rate); audio samples queue until the encoder's
// frame size is reached. Opening checks everything before the file is created.
class MediaOutput {
public:
    MediaOutput(const Options& options, OutputPlan plan);
    ~MediaOutput();
    MediaOutput(const MediaOutput&) = delete;
    MediaOutput& operator=(const MediaOutput&) = delete;

    // Creates the temporary file beside the output and writes the header, with the join's
    // recording time and languages; an MP4/MOV index gets room for `estimatedSamples` (video
    // frames and audio packets).
    void open(const JoinMetadata& metadata, int64_t estimatedSamples);

    bool hasVideo() const { return venc_ != nullptr; }
    bool hasAudio() const { return aenc_ != nullptr; }
    const AVCodecContext* videoEncoder() const { return venc_.get(); }
    const AVCodecContext* audioEncoder() const { return aenc_.get(); }
    AVRational fps() const { return fps_; }
    std::string describe() const;

    // Encodes one frame in the output's size and pixel format; its timestamp is set here.
    void writeVideo(AVFrame* frame);
    // A black frame, for stretches without video.
    void writeBlack();
    // Queues samples in the output's format and layout.
    void queueAudio(const AVFrame* frame);
    void queueSilence(int64_t samples);
    // Drops queued samples beyond `samples` from the end of the queue.
    void trimQueuedAudio(int64_t keep);
    // Encodes whole encoder frames from the queue while the encoded audio stays at or below
    // `limit` samples in total.
    void encodeQueuedAudio(int64_t limit);

    int64_t videoFrames() const { return videoFrames_; }
    // All audio samples handed in (encoded and queued).
    int64_t audioSamples() const { return audioEncoded_ + queued(); }
    int64_t queued() const;
    double positionSeconds() const;
    int64_t bytesWritten() const;
    int64_t videoBytes() const { return videoBytes_; }
    int64_t audioBytes() const { return audioBytes_; }

    // The encoder's audio frame: the samples of one packet.
    int audioFrameSamples() const { return frameSize_; }

    // Drains the encoders, adds the join's chapters and writes the trailer; file() closes the
    // file, writes it through to the disk (unless -nosync) and puts it in place.
    void finish(const JoinMetadata& metadata);
    // The file written, from its hidden name to the output's.
    OutputFile& file() { return file_; }
    const OutputFile& file() const { return file_; }

private:
    void setUpVideo(const Options& options, const OutputPlan& plan);
    void setUpAudio(const Options& options, const OutputPlan& plan);
    void encode(AVCodecContext* enc, AVStream* stream, const AVFrame* frame);
    void encodeAudioFrame(int samples);

    int64_t setupBytes() const;

    std::string path_;
    std::string formatName_;
    std::optional<int64_t> indexRoom_;
    std::unique_ptr<FrontIndex> index_;
    int64_t packets_ = 0;
    OutputContextPtr fmt_;
    // After the muxer, which it closes before it goes.
    OutputFile file_;
    CodecContextPtr venc_;
    CodecContextPtr aenc_;
    AVStream* vstream_ = nullptr;
    AVStream* astream_ = nullptr;
    AVRational fps_{25, 1};
    FramePtr black_;
    FramePtr audioFrame_;
    AudioFifoPtr fifo_;
    PacketPtr pkt_;
    int frameSize_ = 0;
    int aviAudioShift_ = 0;  // priming samples at the start of an AVI's audio
    int64_t videoFrames_ = 0;
    int topFieldFirst_ = -1;  // interlaced pictures: 1 top field first, 0 bottom; -1 progressive
    int64_t audioEncoded_ = 0;
    int64_t videoBytes_ = 0;
    int64_t audioBytes_ = 0;
};

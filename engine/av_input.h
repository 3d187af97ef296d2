#pragma once

#include <QString>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Owning handles and the opening of a media file, for the engine's readers of stream formats and
// of joined files.

struct AvInputCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct AvCodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using AvInputPtr = std::unique_ptr<AVFormatContext, AvInputCloser>;
using AvCodecPtr = std::unique_ptr<AVCodecContext, AvCodecFree>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;

// Opens a file and reads its stream information; null with `error` saying why ("cannot be
// opened", "cannot be read").
AvInputPtr openAvInput(const QString& path, QString* error);

// The streams the encoder's copy join picks: the best video stream that is not a cover picture,
// and the best audio stream related to it. Null where there is none.
AVStream* bestVideoStream(AVFormatContext* fmt);
AVStream* bestAudioStream(AVFormatContext* fmt);

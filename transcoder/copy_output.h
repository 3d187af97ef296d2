#pragma once

#include <vector>

#include "media/av_handles.h"
#include "media/stream_compat.h"

// The output streams of a copy join, made from the formats the parts share. Each keeps the
// input's fourcc where the output's container knows it for the same codec (AVI's XVID, MP4's
// avc1); otherwise the muxer picks its own. Throws TranscodeError when out of memory.

// The picture: the reference's format, rate, pixel shape and display matrix. With `inBandSets`
// (H.264/HEVC parameter sets that change between parts, carried at every key frame) the stream
// header holds the sets as Annex B and an MP4/MOV declares them in-band (avc3/hev1).
AVStream* addCopiedVideo(AVFormatContext* fmt, const VideoFacts& ref, bool inBandSets);
// A track whose packets are copied as they are: sound, subtitles, data, cover art.
AVStream* addCopiedStream(AVFormatContext* fmt, const AVCodecParameters* ref);

// FLAC's stream header counts the first part's samples and holds its checksum; for the join
// both become "unknown", as do the frame sizes, which the parts may spread wider.
void neutralFlacHeader(AVCodecParameters* p, const std::vector<InputFacts>& inputs);
// The stream header of an AAC stream from ADTS (MPEG-TS), made from its header fields.
void addAacConfig(AVCodecParameters* p, const AVCodecParameters* ref);
// What a kept track is called and flagged in its input goes with it.
void copyTrackTags(AVStream* to, const AVStream* from);

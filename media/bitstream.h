#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/channel_layout.h>
}

// What the media library reads from inside streams, in one place: the NAL unit types of H.264 and
// HEVC, the length field size of their stream headers, and the defaults a stream header leaves
// to the reader (the channel layout, the field order).

// The role of an H.264/HEVC NAL unit, from its first (header) byte.
enum class NalRole { Other, Vps, Sps, Pps, Delimiter };
NalRole nalRole(AVCodecID codec, uint8_t header);
// VPS, SPS or PPS.
bool isParameterSetNal(AVCodecID codec, uint8_t header);

// The length field size of H.264/HEVC packets whose stream header (avcC, hvcC) is `extradata`;
// 0 for Annex B (start codes) or no header.
int nalLengthSizeOf(AVCodecID codec, const uint8_t* extradata, int size);

// A layout the file did not spell out is the usual one for its channel count. `out` is
// overwritten; the caller uninitialises it.
void effectiveLayout(AVChannelLayout* out, const AVChannelLayout& layout);
// FFmpeg's name of the effective layout ("stereo", "5.1(side)"); empty when it has none.
std::string layoutName(const AVChannelLayout& layout);

// Unknown is what most progressive files say.
AVFieldOrder effectiveFieldOrder(const AVCodecParameters* par);
// "progressive", "tt", "bb", "tb", "bt"; and back (anything else is progressive).
std::string fieldOrderName(AVFieldOrder order);
AVFieldOrder fieldOrderFromName(const std::string& name);

/*
 * Counts the samples each audio packet decodes to from the codec's own framing, and tells a packet
 * that is all priming. AudioFraming holds the codec parameters and, for Vorbis, a parser whose
 * count depends on the previous packet. Because of that, next() must be called once per packet in
 * decoding order.
 */
#include "media/audio_framing.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/vorbis_parser.h>
#include <libavutil/intreadwrite.h>
}

namespace {

bool isPcm(AVCodecID id) { return av_get_bits_per_sample(id) > 0; }

}  // namespace

int opusPacketSamples(const uint8_t* d, int size) {
    if (!d || size < 1) return 0;
    static const int silk[4] = {480, 960, 1920, 2880};
    static const int celt[4] = {120, 240, 480, 960};
    const int config = d[0] >> 3;
    const int frame = config < 12   ? silk[config & 3]
                      : config < 16 ? (config & 1 ? 960 : 480)
                                    : celt[config & 3];
    int frames = 1;
    if ((d[0] & 3) == 1 || (d[0] & 3) == 2) frames = 2;
    // A first byte of 0x09 gives config 1, so 960 samples per frame, and code 1, so two frames:
    // 1920 samples. Code 3 reads the frame count from the second byte.
    if ((d[0] & 3) == 3) frames = size >= 2 ? d[1] & 0x3f : 0;
    return frame * frames;
}

void AudioFraming::VorbisDeleter::operator()(AVVorbisParseContext* c) const {
    av_vorbis_parse_free(&c);
}

AudioFraming::AudioFraming(const AVCodecParameters* par) : par_(par) {
    if (par->codec_id == AV_CODEC_ID_VORBIS && par->extradata && par->extradata_size > 0)
        vorbis_.reset(av_vorbis_parse_init(par->extradata, par->extradata_size));
}

AudioFraming::~AudioFraming() = default;

int64_t AudioFraming::next(const AVPacket* pkt, AVRational tb) {
    const AVCodecParameters* par = par_;
    if (vorbis_) {
        const int n = av_vorbis_parse_frame(vorbis_.get(), pkt->data, pkt->size);
        // A negative result leaves the packet to the counts below.
        if (n >= 0) return n;
    }
    if (par->codec_id == AV_CODEC_ID_OPUS) {
        const int n = opusPacketSamples(pkt->data, pkt->size);
        if (n > 0) return av_rescale(n, par->sample_rate, 48000);
    }
    // Frame codecs decode whole frames even where the source's timestamps cut the last one
    // short, and a timeline must count what is played.
    if (!isPcm(par->codec_id) && par->frame_size > 0) return par->frame_size;
    // For PCM the count comes from the byte size: 4096 bytes of 16-bit stereo make 1024 samples.
    const int n = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par), pkt->size);
    if (n > 0) return n;
    if (pkt->duration > 0) return av_rescale_q(pkt->duration, tb, {1, par->sample_rate});
    return 1024;
}

bool AudioFraming::isAllPriming(const AVPacket* pkt, int64_t samples) {
    size_t size = 0;
    const uint8_t* skip = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &size);
    // The skip count is the side data's first four bytes, little-endian, read only when that many
    // are there.
    return skip && size >= 4 && samples > 0 && AV_RL32(skip) >= samples;
}

#include "silence_encoder.h"

#include <algorithm>
#include <set>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "media/bitstream.h"
#include "transcode_error.h"

namespace {

const AVCodec* encoderFor(AVCodecID id) {
    // FFmpeg's own AAC encoder writes plain AAC-LC frames.
    if (id == AV_CODEC_ID_AAC) return avcodec_find_encoder_by_name("aac");
    // Opus packets carry their own configuration; FFmpeg's own encoder is experimental.
    if (id == AV_CODEC_ID_OPUS) return avcodec_find_encoder_by_name("libopus");
    return avcodec_find_encoder(id);
}

bool isPcm(AVCodecID id) { return av_get_bits_per_sample(id) > 0; }

// FLAC's STREAMINFO (raw, or after a "fLaC" marker and block header): the largest block it
// allows; frames of silence must not be longer.
int flacMaxBlock(const AVCodecParameters* p) {
    const uint8_t* si = p->extradata;
    int size = p->extradata_size;
    if (size >= 42 && si[0] == 'f' && si[1] == 'L' && si[2] == 'a' && si[3] == 'C') {
        si += 8;
        size -= 8;
    }
    if (!si || size < 34) return 0;
    return (si[2] << 8) | si[3];
}

}  // namespace

std::optional<std::string> SilenceEncoder::unsupportedReason(const AVCodecParameters* ref) {
    static const std::set<AVCodecID> frameCodecs = {
        AV_CODEC_ID_AAC,  AV_CODEC_ID_MP3,  AV_CODEC_ID_MP2, AV_CODEC_ID_AC3,
        AV_CODEC_ID_EAC3, AV_CODEC_ID_OPUS, AV_CODEC_ID_FLAC};
    const AVCodecID id = ref->codec_id;
    const std::string name = avcodec_get_name(id);
    if (!frameCodecs.contains(id) && !isPcm(id))
        return "silence cannot be encoded to fit a copied " + name + " stream";
    if (id == AV_CODEC_ID_AAC && ref->profile != FF_PROFILE_UNKNOWN &&
        ref->profile != FF_PROFILE_AAC_LOW)
        return "silence can only be encoded as AAC-LC, not as the stream's profile";
    if (!encoderFor(id)) return "no " + name + " encoder for the silence";
    // Beyond two channels Opus needs the stream's own channel mapping, which the encoder's
    // packets may not follow.
    if (id == AV_CODEC_ID_OPUS && ref->ch_layout.nb_channels > 2)
        return "silence can only be encoded for mono or stereo Opus";
    return std::nullopt;
}

SilenceEncoder::SilenceEncoder(const AVCodecParameters* ref) : frame_(makeFrame()) {
    if (const auto why = unsupportedReason(ref)) throw TranscodeError(*why);
    const AVCodec* codec = encoderFor(ref->codec_id);
    enc_.reset(avcodec_alloc_context3(codec));
    if (!enc_ || !frame_) throw TranscodeError("out of memory");
    enc_->sample_rate = ref->sample_rate;
    av_channel_layout_uninit(&enc_->ch_layout);
    effectiveLayout(&enc_->ch_layout, ref->ch_layout);
    enc_->sample_fmt =
        codec->sample_fmts ? codec->sample_fmts[0] : static_cast<AVSampleFormat>(ref->format);
    enc_->time_base = {1, ref->sample_rate};
    // Keep the stream's bitrate where the codec has fixed rates (AC-3, MP2, MP3 frames).
    if (ref->bit_rate > 0 && ref->codec_id != AV_CODEC_ID_AAC) enc_->bit_rate = ref->bit_rate;
    if (ref->codec_id == AV_CODEC_ID_AAC) enc_->profile = FF_PROFILE_AAC_LOW;
    if (ref->codec_id == AV_CODEC_ID_FLAC) {
        // The decoder holds every frame to the stream header's sample size and block limit.
        const int bits = ref->bits_per_raw_sample > 0 ? ref->bits_per_raw_sample : 16;
        enc_->sample_fmt = bits > 16 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
        enc_->bits_per_raw_sample = bits;
        const int maxBlock = flacMaxBlock(ref);
        if (maxBlock >= 16) enc_->frame_size = std::min(maxBlock, 4608);
    }
    int err = avcodec_open2(enc_.get(), codec, nullptr);
    if (err < 0 && enc_->bit_rate > 0) {
        enc_->bit_rate = 0;  // an odd stream bitrate: take the encoder's default
        err = avcodec_open2(enc_.get(), codec, nullptr);
    }
    if (err < 0)
        throw TranscodeError(std::string("cannot open the ") + codec->name +
                             " encoder for silence: " + avErrorText(err));
    frameSamples_ = enc_->frame_size > 0 ? enc_->frame_size : 1024;

    frame_->nb_samples = frameSamples_;
    frame_->format = enc_->sample_fmt;
    frame_->sample_rate = enc_->sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout);
    if (av_frame_get_buffer(frame_.get(), 0) < 0) throw TranscodeError("out of memory");
    av_samples_set_silence(frame_->extended_data, 0, frameSamples_, enc_->ch_layout.nb_channels,
                           enc_->sample_fmt);
}

PacketPtr SilenceEncoder::next() {
    PacketPtr pkt = makePacket();
    for (int guard = 0; guard < 64; ++guard) {
        const int err = avcodec_receive_packet(enc_.get(), pkt.get());
        if (err == 0) return pkt;
        if (err != AVERROR(EAGAIN))
            throw TranscodeError("cannot encode silence: " + avErrorText(err));
        frame_->pts = nextPts_;
        nextPts_ += frameSamples_;
        const int sent = avcodec_send_frame(enc_.get(), frame_.get());
        if (sent < 0) throw TranscodeError("cannot encode silence: " + avErrorText(sent));
    }
    throw TranscodeError("the silence encoder gives no packets");
}

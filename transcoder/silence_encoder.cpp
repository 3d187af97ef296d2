/*
 * Opens an encoder matched to a copied audio stream's parameters and turns one reusable frame of
 * silence into packets with it. openSoundEncoder is shared with SoundConverter. SilenceEncoder
 * fills its frame with silence once, then sends it again with an advancing pts whenever the
 * encoder asks for input.
 */
#include "silence_encoder.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "media/bitstream.h"
#include "media/track_plan.h"
#include "transcode_error.h"

namespace {

// FLAC's STREAMINFO (raw, or after a "fLaC" marker and block header): the largest block it
// allows; frames of silence must not be longer.
int flacMaxBlock(const AVCodecParameters* p) {
    const uint8_t* si = p->extradata;
    int size = p->extradata_size;
    // After the marker, STREAMINFO starts 8 bytes in (the "fLaC" and a 4-byte block header); 42 is
    // those 8 plus its 34 bytes.
    if (size >= 42 && si[0] == 'f' && si[1] == 'L' && si[2] == 'a' && si[3] == 'C') {
        si += 8;
        size -= 8;
    }
    // 0 means no limit is known, and the caller then keeps the encoder's frame size.
    if (!si || size < 34) return 0;
    // Bytes 2 and 3 hold the maximum block size, big-endian: 0x12 0x00 gives 4608.
    return (si[2] << 8) | si[3];
}

}  // namespace

std::optional<std::string> SilenceEncoder::unsupportedReason(const AVCodecParameters* ref) {
    return soundEncodingObstacle(ref);
}

CodecContextPtr openSoundEncoder(const AVCodecParameters* ref) {
    if (const auto why = soundEncodingObstacle(ref)) throw TranscodeError(*why);
    const AVCodec* codec = soundEncoderFor(ref->codec_id);
    CodecContextPtr enc(avcodec_alloc_context3(codec));
    if (!enc) throw TranscodeError("out of memory");
    enc->sample_rate = ref->sample_rate;
    // The context's default layout is uninitialised before the reference's layout is written into
    // it.
    av_channel_layout_uninit(&enc->ch_layout);
    effectiveLayout(&enc->ch_layout, ref->ch_layout);
    // The encoder's first listed sample format; the stream's own only when the codec lists none.
    enc->sample_fmt =
        codec->sample_fmts ? codec->sample_fmts[0] : static_cast<AVSampleFormat>(ref->format);
    // Timestamps count samples, the unit next() advances pts by.
    enc->time_base = {1, ref->sample_rate};
    // Keep the stream's bitrate where the codec has fixed rates (AC-3, MP2, MP3 frames).
    if (ref->bit_rate > 0 && ref->codec_id != AV_CODEC_ID_AAC) enc->bit_rate = ref->bit_rate;
    if (ref->codec_id == AV_CODEC_ID_AAC) enc->profile = FF_PROFILE_AAC_LOW;
    if (ref->codec_id == AV_CODEC_ID_FLAC) {
        // The decoder holds every frame to the stream header's sample size and block limit.
        const int bits = ref->bits_per_raw_sample > 0 ? ref->bits_per_raw_sample : 16;
        // A 24-bit stream is encoded from 32-bit samples with bits_per_raw_sample 24; an unknown
        // depth counts as 16.
        enc->sample_fmt = bits > 16 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
        enc->bits_per_raw_sample = bits;
        const int maxBlock = flacMaxBlock(ref);
        // A limit of 4096 gives 4096-sample frames, 65535 gives 4608; under 16 or none keeps the
        // encoder's choice.
        if (maxBlock >= 16) enc->frame_size = std::min(maxBlock, 4608);
    }
    int err = avcodec_open2(enc.get(), codec, nullptr);
    // Retried once, and only when a bitrate was set; a failure without one is thrown at once.
    if (err < 0 && enc->bit_rate > 0) {
        enc->bit_rate = 0;  // an odd stream bitrate: take the encoder's default
        err = avcodec_open2(enc.get(), codec, nullptr);
    }
    if (err < 0)
        throw TranscodeError(std::string("cannot open the ") + codec->name +
                             " encoder: " + avErrorText(err));
    return enc;
}

SilenceEncoder::SilenceEncoder(const AVCodecParameters* ref)
    : enc_(openSoundEncoder(ref)), frame_(makeFrame()) {
    if (!frame_) throw TranscodeError("out of memory");
    // An encoder that reports no fixed frame size gets 1024 samples per frame.
    frameSamples_ = enc_->frame_size > 0 ? enc_->frame_size : 1024;

    frame_->nb_samples = frameSamples_;
    frame_->format = enc_->sample_fmt;
    frame_->sample_rate = enc_->sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout);
    if (av_frame_get_buffer(frame_.get(), 0) < 0) throw TranscodeError("out of memory");
    // Filled once: every frame sent is this buffer, only its pts changes.
    av_samples_set_silence(frame_->extended_data, 0, frameSamples_, enc_->ch_layout.nb_channels,
                           enc_->sample_fmt);
}

PacketPtr SilenceEncoder::next() {
    PacketPtr pkt = makePacket();
    // Each EAGAIN sends one more silent frame, so an encoder that holds several frames back gets
    // them; 64 rounds bound the wait for a packet.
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

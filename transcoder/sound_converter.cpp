/*
 * Decodes one input stream, resamples its frames to the copied track's format, buffers the samples
 * in an audio FIFO and cuts them into encoder-sized frames. The data goes from convert to the
 * decoder, then encodeFrom, the FIFO, encodeFifo, the encoder and receive, into `out`. nextPts_ is
 * set by convert from the first timestamped packet and advanced by encodeFifo per frame. A null
 * packet comes last: it drains the decoder, the resampler, the FIFO and the encoder, in that
 * order.
 */
#include "sound_converter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "silence_encoder.h"
#include "transcode_error.h"

SoundConverter::SoundConverter(const AVStream* in, const AVCodecParameters* ref)
    : enc_(openSoundEncoder(ref)), frame_(makeFrame()) {
    // The decoder follows the input's codec and the encoder the reference's, so the two can
    // differ.
    const AVCodec* codec = avcodec_find_decoder(in->codecpar->codec_id);
    if (!codec) throw TranscodeError("no decoder for the sound track to convert");
    dec_.reset(avcodec_alloc_context3(codec));
    if (!dec_ || !frame_ || avcodec_parameters_to_context(dec_.get(), in->codecpar) < 0)
        throw TranscodeError("out of memory");
    dec_->pkt_timebase = in->time_base;
    if (const int err = avcodec_open2(dec_.get(), codec, nullptr); err < 0)
        throw TranscodeError("cannot decode the sound track to convert: " + avErrorText(err));
    frameSamples_ = enc_->frame_size > 0 ? enc_->frame_size : 1024;
    // Room for one frame to start with; av_audio_fifo_write grows the FIFO as needed.
    fifo_.reset(av_audio_fifo_alloc(enc_->sample_fmt, enc_->ch_layout.nb_channels, frameSamples_));
    if (!fifo_) throw TranscodeError("out of memory");
}

// swr_ is a raw pointer, so it is freed here; swr_free accepts a null context.
SoundConverter::~SoundConverter() { swr_free(&swr_); }

void SoundConverter::convert(const AVPacket* pkt, AVRational timeBase,
                             std::vector<PacketPtr>& out) {
    // Only the first timestamped packet sets the start: pts 90000 in 1/90000 at 48 kHz gives
    // sample 48000.
    if (pkt && nextPts_ == AV_NOPTS_VALUE) {
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE) nextPts_ = av_rescale_q(ts, timeBase, {1, enc_->sample_rate});
    }
    // A packet that does not decode is left out: the converted track is the joiner's own sound.
    if (avcodec_send_packet(dec_.get(), pkt) >= 0 || !pkt) {
        while (avcodec_receive_frame(dec_.get(), frame_.get()) >= 0) {
            encodeFrom(frame_.get(), out);
            av_frame_unref(frame_.get());
        }
    }
    // At the end, the resampler's held samples go first, then the FIFO's remainder, then the
    // encoder's delayed packets.
    if (!pkt) {
        encodeFrom(nullptr, out);
        encodeFifo(true, out);
        avcodec_send_frame(enc_.get(), nullptr);
        receive(out);
    }
}

void SoundConverter::encodeFrom(AVFrame* decoded, std::vector<PacketPtr>& out) {
    // The resampler is set up from the first decoded frame's layout, format and rate, and later
    // frames go through the same setup.
    if (!swr_ && decoded) {
        if (swr_alloc_set_opts2(&swr_, &enc_->ch_layout, enc_->sample_fmt, enc_->sample_rate,
                                &decoded->ch_layout, static_cast<AVSampleFormat>(decoded->format),
                                decoded->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr_) < 0)
            throw TranscodeError("cannot convert the sound track's samples");
    }
    // A flush before any frame was decoded has no resampler and nothing to drain.
    if (!swr_) return;
    const int in = decoded ? decoded->nb_samples : 0;
    // This is an upper bound for `in` samples plus what the resampler holds: 1152 samples from
    // 44.1 kHz to 48 kHz give a little over 1254.
    const int room = swr_get_out_samples(swr_, in);
    if (room <= 0) return;
    uint8_t** data = nullptr;
    if (av_samples_alloc_array_and_samples(&data, nullptr, enc_->ch_layout.nb_channels, room,
                                           enc_->sample_fmt, 0) < 0)
        throw TranscodeError("out of memory");
    const int made =
        swr_convert(swr_, data, room,
                    decoded ? const_cast<const uint8_t**>(decoded->extended_data) : nullptr, in);
    // The buffer is freed before a conversion error is thrown, so it never leaks.
    if (made > 0) av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(data), made);
    av_freep(&data[0]);
    av_freep(&data);
    if (made < 0) throw TranscodeError("cannot convert the sound track's samples");
    encodeFifo(false, out);
}

void SoundConverter::encodeFifo(bool flush, std::vector<PacketPtr>& out) {
    // Without flush only whole frames leave the FIFO; with flush the short rest leaves too.
    while (av_audio_fifo_size(fifo_.get()) >= frameSamples_ ||
           (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
        FramePtr f = makeFrame();
        if (!f) throw TranscodeError("out of memory");
        // The last frame is padded with silence to the codec's frame size.
        f->nb_samples = frameSamples_;
        f->format = enc_->sample_fmt;
        f->sample_rate = enc_->sample_rate;
        av_channel_layout_copy(&f->ch_layout, &enc_->ch_layout);
        if (av_frame_get_buffer(f.get(), 0) < 0) throw TranscodeError("out of memory");
        av_samples_set_silence(f->extended_data, 0, frameSamples_, enc_->ch_layout.nb_channels,
                               enc_->sample_fmt);
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->extended_data), frameSamples_);
        // With no timestamped packet seen, the track starts at sample 0.
        if (nextPts_ == AV_NOPTS_VALUE) nextPts_ = 0;
        f->pts = nextPts_;
        nextPts_ += frameSamples_;
        if (const int err = avcodec_send_frame(enc_.get(), f.get()); err < 0)
            throw TranscodeError("cannot encode the converted sound track: " + avErrorText(err));
        receive(out);
    }
}

// Takes every packet the encoder has ready; EAGAIN means it wants more input, EOF that it is fully
// flushed.
void SoundConverter::receive(std::vector<PacketPtr>& out) {
    for (;;) {
        PacketPtr pkt = makePacket();
        const int err = avcodec_receive_packet(enc_.get(), pkt.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0)
            throw TranscodeError("cannot encode the converted sound track: " + avErrorText(err));
        out.push_back(std::move(pkt));
    }
}

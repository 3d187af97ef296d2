/*
 * Opens media files into owning handles and picks the video and audio streams for the copy join.
 * Both pickers return null rather than a stream whose size or sample parameters are unusable.
 */
#include "engine/av_input.h"

AvInputPtr openAvInput(const QString& path, QString* error) {
    AVFormatContext* raw = nullptr;
    const QByteArray name = path.toUtf8();
    if (avformat_open_input(&raw, name.constData(), nullptr, nullptr) < 0) {
        *error = QStringLiteral("cannot be opened");
        return nullptr;
    }
    // Wrapped only after a successful open, so a failing stream-info read below still closes the
    // file through the handle.
    AvInputPtr fmt(raw);
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) {
        *error = QStringLiteral("cannot be read");
        return nullptr;
    }
    return fmt;
}

AVStream* bestVideoStream(AVFormatContext* fmt) {
    const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0) return nullptr;
    AVStream* s = fmt->streams[v];
    if ((s->disposition & AV_DISPOSITION_ATTACHED_PIC) || s->codecpar->width <= 0 ||
        s->codecpar->height <= 0)
        return nullptr;
    return s;
}

AVStream* bestAudioStream(AVFormatContext* fmt) {
    const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // The video index is passed as the related stream, so audio tied to it is preferred; a
    // negative index means no preference.
    const int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
    if (a < 0) return nullptr;
    AVStream* s = fmt->streams[a];
    if (s->codecpar->sample_rate <= 0 || s->codecpar->ch_layout.nb_channels <= 0) return nullptr;
    return s;
}

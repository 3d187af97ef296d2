/*
 * Turns the media library's reads of a file into Result values with texts for the user.
 * probeRowMedia builds a row's probe from probeMediaOnce and the stream format, whose joined-up
 * length overrides the durations. probeStreamFormat keeps results, failures included, in a shared
 * cache keyed by path, size and modification time, guarded by a mutex. scanStreamSpans and
 * checkNotCutOff turn the library's findings into Failures the same way.
 */
#include "engine/stream_format.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <cmath>

#include "platform/app_error.h"

namespace {

// Why the media library could not read a file, in the engine's words.
Failure readFailure(ReadProblem problem) {
    switch (problem) {
        case ReadProblem::CannotOpen:
            return Failure(QStringLiteral("cannot be opened"));
        case ReadProblem::NoStreams:
            return Failure(QStringLiteral("has no video or audio stream"));
        case ReadProblem::CannotReadToEnd:
            return Failure(QStringLiteral("cannot be read to its end"));
        case ReadProblem::OutOfMemory:
            return Failure(QStringLiteral("out of memory"));
        case ReadProblem::CannotRead:
        // CannotRead, and None should it reach here, share the generic text below.
        case ReadProblem::None:
            break;
    }
    return Failure(QStringLiteral("cannot be read"));
}

Result<StreamFormat> probeUncached(const QString& path) {
    FileFactsRead read = readFileFacts(path.toStdString());
    if (read.problem != ReadProblem::None) return readFailure(read.problem);
    return std::move(read.facts);
}

}  // namespace

MediaProbeResult probeRowMedia(const QString& path) {
    std::optional<MediaProbeResult> probed;
    QString unreadable;
    try {
        // A failed first probe is not yet an error; its message is kept in case the stream format
        // cannot stand in.
        probed = probeMediaOnce(path);
    } catch (const AppError& e) {
        unreadable = e.message();
    }
    const Result<StreamFormat> format = probeStreamFormat(path);
    // Without a stream format giving a joined length, the first probe's result stands. If that
    // probe failed too, its error is thrown again.
    if (!format || !format->joinedSeconds) {
        if (!probed) throw AppError(unreadable);
        return *probed;
    }
    // If only the stream format could be read, the frame size and stream flags come from it, with
    // "x" when there is no video.
    MediaProbeResult r = probed.value_or(MediaProbeResult{});
    if (!probed) {
        if (const auto& v = format->video)
            r.frameSizeText = QStringLiteral("%1x%2").arg(v->width).arg(v->height);
        else
            r.frameSizeText = QStringLiteral("x");
        r.hasVideo = format->video.has_value();
        r.hasAudio = format->audio.has_value();
    }
    // One length for the whole file and its streams: the joined-up timeline's.
    const double seconds = *format->joinedSeconds;
    r.durationSec = seconds;
    // A stream the file lacks gets -1.
    r.videoSec = r.hasVideo ? seconds : -1;
    r.audioSec = r.hasAudio ? seconds : -1;
    return r;
}

Result<StreamFormat> probeStreamFormat(const QString& path) {
    // The window asks again whenever rows or the profile change; a file that has not changed
    // since it was read is not read again.
    const QFileInfo info(path);
    // The key joins the absolute path, size and modification time with newlines, so a change to
    // any of them reads the file afresh.
    const QString key = info.absoluteFilePath() + QLatin1Char('\n') + QString::number(info.size()) +
                        QLatin1Char('\n') +
                        QString::number(info.lastModified().toMSecsSinceEpoch());
    static QMutex mutex;
    static QHash<QString, Result<StreamFormat>> cache;
    {
        const QMutexLocker lock(&mutex);
        // The lock is held only for the lookup and the insert. Two threads may read the same file
        // at once, and the later insert replaces the earlier one.
        if (const auto it = cache.constFind(key); it != cache.cend()) return *it;
    }
    const Result<StreamFormat> f = probeUncached(path);
    // A missing file is not cached, so it is read again once it appears.
    if (!info.exists()) return f;
    const QMutexLocker lock(&mutex);
    // Past 10000 entries the whole cache is dropped, not single entries.
    if (cache.size() > 10000) cache.clear();
    cache.insert(key, f);
    return f;
}

Result<StreamSpans> scanStreamSpans(const QString& path) {
    // Calls the library's overload taking a std::string.
    StreamSpans spans = scanStreamSpans(path.toStdString());
    if (spans.problem != ReadProblem::None) return readFailure(spans.problem);
    return spans;
}

Result<void> checkNotCutOff(const QString& path) {
    const std::optional<CutOff> cut = findCutOff(path.toStdString());
    // No cut found means the file is whole.
    if (!cut) return {};
    // Names the size the file holds and what its header or index needs, depending on cut->header.
    return Failure(QStringLiteral("it is cut off (it holds %1 bytes, but its %2 needs %3)")
                       .arg(QString::number(cut->holds),
                            cut->header ? QStringLiteral("header") : QStringLiteral("index"),
                            QString::number(cut->needs)));
}

// 1920x1080 gives 17280 − 17280 = 0, so "1080p". 854x480 gives 7686 − 7680 = 6, so "480p". 720x576
// differs by 2736 and stays "720x576", as does any size with a height of 0 or less.
QString sizeText(int width, int height) {
    // 16:9 within a few pixels: 1920x1080, 1280x720, 854x480, 640x360.
    if (height > 0 && std::abs(width * 9 - height * 16) <= 16)
        return QString::number(height) + QLatin1Char('p');
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}

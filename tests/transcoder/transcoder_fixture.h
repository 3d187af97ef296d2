/*
 * Helpers for encoder tests. runEncoder starts the built program as a child process and captures
 * its exit status and output. probe runs ffprobe twice, once for streams and format and once for
 * packet timestamps, to fill MediaFacts. inputSeconds gives the length a join of the inputs should
 * have. verifyGoodRun checks a Run and its probed output against that length, including the "Pos:"
 * status lines read from stdout.
 */
#pragma once

// Runs the built encoder program and measures its output with ffprobe.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <limits>
#include <map>

#include "tests/support/test_clips.h"

namespace TranscoderFixture {

struct Run {
    // exitCode stays -1 and both outputs stay empty when the run timed out.
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

inline QString program() { return TestClips::builtAppFile(QStringLiteral("asapi.dll")); }

// The default timeout is 120000 ms, two minutes. On timeout the process is killed and waited for
// so it does not outlive the test, and the run counts as crashed.
inline Run runEncoder(const QStringList& args, int timeoutMs = 120000) {
    QProcess p;
    p.start(program(), args);
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.crashed = true;
        return r;
    }
    // Only an abnormal exit counts as a crash; a nonzero exit code is left for the caller to
    // judge.
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

struct StreamFacts {
    QString codec;
    int width = 0;
    int height = 0;
    double fps = 0;
    QString displayAspect;
    int sampleRate = 0;
    int channels = 0;
    // start begins at the largest double so the first packet's timestamp replaces it through
    // std::min. With no packets, end (0) is not above start, so duration() is 0.
    double start = std::numeric_limits<double>::max();
    double end = 0;
    double duration() const { return end > start ? end - start : 0; }
};

struct MediaFacts {
    bool ok = false;
    int streams = 0;
    QString format;
    double duration = 0;
    bool hasVideo = false;
    bool hasAudio = false;
    StreamFacts video;
    StreamFacts audio;
};

// "-v error -of json" goes before the caller's arguments. An empty object comes back on timeout or
// a nonzero exit, and probe treats that as unreadable output.
inline QJsonObject ffprobeJson(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                   QStringLiteral("-of"), QStringLiteral("json")} +
                                           args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// ffprobe gives rates as "num/den", for example "30000/1001" ≈ 29.97. Anything without exactly two
// parts, or with a zero denominator, gives 0.
inline double rationalValue(const QString& r) {
    const QStringList parts = r.split(QLatin1Char('/'));
    if (parts.size() != 2 || parts[1].toDouble() == 0) return 0;
    return parts[0].toDouble() / parts[1].toDouble();
}

// Stream facts, and each stream's extent taken from its packets (start of the first to the end
// of the last), which is what players see.
inline MediaFacts probe(const QString& path) {
    MediaFacts f;
    const QJsonObject info =
        ffprobeJson({QStringLiteral("-show_streams"), QStringLiteral("-show_format"), path});
    if (info.isEmpty()) return f;
    f.ok = true;
    f.format = info[QStringLiteral("format")].toObject()[QStringLiteral("format_name")].toString();
    f.duration =
        info[QStringLiteral("format")].toObject()[QStringLiteral("duration")].toString().toDouble();
    // Maps ffprobe's stream index to the facts being filled, so packets can be credited to their
    // stream. Only the first video and first audio stream get an entry; other streams are counted,
    // but their packets are skipped.
    std::map<int, StreamFacts*> byIndex;
    for (const QJsonValue& v : info[QStringLiteral("streams")].toArray()) {
        const QJsonObject s = v.toObject();
        ++f.streams;
        const QString type = s[QStringLiteral("codec_type")].toString();
        StreamFacts* sf = nullptr;
        if (type == QLatin1String("video") && !f.hasVideo) {
            f.hasVideo = true;
            sf = &f.video;
            sf->width = s[QStringLiteral("width")].toInt();
            sf->height = s[QStringLiteral("height")].toInt();
            sf->fps = rationalValue(s[QStringLiteral("r_frame_rate")].toString());
            sf->displayAspect = s[QStringLiteral("display_aspect_ratio")].toString();
        } else if (type == QLatin1String("audio") && !f.hasAudio) {
            f.hasAudio = true;
            sf = &f.audio;
            // sample_rate comes as a JSON string, hence toString() before toInt().
            sf->sampleRate = s[QStringLiteral("sample_rate")].toString().toInt();
            sf->channels = s[QStringLiteral("channels")].toInt();
        }
        if (sf) {
            sf->codec = s[QStringLiteral("codec_name")].toString();
            byIndex[s[QStringLiteral("index")].toInt()] = sf;
        }
    }
    const QJsonObject packets =
        ffprobeJson({QStringLiteral("-show_entries"),
                     QStringLiteral("packet=stream_index,pts_time,dts_time,duration_time"), path});
    for (const QJsonValue& v : packets[QStringLiteral("packets")].toArray()) {
        const QJsonObject p = v.toObject();
        const auto it = byIndex.find(p[QStringLiteral("stream_index")].toInt());
        if (it == byIndex.end()) continue;
        // The decode time stands in when a packet has no presentation time; packets with neither
        // are ignored.
        QString t = p[QStringLiteral("pts_time")].toString();
        if (t.isEmpty()) t = p[QStringLiteral("dts_time")].toString();
        if (t.isEmpty()) continue;
        const double ts = t.toDouble();
        it->second->start = std::min(it->second->start, ts);
        // A packet at 9.96 s lasting 0.04 s pushes end to 10.0 s; a missing duration counts as 0.
        it->second->end = std::max(it->second->end,
                                   ts + p[QStringLiteral("duration_time")].toString().toDouble());
    }
    return f;
}

// How long an input plays when joined: from its first packet to the end of its video (its audio
// is fitted to that), or its audio's length when it has no video.
inline double inputSeconds(const QString& path) {
    const MediaFacts f = probe(path);
    if (!f.hasVideo) return f.audio.duration();
    // Audio at 0.00 s and video from 0.04 s to 10.04 s give 10.04 s, because the earlier start
    // counts.
    const double start = f.hasAudio ? std::min(f.video.start, f.audio.start) : f.video.start;
    return f.video.end - start;
}

// "--" entries are skipped, and the other inputs' lengths are summed.
inline double inputSeconds(const QStringList& paths) {
    double sum = 0;
    for (const QString& p : paths) {
        if (p != QLatin1String("--")) sum += inputSeconds(p);
    }
    return sum;
}

// The positions of the "Pos:" status lines, in order; each line must end with a carriage return.
inline QList<double> statusPositions(const QString& out) {
    QList<double> positions;
    // A match needs exactly one decimal digit and a trailing carriage return, so a status line
    // ending only in a newline is not counted.
    static const QRegularExpression re(QStringLiteral("Pos: *([0-9]+\\.[0-9])s [^\\r\\n]*\\r"));
    auto it = re.globalMatch(out);
    while (it.hasNext()) positions << it.next().captured(1).toDouble();
    return positions;
}

// The checks every successful run shares: exit status, status lines, stream sync.
inline void verifyGoodRun(const Run& r, const MediaFacts& f, double expectedSeconds) {
    // A failing QVERIFY2 returns from this helper only, not from the calling test.
    QVERIFY2(!r.crashed, "the encoder crashed or hung");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(f.ok, "ffprobe cannot read the output");
    const QList<double> pos = statusPositions(r.out);
    QVERIFY2(!pos.isEmpty(), "no Pos: status line");
    for (int i = 1; i < pos.size(); ++i) QVERIFY2(pos[i] >= pos[i - 1], "Pos: went backwards");
    // The last reported position may differ from the expected length by under 0.15 s; each
    // stream's packet extent may differ by under 0.1 s.
    QVERIFY2(qAbs(pos.last() - expectedSeconds) < 0.15,
             qPrintable(QStringLiteral("last Pos: %1").arg(pos.last())));
    if (f.hasVideo)
        QVERIFY2(qAbs(f.video.duration() - expectedSeconds) < 0.1,
                 qPrintable(QStringLiteral("video lasts %1 s, expected %2 s")
                                .arg(f.video.duration())
                                .arg(expectedSeconds)));
    if (f.hasAudio)
        QVERIFY2(qAbs(f.audio.duration() - expectedSeconds) < 0.1,
                 qPrintable(QStringLiteral("audio lasts %1 s, expected %2 s")
                                .arg(f.audio.duration())
                                .arg(expectedSeconds)));
    if (f.hasVideo && f.hasAudio)
        QVERIFY2(qAbs(f.video.duration() - f.audio.duration()) < 0.1, "audio and video differ");
}

}  // namespace TranscoderFixture

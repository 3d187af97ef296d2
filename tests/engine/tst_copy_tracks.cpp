// A Copy job keeps every track the output's file type holds: further sound tracks (with their
// languages), subtitles, camera telemetry and the timecode, matched between the files by kind
// and order; a file without a track gets silence (sound) or nothing there; a track the file
// type cannot hold is left out; an MP4's camera settings (moov/udta) go with it. The plan says
// what happens to each track before Start.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

extern "C" {
#include <libavformat/avformat.h>
}

#include "engine/copy_plan.h"
#include "engine/join_job.h"
#include "profiles/profile_file.h"
#include "support/test_clips.h"

namespace {

constexpr double kSeconds = 2.0;

QString shippedProfile(const QString& type) {
    return QProcessEnvironment::systemEnvironment().value("ORVANE_SOURCE_DIR") + "/data/Profiles/" +
           type + " - Original video and audio (no re-encoding).bpf";
}

// One packet as read back.
struct Packet {
    double time = 0;
    QByteArray data;
};

struct Track {
    QString type;  // "video", "audio", "subtitle", "data"
    QString tag;   // the sample entry, "gpmd"
    QString language;
    QString timecode;
    QList<Packet> packets;
};

QList<Track> readTracks(const QString& file) {
    QList<Track> tracks;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(file).constData(), nullptr, nullptr) < 0)
        return tracks;
    avformat_find_stream_info(fmt, nullptr);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* s = fmt->streams[i];
        Track t;
        t.type = av_get_media_type_string(s->codecpar->codec_type);
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        av_fourcc_make_string(tag, s->codecpar->codec_tag);
        t.tag = tag;
        if (auto* e = av_dict_get(s->metadata, "language", nullptr, 0)) t.language = e->value;
        if (auto* e = av_dict_get(s->metadata, "timecode", nullptr, 0)) t.timecode = e->value;
        tracks << t;
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        const AVStream* s = fmt->streams[pkt->stream_index];
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        tracks[pkt->stream_index].packets
            << Packet{ts * av_q2d(s->time_base),
                      QByteArray(reinterpret_cast<const char*>(pkt->data), pkt->size)};
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return tracks;
}

QList<Track> ofType(const QList<Track>& tracks, const QString& type) {
    QList<Track> list;
    for (const Track& t : tracks)
        if (t.type == type && t.tag != "tmcd" && t.tag != "text") list << t;
    return list;
}

// The QuickTime timed-text track of `file` turned into camera telemetry the way action cameras
// write it: sample entry gpmd, handler meta. The samples keep their bytes.
bool makeTelemetry(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite)) return false;
    QByteArray d = f.readAll();
    const auto u32 = [&](qsizetype at) {
        return (quint32(uchar(d[at])) << 24) | (quint32(uchar(d[at + 1])) << 16) |
               (quint32(uchar(d[at + 2])) << 8) | quint32(uchar(d[at + 3]));
    };
    bool patched = false;
    // Walks the boxes down to each track's handler and sample description.
    std::function<void(qsizetype, qsizetype, qsizetype*)> walk = [&](qsizetype from, qsizetype end,
                                                                     qsizetype* handler) {
        for (qsizetype at = from; at + 8 <= end;) {
            const qsizetype size = u32(at);
            const QByteArray type = d.mid(at + 4, 4);
            if (size < 8 || at + size > end) return;
            if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" ||
                type == "stbl") {
                qsizetype own = -1;
                walk(at + 8, at + size, type == "trak" ? &own : handler);
            } else if (type == "hdlr" && handler) {
                *handler = at + 16;  // after the header, version and flags, and the pre-defined
            } else if (type == "stsd" && handler && *handler >= 0 && d.mid(at + 20, 4) == "text") {
                d.replace(at + 20, 4, "gpmd");
                d.replace(*handler, 4, "meta");
                patched = true;
            }
            at += size;
        }
    };
    walk(0, d.size(), nullptr);
    return patched && f.seek(0) && f.write(d) == d.size();
}

quint32 be32(const QByteArray& d, qsizetype at) {
    return (quint32(uchar(d[at])) << 24) | (quint32(uchar(d[at + 1])) << 16) |
           (quint32(uchar(d[at + 2])) << 8) | quint32(uchar(d[at + 3]));
}

QByteArray box(const QByteArray& type, const QByteArray& body) {
    QByteArray b(4, '\0');
    const quint32 size = 8 + body.size();
    for (int i = 0; i < 4; ++i) b[i] = char(size >> (24 - 8 * i));
    return b + type + body;
}

// The boxes of moov/udta, whole, by type.
QMap<QByteArray, QByteArray> userData(const QString& file) {
    QMap<QByteArray, QByteArray> found;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return found;
    const QByteArray d = f.readAll();
    const auto walk = [&](qsizetype from, qsizetype end, const auto& self, int depth) -> void {
        for (qsizetype at = from; at + 8 <= end;) {
            const qsizetype size = be32(d, at);
            if (size < 8 || at + size > end) return;
            const QByteArray type = d.mid(at + 4, 4);
            if (depth == 2) found[type] = d.mid(at, size);
            if ((depth == 0 && type == "moov") || (depth == 1 && type == "udta"))
                self(at + 8, at + size, self, depth + 1);
            at += size;
        }
    };
    walk(0, d.size(), walk, 0);
    return found;
}

// Camera settings in the file's user data, as action cameras keep them: a udta box with the
// firmware and the recording settings, here at the end of moov (the file's last box).
bool addCameraSettings(const QString& file, const QByteArray& firmware) {
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite)) return false;
    QByteArray d = f.readAll();
    QByteArray settings;
    for (int i = 0; i < 40; ++i) settings += char(i * 7);
    const QByteArray udta = box("udta", box("FIRM", firmware) + box("SETT", settings));
    for (qsizetype at = 0; at + 8 <= d.size();) {
        const qsizetype size = be32(d, at);
        if (size < 8) return false;
        if (d.mid(at + 4, 4) == "moov" && at + size == d.size()) {
            d.replace(at, 4, box("", QByteArray(size + udta.size() - 8, '\0')).left(4));
            d += udta;
            return f.seek(0) && f.write(d) == d.size();
        }
        at += size;
    }
    return false;
}

}  // namespace

class TestCopyTracks : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString encoder_;

    QString clip(const QString& name) const { return dir_.filePath(name); }

    // A Matroska file with H.264, English and French AAC (the French one at another pitch)
    // and English SRT subtitles; without the French track when `second` is false.
    bool makeMultiTrack(const QString& name, int pitch, bool second, int secondRate = 44100,
                        const QString& ext = ".mkv") {
        const QString srt = clip(name + ".srt");
        QFile s(srt);
        if (!s.open(QIODevice::WriteOnly)) return false;
        s.write(QString("1\n00:00:00,500 --> 00:00:01,000\n%1 one\n\n"
                        "2\n00:00:01,200 --> 00:00:01,800\n%1 two\n\n")
                    .arg(name)
                    .toUtf8());
        s.close();
        QStringList args{
            "-f", "lavfi", "-i", QString("testsrc=size=160x120:rate=25:duration=%1").arg(kSeconds),
            "-f", "lavfi", "-i", QString("sine=f=%1:duration=%2").arg(pitch).arg(kSeconds)};
        if (second)
            args << "-f"
                 << "lavfi"
                 << "-i"
                 << QString("sine=f=%1:duration=%2:sample_rate=%3")
                        .arg(pitch * 2)
                        .arg(kSeconds)
                        .arg(secondRate);
        args << "-i" << srt << "-map"
             << "0"
             << "-map"
             << "1";
        if (second)
            args << "-map"
                 << "2";
        args << "-map" << (second ? "3" : "2");
        args << "-c:v"
             << "libx264"
             << "-preset"
             << "ultrafast"
             << "-g"
             << "25"
             << "-c:a"
             << "aac"
             << "-c:s" << (ext == ".mp4" ? "mov_text" : "srt") << "-metadata:s:a:0"
             << "language=eng"
             << "-metadata:s:s:0"
             << "language=eng";
        if (second)
            args << "-metadata:s:a:1"
                 << "language=fra";
        return TestClips::ffmpeg(args << clip(name + ext));
    }

    // An action-camera chapter: H.264, AAC, a telemetry track with a sample every half
    // second, and a timecode track.
    bool makeCameraChapter(const QString& name, const QString& timecode) {
        const QString srt = clip(name + ".tele.srt");
        QFile s(srt);
        if (!s.open(QIODevice::WriteOnly)) return false;
        for (int i = 0; i < 4; ++i)
            s.write(QString("%1\n00:00:0%2,%3 --> 00:00:0%4,%5\n%6 sample %1\n\n")
                        .arg(i + 1)
                        .arg(i / 2)
                        .arg(i % 2 ? "500" : "000")
                        .arg((i + 1) / 2)
                        .arg((i + 1) % 2 ? "500" : "000")
                        .arg(name)
                        .toUtf8());
        s.close();
        const QString file = clip(name + ".mp4");
        return TestClips::ffmpeg(
                   {"-f",        "lavfi",
                    "-i",        QString("testsrc=size=160x120:rate=25:duration=%1").arg(kSeconds),
                    "-f",        "lavfi",
                    "-i",        QString("sine=duration=%1").arg(kSeconds),
                    "-i",        srt,
                    "-map",      "0",
                    "-map",      "1",
                    "-map",      "2",
                    "-c:v",      "libx264",
                    "-preset",   "ultrafast",
                    "-c:a",      "aac",
                    "-c:s",      "mov_text",
                    "-timecode", timecode,
                    "-f",        "mov",
                    file}) &&
               makeTelemetry(file) && addCameraSettings(file, "HD9.01." + name.toLatin1());
    }

    JoinJobSettings settings(const QStringList& inputs, const QString& type,
                             const QString& output) const {
        JoinJobSettings s;
        for (const QString& in : inputs) s.rows << JobRow{clip(in), kSeconds};
        s.tempDir = dir_.filePath("temp");
        s.appDir = dir_.path() + "/";
        s.outputExt = "." + type.toLower();
        s.outputPath = dir_.filePath(output + s.outputExt);
        s.profilePath = shippedProfile(type);
        s.choices = presetChoices(ProfileFile(s.profilePath));
        s.encoderPath = encoder_;
        s.programName = "Orvane Video Joiner";
        return s;
    }

    JobResult run(const JoinJobSettings& s) {
        JoinJob job(s);
        QSignalSpy finished(&job, &JoinJob::finished);
        job.start();
        if (!job.isFinished()) finished.wait(300000);
        return job.result();
    }

private slots:
    void initTestCase() {
        encoder_ = TestClips::builtAppFile("asapi.dll");
        if (!QFileInfo(encoder_).isExecutable()) QSKIP("the encoder asapi.dll is not built");
        QVERIFY(dir_.isValid());
        QVERIFY(makeMultiTrack("a", 300, true));
        QVERIFY(makeMultiTrack("b", 400, true));
        QVERIFY(makeMultiTrack("c", 500, false));
        QVERIFY(makeMultiTrack("d", 600, true, 48000));
        QVERIFY(makeMultiTrack("t1", 300, true, 44100, ".mp4"));
        QVERIFY(makeMultiTrack("t2", 400, true, 44100, ".mp4"));
        // MP4s with cover art, which an MP4 keeps in its header rather than as a track.
        QVERIFY(TestClips::ffmpeg(
            {"-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1", clip("cover.png")}));
        for (const QString name : {"cover1", "cover2"})
            QVERIFY(TestClips::ffmpeg({"-i", clip("c.mkv"), "-i", clip("cover.png"), "-map", "0:v",
                                       "-map", "0:a", "-map", "1", "-c", "copy", "-c:v:1", "png",
                                       "-disposition:v:1", "attached_pic", clip(name + ".mp4")}));
        QVERIFY(makeCameraChapter("GX010042", "01:00:00:00"));
        QVERIFY(makeCameraChapter("GX020042", "01:00:02:00"));
        QVERIFY(makeCameraChapter("GX030042", "01:00:04:00"));
    }

    void tracksKept_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("tracks");       // the plan's words for the kept tracks
        QTest::addColumn<QStringList>("leftOut");  // and for what the file type cannot hold
        QTest::addColumn<int>("sounds");
        QTest::addColumn<int>("subtitles");
        QTest::addColumn<bool>("telemetry");
        QTest::addColumn<QString>("timecode");

        const QStringList multi{"a.mkv", "b.mkv", "c.mkv"};
        const QStringList camera{"GX010042.mp4", "GX020042.mp4", "GX030042.mp4"};
        QTest::newRow("two sound tracks and subtitles, MKV")
            << "MKV" << multi << "picture, 2 sound tracks (eng, fra), subtitles (eng)"
            << QStringList{} << 2 << 1 << false << "";
        QTest::newRow("two sound tracks, MP4 without SRT")
            << "MP4" << multi << "picture, 2 sound tracks (eng, fra)"
            << QStringList{"SRT subtitles cannot go into MP4: left out"} << 2 << 0 << false << "";
        QTest::newRow("two sound tracks and timed-text subtitles, MP4")
            << "MP4" << QStringList{"t1.mp4", "t2.mp4"}
            << "picture, 2 sound tracks (eng, fra), subtitles (eng)" << QStringList{} << 2 << 1
            << false << "";
        QTest::newRow("cover art, MP4")
            << "MP4" << QStringList{"cover1.mp4", "cover2.mp4"} << "picture, sound (eng), cover art"
            << QStringList{} << 1 << 0 << false << "";
        QTest::newRow("telemetry and timecode, MP4")
            << "MP4" << camera << "picture, sound, telemetry, timecode 01:00:00:00" << QStringList{}
            << 1 << 0 << true << "01:00:00:00";
        QTest::newRow("timecode without telemetry, MKV")
            << "MKV" << camera << "picture, sound, timecode 01:00:00:00"
            << QStringList{"telemetry cannot go into Matroska: left out"} << 1 << 0 << false
            << "01:00:00:00";
    }
    void tracksKept() {
        QFETCH(QString, type);
        QFETCH(QStringList, inputs);
        QFETCH(QString, tracks);
        QFETCH(QStringList, leftOut);
        QFETCH(int, sounds);
        QFETCH(int, subtitles);
        QFETCH(bool, telemetry);
        QFETCH(QString, timecode);

        const JoinJobSettings s = settings(inputs, type, QTest::currentDataTag());
        const CopyPlan plan = CopyPlan::forRows(s.rows, s.outputExt);
        for (int i = 0; i < inputs.size(); ++i) QCOMPARE(plan.statusText(i), QString("Copy"));
        QCOMPARE(plan.tracksText(), tracks);
        QCOMPARE(plan.leftOutTexts(), leftOut);

        const JobResult r = run(s);
        QVERIFY2(r.outcome == JobResult::Outcome::Success, qPrintable(r.message + r.lastOutput));
        QVERIFY2(r.message.isEmpty(), qPrintable(r.message));  // no fallback

        const QList<Track> out = readTracks(s.outputPath);
        const QList<Track> audio = ofType(out, "audio");
        QCOMPARE(audio.size(), sounds);
        QCOMPARE(ofType(out, "subtitle").size(), subtitles);
        if (sounds == 2) {
            QCOMPARE(audio[0].language, QString("eng"));
            QCOMPARE(audio[1].language, QString("fra"));
        }
        const QList<Track> data = ofType(out, "data");
        QCOMPARE(data.size() == 1 && data[0].tag == "gpmd", telemetry);
        QCOMPARE(ofType(out, "video").value(0).timecode, timecode);
        if (!timecode.isEmpty() && type == "MP4") {
            // One timecode track for the whole file, at the first chapter's.
            int timecodes = 0;
            for (const Track& t : out)
                if (t.tag == "tmcd") {
                    ++timecodes;
                    QCOMPARE(t.timecode, timecode);
                }
            QCOMPARE(timecodes, 1);
        }

        // Each part's packets of the second sound track, subtitles and telemetry are in the
        // joined file byte for byte, in order, at the part's offset plus their own time. Sound
        // gives way only where the join lays it by design: the encoder's priming before the
        // part's start and what runs past its picture.
        const QList<Track> outSubs = ofType(out, "subtitle");
        for (int part = 0; part < inputs.size(); ++part) {
            const QList<Track> in = readTracks(clip(inputs[part]));
            // A part's time 0 is where its picture starts.
            double origin = 1e9;
            for (const Packet& p : ofType(in, "video")[0].packets)
                origin = std::min(origin, p.time);
            const double offset = part * kSeconds - origin;
            const auto missing = [&](const QList<Packet>& all, const QList<Packet>& own,
                                     bool timed) -> QString {
                qsizetype at = -1;
                for (qsizetype k = 0; k < all.size() && at < 0; ++k)
                    if (all[k].data == own.value(0).data) at = k;
                if (at < 0) return "its first packet is not there";
                for (qsizetype k = 0; k < own.size(); ++k) {
                    if (at + k >= all.size() || all[at + k].data != own[k].data)
                        return QString("packet %1 differs").arg(k);
                    if (timed && qAbs(all[at + k].time - (offset + own[k].time)) > 0.001)
                        return QString("packet %1 is at %2, not %3")
                            .arg(k)
                            .arg(all[at + k].time)
                            .arg(offset + own[k].time);
                }
                return {};
            };
            const auto expect = [&](const QString& problem, const char* what) {
                return qPrintable(
                    QString("%1 of part %2: %3").arg(what).arg(part + 1).arg(problem));
            };
            if (sounds == 2 && ofType(in, "audio").size() == 2) {
                QList<Packet> own;
                // Every packet but those within a frame of the part's picture's ends, which
                // the join may place on either side.
                const double frame = 1024.0 / 44100;
                for (const Packet& p : ofType(in, "audio")[1].packets)
                    if (const double t = p.time - origin; t > frame && t + 2 * frame < kSeconds)
                        own << p;
                const QString problem = missing(audio[1].packets, own, false);
                QVERIFY2(problem.isEmpty(), expect(problem, "sound track 2"));
            }
            if (subtitles) {
                // The cues; an MP4's empty timed-text samples between them only fill time.
                const auto cues = [](const QList<Packet>& all) {
                    QList<Packet> kept;
                    for (const Packet& p : all)
                        if (p.data != QByteArray(2, '\0')) kept << p;
                    return kept;
                };
                const QString problem = missing(cues(outSubs[0].packets),
                                                cues(ofType(in, "subtitle")[0].packets), true);
                QVERIFY2(problem.isEmpty(), expect(problem, "subtitles"));
            }
            if (telemetry) {
                const QString problem =
                    missing(data[0].packets, ofType(in, "data")[0].packets, true);
                QVERIFY2(problem.isEmpty(), expect(problem, "telemetry"));
            }
        }
        if (type == "MP4" && telemetry) {
            // The first chapter's camera settings, byte for byte, beside the muxer's own.
            const QMap<QByteArray, QByteArray> first = userData(clip(inputs[0]));
            const QMap<QByteArray, QByteArray> joined = userData(s.outputPath);
            QVERIFY(first.contains("FIRM") && first.contains("SETT"));
            QCOMPARE(joined.value("FIRM"), first.value("FIRM"));
            QCOMPARE(joined.value("SETT"), first.value("SETT"));
        }
        if (telemetry) {
            qsizetype samples = 0;
            for (const QString& in : inputs)
                samples += ofType(readTracks(clip(in)), "data")[0].packets.size();
            QCOMPARE(data[0].packets.size(), samples);
        }
    }

    // A file without the second sound track: silence of its length there, said in the plan.
    void missingTrackIsSilence() {
        const JoinJobSettings s = settings({"a.mkv", "c.mkv", "b.mkv"}, "MKV", "silence");
        const CopyPlan plan = CopyPlan::forRows(s.rows, s.outputExt);
        QCOMPARE(plan.rowTrackNotes(1), QStringList{"no sound track 2: silence there"});
        QVERIFY(plan.rowTrackNotes(0).isEmpty());
        QVERIFY(plan.tracksSummary().contains("Row 2: no sound track 2: silence there"));

        const JobResult r = run(s);
        QVERIFY2(r.outcome == JobResult::Outcome::Success, qPrintable(r.message + r.lastOutput));
        QVERIFY2(r.message.isEmpty(), qPrintable(r.message));
        const QList<Track> second = ofType(readTracks(s.outputPath), "audio");
        QCOMPARE(second.size(), 2);
        // The track runs on without a hole through the middle part: packets no further apart
        // than one AAC frame, from the start to the end.
        const QList<Packet>& p = second[1].packets;
        const double frame = 1024.0 / 44100;
        for (qsizetype k = 1; k < p.size(); ++k)
            QVERIFY2(p[k].time - p[k - 1].time < frame + 0.002,
                     qPrintable(QString::number(p[k].time)));
        QVERIFY(p.first().time < frame);
        QVERIFY(p.last().time > 3 * kSeconds - 2 * frame);
    }

    // A file whose second sound track has another sample rate: that stretch is converted into
    // the track's format (not silence), said in the plan.
    void mismatchedTrackIsConverted() {
        const JoinJobSettings s = settings({"a.mkv", "d.mkv", "b.mkv"}, "MKV", "converted");
        const CopyPlan plan = CopyPlan::forRows(s.rows, s.outputExt);
        QCOMPARE(plan.statusText(1), QString("Copy"));
        QCOMPARE(
            plan.rowTrackNotes(1),
            QStringList{"sound track 2 converted: sample rate 48000 Hz differs from 44100 Hz"});

        const JobResult r = run(s);
        QVERIFY2(r.outcome == JobResult::Outcome::Success, qPrintable(r.message + r.lastOutput));
        QVERIFY2(r.message.isEmpty(), qPrintable(r.message));
        // The middle second holds d's own tone, converted, not silence; and it decodes cleanly.
        QProcess p;
        p.start("ffmpeg",
                {"-v", "info", "-nostdin", "-ss", QString::number(kSeconds + 0.5), "-t", "1", "-i",
                 s.outputPath, "-map", "0:a:1", "-af", "volumedetect", "-f", "null", "-"});
        QVERIFY(p.waitForFinished(60000));
        const QString log = QString::fromUtf8(p.readAllStandardError());
        const qsizetype at = log.indexOf("mean_volume: ");
        QVERIFY2(at >= 0, qPrintable(log));
        const double mean = log.mid(at + 13).section(' ', 0, 0).toDouble();
        QVERIFY2(mean > -40, qPrintable(log));
        QVERIFY2(!log.contains("Error", Qt::CaseInsensitive), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestCopyTracks)
#include "tst_copy_tracks.moc"

// Jobs with a Copy profile: matching rows are copied untouched, odd ones converted into the
// reference format and copied in, the joined file is proven before success, and a copy that
// does not hold up falls back to converting.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "engine/job_checks.h"
#include "engine/join_job.h"
#include "engine/join_proof.h"
#include "engine/stream_format.h"
#include "media/packet_log.h"
#include "media/stream_compat.h"
#include "support/test_clips.h"

namespace {

// The packet log of a join whose output is `file`: the packets before `cut` seconds are the first
// part's, the rest the second's.
bool writeHalvesLog(const QString& file, double cut, const QString& logPath) {
    ReadProblem problem = ReadProblem::None;
    const InputContextPtr fmt = openForReading(file.toStdString(), &problem);
    if (!fmt) return false;
    const StreamChoice choice = chooseStreams(fmt.get());
    PacketLogWriter log(logPath.toStdString());
    const PacketPtr pkt = makePacket();
    int64_t seq[2][2] = {{0, 0}, {0, 0}};
    while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
        const AVStream* st = fmt->streams[pkt->stream_index];
        if (st == choice.video || st == choice.audio) {
            const int s = st == choice.video ? 0 : 1;
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            const int part = ts * av_q2d(st->time_base) < cut - 0.001 ? 0 : 1;
            const AVCodecParameters* par = st->codecpar;
            log.add(
                {s == 0 ? 'v' : 'a', part, seq[part][s]++,
                 packetDigest(par->codec_id,
                              nalLengthSizeOf(par->codec_id, par->extradata, par->extradata_size),
                              pkt->data, pkt->size),
                 pkt->size, true});
        }
        av_packet_unref(pkt.get());
    }
    log.close();
    return true;
}

QString profilePath(const QString& kind) {
    return QProcessEnvironment::systemEnvironment().value("ORVANE_SOURCE_DIR") + "/data/Profiles/" +
           kind + " - Original video and audio (no re-encoding).bpf";
}

// A Copy profile the user made for another file type: the MKV one with its type changed.
QString userProfile(const QString& folder, const QString& type) {
    QFile shipped(profilePath("MKV"));
    if (!shipped.open(QIODevice::ReadOnly)) return {};
    QByteArray text = shipped.readAll();
    text.replace("Type=mkv", "Type=" + type.toLatin1());
    const QString path = folder + "/" + type.toUpper() + " - my copy.bpf";
    QFile user(path);
    if (!user.open(QIODevice::WriteOnly) || user.write(text) != text.size()) return {};
    return path;
}

// A one-second H.264/AAC clip of a lavfi picture source.
bool h264Clip(const QString& path, const QString& source, const QString& size, const QString& fps,
              int sampleRate, int channels, const QStringList& extra = {}, double seconds = 1.0) {
    const QString dur = QString::number(seconds);
    QStringList args{"-f", "lavfi", "-i",
                     QString("%1=size=%2:rate=%3:duration=%4").arg(source, size, fps, dur)};
    if (sampleRate > 0)
        args << "-f"
             << "lavfi"
             << "-i"
             << QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(sampleRate).arg(dur);
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "veryfast"
         << "-pix_fmt"
         << "yuv420p" << extra;
    if (sampleRate > 0)
        args << "-c:a"
             << "aac"
             << "-ac" << QString::number(channels);
    args << "-shortest" << path;
    return TestClips::ffmpeg(args);
}

// The checksum of every decoded picture, in order; with `allPictures`, also of those the file's
// edit list hides.
QStringList pictureChecksums(const QString& file, bool allPictures = false) {
    QProcess p;
    QStringList args{"-v", "error"};
    if (allPictures)
        args << "-ignore_editlist"
             << "1";
    p.start("ffmpeg", args + QStringList{"-i", file, "-map", "0:v", "-f", "framemd5", "-"});
    p.waitForFinished(60000);
    QStringList sums;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        sums << QString::fromLatin1(line.split(',').last().trimmed());
    }
    return sums;
}

// The digests of a file's sound packets, in order; with `before`, only those that start more than
// that many seconds before the picture ends, and end after its first picture (a hidden one too)
// starts.
QList<quint64> audioDigests(const QString& file, std::optional<double> before = std::nullopt) {
    QList<quint64> digests;
    ReadProblem problem = ReadProblem::None;
    const InputContextPtr fmt = openForReading(file.toStdString(), &problem);
    if (!fmt) return digests;
    const AVStream* audio = chooseStreams(fmt.get()).audio;
    double start = -1e9;
    double end = 0;
    if (before) {
        const Result<StreamSpans> spans = scanStreamSpans(file);
        if (!spans) return digests;
        start = spans->video.start;
        end = spans->video.end - *before;
    }
    const PacketPtr pkt = makePacket();
    while (audio && av_read_frame(fmt.get(), pkt.get()) >= 0) {
        const double tb = av_q2d(audio->time_base);
        if (pkt->stream_index == audio->index &&
            (!before || (pkt->pts * tb < end && (pkt->pts + pkt->duration) * tb > start + 0.001)))
            digests << packetDigest(audio->codecpar->codec_id, 0, pkt->data, pkt->size);
        av_packet_unref(pkt.get());
    }
    return digests;
}

// The digests of a file's picture packets, in order, those its edit list hides included.
QList<quint64> videoDigests(const QString& file) {
    QList<quint64> digests;
    ReadProblem problem = ReadProblem::None;
    const InputContextPtr fmt = openForReading(file.toStdString(), &problem);
    if (!fmt) return digests;
    const AVStream* video = chooseStreams(fmt.get()).video;
    const PacketPtr pkt = makePacket();
    while (video && av_read_frame(fmt.get(), pkt.get()) >= 0) {
        const AVCodecParameters* par = video->codecpar;
        if (pkt->stream_index == video->index)
            digests << packetDigest(
                par->codec_id, nalLengthSizeOf(par->codec_id, par->extradata, par->extradata_size),
                pkt->data, pkt->size);
        av_packet_unref(pkt.get());
    }
    return digests;
}

// Whether `whole` holds `part` as one run.
bool holdsRun(const QList<quint64>& whole, const QList<quint64>& part) {
    for (qsizetype at = whole.indexOf(part.value(0)); at >= 0; at = whole.indexOf(part[0], at + 1))
        if (whole.mid(at, part.size()) == part) return true;
    return false;
}

// A three-second H.264/AAC transport stream whose timestamps start `offset` seconds in.
bool tsClip(const QString& path, const QString& source, int offset) {
    return TestClips::ffmpeg({"-f",
                              "lavfi",
                              "-i",
                              source + "=size=320x180:rate=25:duration=3",
                              "-f",
                              "lavfi",
                              "-i",
                              "sine=frequency=440:sample_rate=48000:duration=3",
                              "-c:v",
                              "libx264",
                              "-preset",
                              "veryfast",
                              "-pix_fmt",
                              "yuv420p",
                              "-c:a",
                              "aac",
                              "-shortest",
                              "-f",
                              "mpegts",
                              "-output_ts_offset",
                              QString::number(offset),
                              path});
}

// The bytes of `parts` one after the other: recordings spliced as a broadcast recorder does.
bool spliced(const QString& path, const QStringList& parts) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    for (const QString& part : parts) {
        QFile in(part);
        if (!in.open(QIODevice::ReadOnly) || out.write(in.readAll()) != in.size()) return false;
    }
    return true;
}

// A three-second DVD-style program stream: MPEG-2, interlaced top field first unless
// `progressive`, with AC-3.
bool vobClip(const QString& path, const QString& source, bool progressive = false) {
    QStringList args{
        "-f",   "lavfi",      "-i",   source + "=size=352x288:rate=25:duration=3",
        "-f",   "lavfi",      "-i",   "sine=frequency=440:sample_rate=48000:duration=3",
        "-c:v", "mpeg2video", "-b:v", "1500k",
        "-g",   "12",         "-bf",  "2"};
    if (!progressive)
        args << "-flags"
             << "+ilme+ildct"
             << "-top"
             << "1";
    return TestClips::ffmpeg(args << "-c:a"
                                  << "ac3"
                                  << "-f"
                                  << "vob" << path);
}

// Each decoded picture's interlacing: "tt" top field first, "bb" bottom first, "progressive".
QStringList pictureFields(const QString& file) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                        "frame=interlaced_frame,top_field_first", "-of", "csv=p=0", file});
    p.waitForFinished(60000);
    QStringList fields;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() < 2) continue;
        fields << (f[0] == "0" ? "progressive" : f[1] == "1" ? "tt" : "bb");
    }
    return fields;
}

// How many of a file's picture packets `which` picks.
int picturePackets(const QString& file, const std::function<bool(const AVPacket*)>& which) {
    ReadProblem problem = ReadProblem::None;
    const InputContextPtr fmt = openForReading(file.toStdString(), &problem);
    if (!fmt) return -1;
    const AVStream* video = chooseStreams(fmt.get()).video;
    const PacketPtr pkt = makePacket();
    int picked = 0;
    while (video && av_read_frame(fmt.get(), pkt.get()) >= 0) {
        picked += pkt->stream_index == video->index && which(pkt.get());
        av_packet_unref(pkt.get());
    }
    return picked;
}

// Pictures of a file's video that come without a presentation time.
int picturesWithoutTime(const QString& file) {
    return picturePackets(file, [](const AVPacket* p) { return p->pts == AV_NOPTS_VALUE; });
}

// How many pictures a file's edit list hides (those of a cut before the cut).
int hiddenPictures(const QString& file) {
    return picturePackets(file, [](const AVPacket* p) { return p->flags & AV_PKT_FLAG_DISCARD; });
}

QJsonArray streams(const QString& file) {
    QProcess p;
    p.start("ffprobe",
            {"-v", "error", "-show_entries",
             "stream=codec_type,codec_name,width,height,field_order:stream_side_data=rotation",
             "-of", "json", file});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object()["streams"].toArray();
}

struct Finished {
    JobResult result;
    QMap<int, QString> statuses;
    QMap<int, QStringList> history;  // every status each row went through
};

// `watch` connects to the job before it starts.
Finished runJob(const JoinJobSettings& settings,
                const std::function<void(JoinJob&)>& watch = nullptr) {
    JoinJob job(settings);
    if (watch) watch(job);
    Finished f;
    QObject::connect(&job, &JoinJob::rowStatusChanged, [&f](int row, const QString& status) {
        f.statuses[row] = status;
        f.history[row] << status;
    });
    QSignalSpy finished(&job, &JoinJob::finished);
    job.start();
    if (!job.isFinished()) finished.wait(300000);
    f.result = job.result();
    return f;
}

// Steers the stand-in encoder for one test and leaves nothing of that behind.
struct FakeEncoderEnv {
    explicit FakeEncoderEnv(const QMap<QByteArray, QString>& values) : names(values.keys()) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            qputenv(it.key().constData(), it.value().toUtf8());
    }
    ~FakeEncoderEnv() {
        for (const QByteArray& name : names) qunsetenv(name.constData());
    }
    QList<QByteArray> names;
};

QStringList loggedRuns(const QString& log) {
    QFile file(log);
    QStringList runs;
    if (!file.open(QIODevice::ReadOnly)) return runs;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) runs << QString::fromUtf8(line).replace('\x1f', ' ');
    return runs;
}

}  // namespace

class TestCopyJob : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString encoder_;

    QString clip(const QString& name) const { return dir_.filePath(name); }

    JoinJobSettings settings(const QString& kind, const QStringList& clips,
                             const QString& output) const {
        JoinJobSettings s;
        for (const QString& c : clips) s.rows << JobRow{clip(c), 1.0};
        s.tempDir = dir_.filePath("temp");
        s.appDir = dir_.path() + "/";
        const bool shipped = kind == "MP4" || kind == "MKV";
        s.outputExt = "." + kind.toLower();
        s.outputPath = dir_.filePath(output + s.outputExt);
        s.profilePath = shipped ? profilePath(kind) : userProfile(dir_.path(), kind.toLower());
        s.choices.vcodec = 0;
        s.choices.acodec = 0;
        s.choices.acodecCaption = "Copy (no re-encoding)";
        s.encoderPath = encoder_;
        s.programName = "Orvane Video Joiner";
        return s;
    }

private slots:
    void initTestCase() {
        encoder_ = TestClips::builtAppFile("asapi.dll");
        if (!QFileInfo(encoder_).isExecutable()) QSKIP("the encoder asapi.dll is not built");
        QVERIFY(dir_.isValid());
        QVERIFY(h264Clip(clip("a.mp4"), "testsrc2", "320x180", "25", 48000, 2));
        QVERIFY(h264Clip(clip("b.mp4"), "smptebars", "320x180", "25", 48000, 2));
        QVERIFY(h264Clip(clip("c.mp4"), "rgbtestsrc", "320x180", "25", 48000, 2));
        // Other encoder settings at the same size: other parameter sets.
        QVERIFY(h264Clip(clip("sets.mp4"), "testsrc", "320x180", "25", 48000, 2,
                         {"-x264-params", "cabac=0:ref=1:bframes=0:crf=35"}));
        // Other sets with the same picture reordering: AVI has no presentation times, so parts
        // that reorder differently leave a stall at the join that the proof refuses.
        QVERIFY(h264Clip(clip("sets-reordered.mp4"), "testsrc", "320x180", "25", 48000, 2,
                         {"-x264-params", "cabac=0:ref=1:crf=35"}));
        QVERIFY(h264Clip(clip("silent.mp4"), "smptehdbars", "320x180", "25", 0, 0));
        // Sound that starts 0.3 s after the picture in its file, as cameras and cuts leave it.
        QVERIFY(h264Clip(clip("late-src.mp4"), "rgbtestsrc", "320x180", "25", 48000, 2));
        QVERIFY(TestClips::ffmpeg({"-i", clip("late-src.mp4"), "-itsoffset", "0.3", "-i",
                                   clip("late-src.mp4"), "-map", "0:v", "-map", "1:a", "-c", "copy",
                                   clip("late.mkv")}));
        // The odd one: smaller, 30 fps, 44.1 kHz mono.
        QVERIFY(h264Clip(clip("odd.mp4"), "testsrc2", "192x108", "30", 44100, 1));
        // A phone held upright: stored landscape, shown turned.
        QVERIFY(h264Clip(clip("upright.mp4"), "rgbtestsrc", "320x180", "25", 48000, 2));
        QVERIFY(TestClips::ffmpeg({"-i", clip("upright.mp4"), "-c", "copy", "-metadata:s:v",
                                   "rotate=90", clip("phone.mp4")}));
        // Opus sound in Matroska.
        for (const char* name : {"a", "b", "odd"})
            QVERIFY(TestClips::ffmpeg({"-i", clip(QString(name) + ".mp4"), "-c:v", "copy", "-c:a",
                                       "libopus", clip(QString(name) + "-opus.mkv")}));
        // Vorbis sound in Matroska, long enough for its short and long blocks to tell.
        for (const char* name : {"a", "b"}) {
            const QString source = clip(QString(name) + "-3s.mp4");
            QVERIFY(h264Clip(source, name == QString("a") ? "testsrc2" : "smptebars", "320x180",
                             "25", 48000, 2, {}, 3.0));
            QVERIFY(TestClips::ffmpeg({"-i", source, "-c:v", "copy", "-c:a", "libvorbis",
                                       clip(QString(name) + "-vorbis.mkv")}));
        }
        // A second phone clip.
        QVERIFY(TestClips::ffmpeg(
            {"-i", clip("b.mp4"), "-c", "copy", "-metadata:s:v", "rotate=90", clip("phone2.mp4")}));
        // Transport streams: two recordings one after the other, 10 s and 500 s apart, and one
        // whose timestamps start again lower.
        QVERIFY(tsClip(clip("rec1.ts"), "testsrc2", 0));
        QVERIFY(tsClip(clip("rec2.ts"), "smptebars", 13));
        QVERIFY(tsClip(clip("rec3.ts"), "rgbtestsrc", 503));
        QVERIFY(tsClip(clip("rec4.ts"), "testsrc2", 100));
        QVERIFY(tsClip(clip("plain.ts"), "smptebars", 0));
        QVERIFY(spliced(clip("jump10.ts"), {clip("rec1.ts"), clip("rec2.ts")}));
        QVERIFY(spliced(clip("jump500.ts"), {clip("rec1.ts"), clip("rec3.ts")}));
        QVERIFY(spliced(clip("jumpback.ts"), {clip("rec4.ts"), clip("rec1.ts")}));
        // DVD program streams; small pictures share a packet of the stream, and only the first
        // of them has a presentation time.
        for (const char* name : {"testsrc2", "smptebars", "rgbtestsrc"})
            QVERIFY(vobClip(clip(QString(name) + ".vob"), name));
        QVERIFY(picturesWithoutTime(clip("smptebars.vob")) > 0);
        QVERIFY(vobClip(clip("progressive.vob"), "testsrc", true));
        // Clips cut with a stream copy, as `ffmpeg -ss 1.3 -c copy` cuts: they start at the key
        // frame before the cut (a key frame a second, B-frames), and an edit list hides the
        // pictures and the sound up to the cut.
        for (const auto& [name, source] : {std::pair{"cut1", "testsrc2"}, {"cut2", "smptebars"}}) {
            const QString whole = clip(QString(name) + "-whole.mp4");
            QVERIFY(h264Clip(whole, source, "320x180", "25", 48000, 2, {"-g", "25"}, 3.0));
            QVERIFY(TestClips::ffmpeg(
                {"-ss", "1.3", "-i", whole, "-c", "copy", clip(QString(name) + ".mp4")}));
            QVERIFY(hiddenPictures(clip(QString(name) + ".mp4")) > 0);
        }
    }

    void copyJob_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("clips");
        QTest::addColumn<QStringList>("plan");  // "Copy" or "Convert" per row
        QTest::addColumn<QString>("audio");     // the joined file's sound
        QTest::newRow("matching clips, MP4") << "MP4" << QStringList{"a.mp4", "b.mp4", "c.mp4"}
                                             << QStringList{"Copy", "Copy", "Copy"} << "aac";
        QTest::newRow("matching clips, MKV") << "MKV" << QStringList{"a.mp4", "b.mp4", "c.mp4"}
                                             << QStringList{"Copy", "Copy", "Copy"} << "aac";
        QTest::newRow("one odd clip") << "MP4" << QStringList{"a.mp4", "odd.mp4", "b.mp4"}
                                      << QStringList{"Copy", "Convert", "Copy"} << "aac";
        QTest::newRow("input without audio") << "MKV" << QStringList{"a.mp4", "silent.mp4", "b.mp4"}
                                             << QStringList{"Copy", "Copy", "Copy"} << "aac";
        QTest::newRow("sound starting late in a part")
            << "MKV" << QStringList{"a.mp4", "late.mkv", "b.mp4"}
            << QStringList{"Copy", "Copy", "Copy"} << "aac";
        QTest::newRow("other parameter sets") << "MP4" << QStringList{"a.mp4", "sets.mp4", "b.mp4"}
                                              << QStringList{"Copy", "Copy", "Copy"} << "aac";
        QTest::newRow("phone clip among landscape")
            << "MP4" << QStringList{"a.mp4", "phone.mp4", "b.mp4"}
            << QStringList{"Copy", "Convert", "Copy"} << "aac";
        QTest::newRow("Opus sound, MKV")
            << "MKV" << QStringList{"a-opus.mkv", "odd-opus.mkv", "b-opus.mkv"}
            << QStringList{"Copy", "Convert", "Copy"} << "opus";
        // A user-made profile writing FLV, which holds one set of H.264 parameter sets: the
        // conversions share theirs, so with other sets among the rows every row is converted.
        QTest::newRow("user-made FLV profile, one parameter set")
            << "FLV" << QStringList{"a.mp4", "b.mp4", "c.mp4"}
            << QStringList{"Copy", "Copy", "Copy"} << "aac";
        QTest::newRow("user-made FLV profile, other parameter sets")
            << "FLV" << QStringList{"a.mp4", "sets.mp4", "b.mp4"}
            << QStringList{"Convert", "Convert", "Convert"} << "aac";
        // AVI carries the sets in every key frame.
        QTest::newRow("user-made AVI profile, other parameter sets")
            << "AVI" << QStringList{"a.mp4", "sets-reordered.mp4", "b.mp4"}
            << QStringList{"Copy", "Copy", "Copy"} << "aac";
    }
    void copyJob() {
        QFETCH(QString, kind);
        QFETCH(QStringList, clips);
        QFETCH(QStringList, plan);
        QFETCH(QString, audio);
        const JoinJobSettings s = settings(kind, clips, QTest::currentDataTag());

        const CopyPlan decided = CopyPlan::forRows(s.rows, s.outputExt);
        QStringList got;
        for (int i = 0; i < decided.rowCount(); ++i)
            got << decided.statusText(i).section(QLatin1Char(':'), 0, 0);
        QCOMPARE(got, plan);

        // What the job folder holds when the join starts: intermediates of converted rows only.
        QStringList atJoin{"not seen"};
        const Finished f = runJob(s, [&](JoinJob& job) {
            QObject::connect(&job, &JoinJob::stageStarted, [&](JoinJob::Stage stage) {
                if (stage != JoinJob::Stage::Joining) return;
                atJoin = QDir(job.jobFolder()).entryList({"[0-9]*"}, QDir::Files, QDir::Name);
            });
        });
        QVERIFY2(f.result.outcome == JobResult::Outcome::Success, qPrintable(f.result.message));
        QVERIFY2(f.result.message.isEmpty(), qPrintable(f.result.message));  // no fallback
        QStringList intermediates;
        for (int i = 0; i < clips.size(); ++i) {
            const QStringList history = f.history.value(i);
            if (plan[i] == "Copy") {
                QCOMPARE(history, QStringList({"Copy", "Copying", "Checking", "Complete"}));
            } else {
                QVERIFY2(history.value(0).startsWith("Convert: "), qPrintable(history.value(0)));
                QCOMPARE(history.mid(1), QStringList({"Converting", "Waiting for joining",
                                                      "Joining", "Checking", "Complete"}));
                intermediates << QString::number(i) + decided.intermediateExt();
            }
        }
        QCOMPARE(atJoin, intermediates);

        QString video, joinedAudio;
        for (const QJsonValue& v : streams(s.outputPath)) {
            const QJsonObject st = v.toObject();
            if (st["codec_type"] == "video") {
                video = QString("%1 %2x%3")
                            .arg(st["codec_name"].toString())
                            .arg(st["width"].toInt())
                            .arg(st["height"].toInt());
                QVERIFY(!st.contains("side_data_list"));  // not turned
            }
            if (st["codec_type"] == "audio") joinedAudio = st["codec_name"].toString();
        }
        QCOMPARE(video, QString("h264 320x180"));
        QCOMPARE(joinedAudio, audio);

        // The copied parts decode to the very pictures of their sources; the converted parts take
        // the rest of the frames, about 25 each.
        const QStringList joined = pictureChecksums(s.outputPath);
        QList<QStringList> parts;
        qsizetype copiedFrames = 0;
        const auto convertedParts = static_cast<qsizetype>(plan.count("Convert"));
        for (int i = 0; i < clips.size(); ++i) {
            parts << (plan[i] == "Copy" ? pictureChecksums(clip(clips[i])) : QStringList());
            copiedFrames += parts.last().size();
        }
        qsizetype at = 0;
        for (int i = 0; i < clips.size(); ++i) {
            if (plan[i] == "Copy") {
                QCOMPARE(joined.mid(at, parts[i].size()), parts[i]);
                at += parts[i].size();
            } else {
                const qsizetype converted = joined.size() - copiedFrames;
                QVERIFY2(converted >= 24 * convertedParts && converted <= 26 * convertedParts,
                         qPrintable(QString::number(converted)));
                // Converted parts share the rest; the last takes what the division leaves.
                at += i == plan.lastIndexOf("Convert")
                          ? converted - converted / convertedParts * (convertedParts - 1)
                          : converted / convertedParts;
            }
        }
        QCOMPARE(at, joined.size());
    }

    // Good files that a plain muxer joins losslessly are copied too, and the proof takes them:
    // Vorbis's and Opus's own framing, phone clips beside an upright one.
    void copiesGoodFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("clips");
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<bool>("everyPacket");    // every sound packet of the copied rows is there
        QTest::addColumn<int>("rotation");        // ffprobe's rotation of the joined picture
        QTest::addColumn<QString>("fieldOrder");  // ffprobe's field order of the joined picture
        QTest::addColumn<QString>("note");        // the plan's note on the second row
        QTest::newRow("Vorbis in MKV") << "MKV" << QStringList{"a-vorbis.mkv", "b-vorbis.mkv"}
                                       << QStringList{"Copy", "Copy"} << true << 0 << "progressive"
                                       << "";
        QTest::newRow("Opus, first packets kept")
            << "MKV" << QStringList{"a-opus.mkv", "b-opus.mkv", "a-opus.mkv"}
            << QStringList{"Copy", "Copy", "Copy"} << true << 0 << "progressive"
            << "";
        QTest::newRow("phone clips beside an upright one")
            << "MP4" << QStringList{"phone.mp4", "a.mp4", "phone2.mp4"}
            << QStringList{"Copy", "Convert", "Copy"} << false << 90 << "progressive"
            << "";
        // The gap between the recordings is closed; the file's length is its recordings', not
        // the span of its first and last timestamps.
        QTest::newRow("transport stream leaping 10 s ahead")
            << "MKV" << QStringList{"plain.ts", "jump10.ts", "plain.ts"}
            << QStringList{"Copy", "Copy", "Copy"} << false << 0 << "progressive"
            << "timestamps jump at 00:00:02.9; joined up";
        QTest::newRow("transport stream leaping 500 s ahead")
            << "MP4" << QStringList{"plain.ts", "jump500.ts", "plain.ts"}
            << QStringList{"Copy", "Copy", "Copy"} << false << 0 << "progressive"
            << "timestamps jump at 00:00:02.9; joined up";
        QTest::newRow("transport stream starting again lower")
            << "MKV" << QStringList{"plain.ts", "jumpback.ts", "plain.ts"}
            << QStringList{"Copy", "Copy", "Copy"} << false << 0 << "progressive"
            << "timestamps jump at 00:00:02.9; joined up";
        QTest::newRow("DVD program streams, interlaced")
            << "MKV" << QStringList{"testsrc2.vob", "smptebars.vob", "rgbtestsrc.vob"}
            << QStringList{"Copy", "Copy", "Copy"} << true << 0 << "tt"
            << "";
        // The odd one is converted interlaced, as the copied ones are.
        QTest::newRow("DVD program streams, a progressive one among them")
            << "MKV" << QStringList{"testsrc2.vob", "progressive.vob", "rgbtestsrc.vob"}
            << QStringList{"Copy", "Convert", "Copy"} << false << 0 << "tt"
            << "";
    }
    void copiesGoodFiles() {
        QFETCH(QString, kind);
        QFETCH(QStringList, clips);
        QFETCH(QStringList, plan);
        QFETCH(bool, everyPacket);
        QFETCH(int, rotation);
        QFETCH(QString, fieldOrder);
        QFETCH(QString, note);
        JoinJobSettings s = settings(kind, clips, QTest::currentDataTag());
        // The rows' lengths as the window and the command line read them.
        for (JobRow& row : s.rows) row.lengthSec = probeRowMedia(row.path).durationSec;
        const CopyPlan decided = CopyPlan::forRows(s.rows, s.outputExt);
        QStringList got;
        for (int i = 0; i < decided.rowCount(); ++i)
            got << decided.statusText(i).section(QLatin1Char(':'), 0, 0);
        QCOMPARE(got, plan);
        QCOMPARE(decided.rowTrackNotes(1).join("; "), note);

        const Finished f = runJob(s);
        QVERIFY2(f.result.outcome == JobResult::Outcome::Success, qPrintable(f.result.message));
        QVERIFY2(f.result.message.isEmpty(), qPrintable(f.result.message));  // no fallback
        for (int i = 0; i < clips.size(); ++i)
            if (plan[i] == "Copy")
                QCOMPARE(f.history.value(i),
                         QStringList({"Copy", "Copying", "Checking", "Complete"}));
        QProcess check;
        check.start("ffmpeg", {"-v", "error", "-i", s.outputPath, "-f", "null", "-"});
        QVERIFY(check.waitForFinished(60000));
        QCOMPARE(check.readAllStandardError(), QByteArray());

        int turned = 0;
        QString fields;
        for (const QJsonValue& v : streams(s.outputPath)) {
            const QJsonObject st = v.toObject();
            if (st["codec_type"] != "video") continue;
            for (const QJsonValue& sd : st["side_data_list"].toArray())
                turned = sd.toObject()["rotation"].toInt();
            fields = st["field_order"].toString("progressive");
        }
        QCOMPARE(turned, rotation);
        QCOMPARE(fields, fieldOrder);
        // Every picture is interlaced as the stream says, the converted ones too.
        if (fieldOrder != "progressive") {
            const QStringList pictures = pictureFields(s.outputPath);
            QVERIFY(!pictures.isEmpty());
            QCOMPARE(pictures.count(fieldOrder), pictures.size());
        }

        // Each copied row's sound packets follow one another in the joined file, from its first
        // (Opus's and Vorbis's, whose first samples are the decoder's warm-up, included) to the
        // end of its picture; only sound that plays past the picture may be left out.
        if (everyPacket) {
            const QList<quint64> joined = audioDigests(s.outputPath);
            for (const QString& c : clips) {
                const QList<quint64> kept = audioDigests(clip(c), 0.04);
                QVERIFY(kept.size() > 10);
                bool found = false;
                for (qsizetype at = joined.indexOf(kept.first()); at >= 0 && !found;
                     at = joined.indexOf(kept.first(), at + 1))
                    found = joined.mid(at, kept.size()) == kept;
                QVERIFY2(found, qPrintable(c));
            }
        }
        // The copied rows' pictures are their sources', from the first.
        const QStringList pictures = pictureChecksums(s.outputPath);
        const QStringList first = pictureChecksums(clip(clips.first()));
        const QStringList last = pictureChecksums(clip(clips.last()));
        QCOMPARE(pictures.mid(0, first.size()), first);
        QCOMPARE(pictures.mid(pictures.size() - last.size()), last);
    }

    // A clip cut with a stream copy shows, in an MP4 or MOV, exactly what its edit list shows
    // where the joined file's own edit list can hide the rest (at its start); elsewhere it starts
    // at its key frame, its hidden pictures and their sound shown, as the plan says. Every row
    // stays copied.
    void cutClips_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("clips");
        QTest::addColumn<QList<bool>>("fromKeyFrame");  // per row: shows its hidden pictures
        QTest::newRow("cut clip first, MP4")
            << "MP4" << QStringList{"cut1.mp4", "a.mp4"} << QList<bool>{false, false};
        QTest::newRow("cut clip in the middle, MP4")
            << "MP4" << QStringList{"a.mp4", "cut1.mp4", "b.mp4"}
            << QList<bool>{false, true, false};
        QTest::newRow("cut clips first and last, MP4")
            << "MP4" << QStringList{"cut1.mp4", "a.mp4", "cut2.mp4"}
            << QList<bool>{false, false, true};
        QTest::newRow("cut clip first, MKV")
            << "MKV" << QStringList{"cut1.mp4", "a.mp4"} << QList<bool>{true, false};
        QTest::newRow("cut clip in the middle, MKV")
            << "MKV" << QStringList{"a.mp4", "cut2.mp4", "b.mp4"}
            << QList<bool>{false, true, false};
    }
    void cutClips() {
        QFETCH(QString, kind);
        QFETCH(QStringList, clips);
        QFETCH(QList<bool>, fromKeyFrame);
        JoinJobSettings s = settings(kind, clips, QTest::currentDataTag());
        for (JobRow& row : s.rows) row.lengthSec = probeRowMedia(row.path).durationSec;
        const CopyPlan decided = CopyPlan::forRows(s.rows, s.outputExt);
        for (int i = 0; i < clips.size(); ++i) {
            QCOMPARE(decided.statusText(i), QString("Copy"));
            const int hidden = hiddenPictures(clip(clips[i]));
            QStringList notes;
            if (fromKeyFrame[i])
                notes << QString(
                             "starts at the key frame %1 s before its cut: %2 more frames shown")
                             .arg(QString::number(hidden / 25.0, 'f', 2))
                             .arg(hidden);
            QCOMPARE(decided.rowTrackNotes(i), notes);
        }

        const Finished f = runJob(s);
        QVERIFY2(f.result.outcome == JobResult::Outcome::Success, qPrintable(f.result.message));
        QVERIFY2(f.result.message.isEmpty(), qPrintable(f.result.message));  // no fallback
        for (int i = 0; i < clips.size(); ++i)
            QCOMPARE(f.history.value(i), QStringList({"Copy", "Copying", "Checking", "Complete"}));
        QProcess check;
        check.start("ffmpeg", {"-v", "error", "-i", s.outputPath, "-f", "null", "-"});
        QVERIFY(check.waitForFinished(60000));
        QCOMPARE(check.readAllStandardError(), QByteArray());

        // The joined file shows each row's pictures in turn: what the row's edit list shows, or
        // every picture from its key frame on. Its length is theirs together.
        QStringList shown;
        for (int i = 0; i < clips.size(); ++i)
            shown << pictureChecksums(clip(clips[i]), fromKeyFrame[i]);
        QCOMPARE(pictureChecksums(s.outputPath), shown);

        // Every picture packet of every row is in the joined file, the hidden ones too; so is a
        // cut row's sound, skipped up to the cut in its file, from its key frame to its end.
        const QList<quint64> pictures = videoDigests(s.outputPath);
        const QList<quint64> sound = audioDigests(s.outputPath);
        for (const QString& c : clips) {
            QVERIFY2(holdsRun(pictures, videoDigests(clip(c))), qPrintable(c));
            if (c.startsWith("cut"))
                QVERIFY2(holdsRun(sound, audioDigests(clip(c), 0.04)), qPrintable(c));
        }
    }

    // A row's length is what it plays: the recordings a transport stream holds, without the
    // leap between them (which the media probe counts in) and also after a restart (where the
    // media probe finds no length at all).
    void rowLength_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("seconds");
        QTest::newRow("one recording") << "plain.ts" << 3.0;
        QTest::newRow("leap of 10 s") << "jump10.ts" << 6.0;
        QTest::newRow("leap of 500 s") << "jump500.ts" << 6.0;
        QTest::newRow("restart") << "jumpback.ts" << 6.0;
        QTest::newRow("not a transport stream") << "a-3s.mp4" << 3.0;
    }
    void rowLength() {
        QFETCH(QString, file);
        QFETCH(double, seconds);
        const MediaProbeResult probe = probeRowMedia(clip(file));
        QVERIFY2(std::abs(probe.durationSec - seconds) < 0.15,
                 qPrintable(QString::number(probe.durationSec)));
        QVERIFY2(std::abs(JobChecks::keptSeconds(probe) - seconds) < 0.15,
                 qPrintable(QString::number(JobChecks::keptSeconds(probe))));
        QCOMPARE(probe.frameSizeText, QString("320x180"));
    }

    // The encoder's join, without a packet log: a whole file passes; damage at a join or a
    // missing part does not.
    void proof_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("proven");
        QTest::newRow("whole") << "" << true;
        QTest::newRow("damaged middle") << "garbage" << false;
        QTest::newRow("cut after the first part") << "cut" << false;
    }
    void proof() {
        QFETCH(QString, damage);
        QFETCH(bool, proven);
        // Three one-second parts joined by the encoder itself.
        const QString joined = dir_.filePath("proof-" + damage + ".mkv");
        QProcess p;
        p.start(encoder_, {clip("a.mp4"), clip("b.mp4"), clip("c.mp4"), "-o", joined, "-ovc",
                           "copy", "-oac", "copy"});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
        // The packets around the first join overwritten with noise, or the file cut there.
        if (damage == "garbage") QVERIFY(TestClips::writeNoise(joined, 0.3, 0.4));
        if (damage == "cut") {
            QFile f(joined);
            QVERIFY(f.resize(f.size() * 4 / 10));
        }

        JoinProofRequest request;
        request.joined = joined;
        request.parts = {clip("a.mp4"), clip("b.mp4"), clip("c.mp4")};
        const std::atomic<bool> cancel{false};
        const JoinProofResult result = proveJoin(request, cancel);
        QVERIFY2(result.ok() == proven, qPrintable(result ? QString() : result.failure().text));
        QVERIFY(!result || !result->packetsCompared);
    }

    // A join that fails is a failure, said as such: converting cures neither a full disk nor an
    // encoder error nor a killed encoder, so nothing is converted and the output stays absent.
    void joinFailureIsNoReasonToConvert_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("said");
        // <dir> stands for the output's folder, <out> for the output.
        QTest::newRow("full disk") << "diskfull"
                                   << "<out>\" failed: the disk of \"<dir>\" is full.";
        QTest::newRow("encoder error") << "exit3"
                                       << "Joining into \"<out>\" failed.";
        QTest::newRow("encoder killed") << "killed"
                                        << "<out>\" failed: the encoder ended abnormally";
        QTest::newRow("encoder crashed") << "crash"
                                         << "(killed or crashed) before it finished.";
    }
    void joinFailureIsNoReasonToConvert() {
        QFETCH(QString, action);
        QFETCH(QString, said);
        const QString log = dir_.filePath(action + ".log");
        const FakeEncoderEnv env({{"FAKE_ENCODER_JOINED", clip("a.mp4")},
                                  {"FAKE_ENCODER_RULES", action + ".mkv=" + action},
                                  {"FAKE_ENCODER_LOG", log},
                                  {"FAKE_ENCODER_CHUNKS", "3"}});
        JoinJobSettings s = settings("MKV", {"a.mp4", "b.mp4"}, action);
        s.encoderPath = QStringLiteral(FAKE_ENCODER_PATH);
        const Finished f = runJob(s);

        QCOMPARE(f.result.outcome, JobResult::Outcome::Failed);
        const QString& message = f.result.message;
        said.replace("<dir>", dir_.path() + "/").replace("<out>", s.outputPath);
        QVERIFY2(message.contains(said), qPrintable(message));
        QVERIFY2(!message.contains("converted"), qPrintable(message));
        QCOMPARE(f.result.failedFile, s.outputPath);
        QCOMPARE(loggedRuns(log).size(), 1);  // the join alone: nothing converted after it
        for (int i = 0; i < 2; ++i) QCOMPARE(f.statuses.value(i), QString("Failed"));
        QVERIFY(!QFileInfo::exists(s.outputPath));
        QVERIFY(QDir(s.tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // The plan is what the encoder does: the rows it copies, given to the encoder's copy join in
    // list order, are joined; any row it converts, given as it is, is refused, naming it. Frame
    // rates within the rules' 1 % (30 and 29.97 fps) are one format, weighed together.
    void planIsWhatTheEncoderDoes_data() {
        QTest::addColumn<QStringList>("clips");
        QTest::addColumn<QList<double>>("lengths");  // the rows' running times, which weigh them
        QTest::addColumn<QStringList>("plan");
        QTest::newRow("30 and 29.97 fps outweigh a longer 25 fps row")
            << QStringList{"30.mp4", "29.97.mp4", "25.mp4"} << QList<double>{1, 1, 1.5}
            << QStringList{"Copy", "Copy", "Convert"};
        QTest::newRow("29.97 fps first, then 30 fps")
            << QStringList{"29.97.mp4", "30.mp4"} << QList<double>{1, 1}
            << QStringList{"Copy", "Copy"};
        QTest::newRow("25 fps outweighs 30 and 29.97 fps together")
            << QStringList{"30.mp4", "25.mp4", "29.97.mp4"} << QList<double>{1, 3, 1}
            << QStringList{"Convert", "Copy", "Convert"};
        QTest::newRow("another size")
            << QStringList{"30.mp4", "small.mp4", "29.97.mp4"} << QList<double>{1, 1, 1}
            << QStringList{"Copy", "Convert", "Copy"};
        // Two channels that are not left and right: the layout is weighed as the file has it,
        // not as the stereo its channel count would suggest.
        QTest::newRow("front left and LFE among stereo")
            << QStringList{"stereo.mov", "left-lfe.mov", "stereo2.mov"} << QList<double>{1, 1, 1}
            << QStringList{"Copy", "Convert", "Copy"};
        QTest::newRow("front left and LFE first")
            << QStringList{"left-lfe.mov", "stereo.mov", "stereo2.mov"} << QList<double>{1, 1, 1}
            << QStringList{"Convert", "Copy", "Copy"};
    }
    void planIsWhatTheEncoderDoes() {
        QFETCH(QStringList, clips);
        QFETCH(QList<double>, lengths);
        QFETCH(QStringList, plan);
        for (const auto& [name, size, fps] :
             {std::tuple{"30.mp4", "320x180", "30"},
              std::tuple{"29.97.mp4", "320x180", "30000/1001"},
              std::tuple{"25.mp4", "320x180", "25"}, std::tuple{"small.mp4", "192x108", "30"}})
            if (!QFileInfo::exists(clip(name)))
                QVERIFY(h264Clip(clip(name), "testsrc2", size, fps, 48000, 2));
        for (const auto& [name, layout] :
             {std::pair{"stereo.mov", "anull"}, std::pair{"stereo2.mov", "anull"},
              std::pair{"left-lfe.mov", "channelmap=map=FL-FL|FR-LFE:channel_layout=FL+LFE"}})
            if (!QFileInfo::exists(clip(name)))
                QVERIFY(TestClips::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=1", "-f",
                                           "lavfi", "-i", "sine=d=1,aformat=channel_layouts=stereo",
                                           "-af", layout, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                           "-c:a", "pcm_s16le", "-shortest", clip(name)}));
        JoinJobSettings s = settings("MKV", clips, "same-verdicts");
        for (int i = 0; i < clips.size(); ++i) s.rows[i].lengthSec = lengths[i];

        const CopyPlan decided = CopyPlan::forRows(s.rows, s.outputExt);
        QStringList got;
        QStringList copied;
        QStringList converted;
        for (int i = 0; i < decided.rowCount(); ++i) {
            got << decided.statusText(i).section(QLatin1Char(':'), 0, 0);
            (decided.copiesRow(i) ? copied : converted) << clip(clips[i]);
        }
        QCOMPARE(got, plan);

        const auto join = [&](const QStringList& inputs) {
            QFile::remove(s.outputPath);
            QProcess p;
            p.start(encoder_, inputs + QStringList{"-o", s.outputPath, "-ovc", "copy", "-oac",
                                                   "copy", "-nochapters"});
            p.waitForFinished(60000);
            return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
        };
        const auto [joined, why] = join(copied);
        QVERIFY2(joined == 0, qPrintable(why));
        for (const QString& row : converted) {
            const auto [refused, said] = join(copied + QStringList{row});
            QCOMPARE(refused, 1);
            QVERIFY2(said.startsWith("Error: cannot copy \"" + row + "\" into one stream with"),
                     qPrintable(said));
        }
    }

    // A copied row whose packets cannot be passed on in its middle (noise over them, where the
    // join carries parameter sets in-band): the join fails naming the row, at once, rather than
    // leave packets out that no packet log would list.
    void unreadablePacketsFailNamingTheRow() {
        const QString damaged = clip("damaged sets.mp4");
        QVERIFY(QFile::copy(clip("sets.mp4"), damaged));
        QVERIFY(TestClips::writeNoise(damaged, 0.4, 0.5));
        const QString log = dir_.filePath("damaged.log");
        const FakeEncoderEnv env({{"FAKE_ENCODER_LOG", log}});
        JoinJobSettings s = settings("MKV", {"a.mp4", "damaged sets.mp4", "b.mp4"}, "damaged");
        s.encoderPath = QStringLiteral(FAKE_ENCODER_PATH);
        const Finished f = runJob(s);

        QCOMPARE(f.result.outcome, JobResult::Outcome::Failed);
        const QString& message = f.result.message;
        QVERIFY2(message.startsWith("Joining into \"" + s.outputPath + "\" failed."),
                 qPrintable(message));
        QVERIFY2(message.contains("Error: a picture packet of \"" + damaged + "\" at "),
                 qPrintable(message));
        QVERIFY2(message.contains(" cannot be copied: "), qPrintable(message));
        QCOMPARE(loggedRuns(log).size(), 1);  // converting reads the same packets: not tried
        QVERIFY(!QFileInfo::exists(s.outputPath));
    }

    // The real encoder on a full output disk (a small tmpfs, so only as root): the same failure.
    void fullOutputDisk() {
        if (::geteuid() != 0) QSKIP("mounting a small file system needs root");
        const QString mount = dir_.filePath("full");
        QVERIFY(QDir().mkpath(mount));
        qint64 inputs = 0;
        for (const QString c : {"a.mp4", "b.mp4", "c.mp4"}) inputs += QFileInfo(clip(c)).size();
        // Room for half the join: the encoder runs out of space midway.
        const QString size = QString::number(std::max<qint64>(inputs / 2 / 4096, 1) * 4) + "k";
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", mount}) != 0)
            QSKIP("no tmpfs can be mounted here");
        const std::unique_ptr<void, std::function<void(void*)>> unmount(
            this, [&](void*) { QProcess::execute("umount", {mount}); });
        JoinJobSettings s = settings("MKV", {"a.mp4", "b.mp4", "c.mp4"}, "full");
        s.outputPath = mount + "/full.mkv";
        const Finished f = runJob(s);

        QCOMPARE(f.result.outcome, JobResult::Outcome::Failed);
        QVERIFY2(f.result.message.contains("the disk of \"" + mount + "/\" is full"),
                 qPrintable(f.result.message));
        QVERIFY2(!f.result.message.contains("converted"), qPrintable(f.result.message));
        QCOMPARE(QDir(mount).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Stop answers in every stage of a Copy job, also while a check reads a file on the worker.
    void stopInEveryStage_data() {
        QTest::addColumn<JoinJob::Stage>("stage");
        QTest::addColumn<QString>("rule");  // keeps the encoder running where Stop is to find it
        QTest::addColumn<bool>("inJoin");
        using S = JoinJob::Stage;
        QTest::newRow("preparing") << S::Preparing << "" << false;
        QTest::newRow("converting") << S::Converting << "/1.mkv=hang" << false;
        QTest::newRow("checking the intermediate") << S::CheckingIntermediate << "" << false;
        QTest::newRow("joining") << S::Joining << "stop.mkv=hang" << true;
        QTest::newRow("proving") << S::Proving << "" << true;
    }
    void stopInEveryStage() {
        QFETCH(JoinJob::Stage, stage);
        QFETCH(QString, rule);
        QFETCH(bool, inJoin);
        const QString whole = dir_.filePath("stop-whole.mkv");
        if (!QFileInfo::exists(whole))
            QVERIFY(h264Clip(whole, "testsrc2", "320x180", "25", 48000, 2, {}, 2.0));
        const FakeEncoderEnv env({{"FAKE_ENCODER_JOINED", whole},
                                  {"FAKE_ENCODER_COPY_INPUT", "1"},
                                  {"FAKE_ENCODER_RULES", rule},
                                  {"FAKE_ENCODER_CHUNKS", "3"}});
        JoinJobSettings s = settings("MKV", {"a.mp4", "odd.mp4"}, "stop");
        s.encoderPath = QStringLiteral(FAKE_ENCODER_PATH);
        bool stopped = false;
        const Finished f = runJob(s, [&](JoinJob& job) {
            // Once the stage is under way: its check reading, or its run hanging.
            QObject::connect(&job, &JoinJob::stageStarted, &job, [&](JoinJob::Stage now) {
                if (now != stage || stopped || !rule.isEmpty()) return;
                stopped = true;
                job.stop();
            });
            QObject::connect(&job, &JoinJob::outputChunk, &job, [&](const QString& text) {
                if (stopped || rule.isEmpty() || !text.contains("HANGING")) return;
                stopped = true;
                job.stop();
            });
        });
        QVERIFY(stopped);
        QCOMPARE(f.result.outcome, inJoin ? JobResult::Outcome::CancelledJoin
                                          : JobResult::Outcome::CancelledConversion);
        if (inJoin) {
            for (int i = 0; i < 2; ++i) QCOMPARE(f.statuses.value(i), QString("Stop"));
        } else if (stage != JoinJob::Stage::Preparing) {
            QCOMPARE(f.statuses.value(1), QString("Stop"));  // the converted row
        }
        QVERIFY(!QFileInfo::exists(s.outputPath));
        QCOMPARE(QDir(dir_.path()).entryList({".joining-*"}, QDir::Files | QDir::Hidden),
                 QStringList());
        QVERIFY(QDir(s.tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // The checks and the proof of a joined file of some size read it on a worker: the event loop
    // keeps turning (a 20 ms timer is never late by much), and Stop ends the proof.
    void responsiveWhileChecking_data() {
        QTest::addColumn<bool>("stopInProof");
        QTest::newRow("to the end") << false;
        QTest::newRow("stopped in the proof") << true;
    }
    void responsiveWhileChecking() {
        QFETCH(bool, stopInProof);
        for (const QString name : {"big1.mp4", "big2.mp4"}) {
            if (!QFileInfo::exists(clip(name)))
                QVERIFY(h264Clip(clip(name), "testsrc2", "1280x720", "25", 48000, 2,
                                 {"-preset", "ultrafast"}, 10.0));
        }
        JoinJobSettings s =
            settings("MKV", {"big1.mp4", "big2.mp4"}, stopInProof ? "big-stopped" : "big");
        for (JobRow& row : s.rows) row.lengthSec = 10;
        QElapsedTimer clock;
        qint64 lastTick = -1;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (lastTick >= 0) longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        bool proving = false;
        const Finished f = runJob(s, [&](JoinJob& job) {
            QObject::connect(&job, &JoinJob::stageStarted, &job, [&](JoinJob::Stage stage) {
                if (stage == JoinJob::Stage::CheckingJoin) {
                    clock.start();
                    ticker.start();
                }
                if (stage != JoinJob::Stage::Proving) return;
                proving = true;
                if (stopInProof) QTimer::singleShot(0, &job, [&job] { job.stop(); });
            });
            QObject::connect(&job, &JoinJob::finished, &ticker, &QTimer::stop);
        });
        QVERIFY(proving);
        qInfo("checks took %lld ms, the longest gap between ticks was %lld ms", clock.elapsed(),
              longestGap);
        // Generous for a busy machine; reading the file on this thread would hold it for seconds.
        QVERIFY2(longestGap < 300, qPrintable(QString::number(longestGap)));
        if (stopInProof) {
            QCOMPARE(f.result.outcome, JobResult::Outcome::CancelledJoin);
            QVERIFY(!QFileInfo::exists(s.outputPath));
        } else {
            QVERIFY2(f.result.outcome == JobResult::Outcome::Success, qPrintable(f.result.message));
        }
    }

    // A stand-in encoder writes a broken join the first time: the job converts the copied rows,
    // joins again, and says so when it is done. The broken join never reaches the output's
    // name: the user's previous file is there, untouched, until the fallback's join has passed.
    void fallbackWhenTheProofFails() {
        const QString part = dir_.filePath("part.mkv");
        const QString whole = dir_.filePath("whole.mkv");
        QVERIFY(h264Clip(part, "testsrc2", "320x180", "25", 48000, 2));
        // Stands for a join of two one-second parts: a key frame where the second one starts.
        QVERIFY(h264Clip(whole, "testsrc2", "320x180", "25", 48000, 2,
                         {"-g", "25", "-keyint_min", "25", "-sc_threshold", "0"}, 2.0));
        const QString log = dir_.filePath("fallback.log");
        // What the encoder would log joining the two halves of `whole`, cut at its key frame.
        const QString packets = dir_.filePath("fallback.packets");
        QVERIFY(writeHalvesLog(whole, 1.0, packets));
        qputenv("FAKE_ENCODER_PACKETLOG", packets.toUtf8());
        qputenv("FAKE_ENCODER_VIDEO", part.toUtf8());
        qputenv("FAKE_ENCODER_JOINED", whole.toUtf8());
        qputenv("FAKE_ENCODER_RULES", "fallback.mkv=cutonce");
        qputenv("FAKE_ENCODER_LOG", log.toUtf8());
        qputenv("FAKE_ENCODER_CHUNKS", "3");

        JoinJobSettings s = settings("MKV", {"a.mp4", "b.mp4"}, "fallback");
        s.encoderPath = QStringLiteral(FAKE_ENCODER_PATH);
        const QByteArray previous = "the user's previous join\n";
        {
            QFile out(s.outputPath);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(previous);
        }
        s.outputExistedAtStart = true;  // Overwrite, chosen at Start
        const auto inode = [](const QString& path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t previousInode = inode(s.outputPath);
        const auto hiddenJoins = [&] {
            return QDir(dir_.path()).entryList({".joining-*"}, QDir::Files | QDir::Hidden);
        };
        QByteArray atFallback;
        ino_t inodeAtFallback = 0;
        QStringList hiddenAtFallback{"not seen"};
        int conversionTitles = 0;
        const Finished f = runJob(s, [&](JoinJob& job) {
            QObject::connect(&job, &JoinJob::processTitleChanged, [&](const QString& title) {
                if (title != JoinJob::ConversionTitle || ++conversionTitles != 2) return;
                QFile out(s.outputPath);
                if (out.open(QIODevice::ReadOnly)) atFallback = out.readAll();
                inodeAtFallback = inode(s.outputPath);
                hiddenAtFallback = hiddenJoins();
            });
        });
        for (const char* name :
             {"FAKE_ENCODER_VIDEO", "FAKE_ENCODER_JOINED", "FAKE_ENCODER_RULES", "FAKE_ENCODER_LOG",
              "FAKE_ENCODER_CHUNKS", "FAKE_ENCODER_PACKETLOG"})
            qunsetenv(name);

        QVERIFY2(f.result.outcome == JobResult::Outcome::Success, qPrintable(f.result.message));
        QVERIFY2(f.result.message.contains("converted as well"), qPrintable(f.result.message));
        QCOMPARE(f.statuses.value(0), QString("Complete"));
        QCOMPARE(f.statuses.value(1), QString("Complete"));
        QCOMPARE(atFallback, previous);
        QCOMPARE(inodeAtFallback, previousInode);
        QCOMPARE(hiddenAtFallback, QStringList());  // the broken join is gone, not set aside
        // The fallback's join, whole, is what the name holds now; nothing is left beside it.
        QFile joined(s.outputPath);
        QVERIFY(joined.open(QIODevice::ReadOnly));
        QFile wholeFile(whole);
        QVERIFY(wholeFile.open(QIODevice::ReadOnly));
        QVERIFY(joined.readAll() == wholeFile.readAll());
        QCOMPARE(hiddenJoins(), QStringList());

        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        QStringList runs;
        for (const QByteArray& line : logFile.readAll().split('\n'))
            if (!line.isEmpty()) runs << QString::fromUtf8(line).replace('\x1f', ' ');
        // The join of the inputs themselves, the two rows encoded, the join of those.
        QCOMPARE(runs.size(), 4);
        QVERIFY2(runs[0].startsWith(clip("a.mp4") + " " + clip("b.mp4") + " -o "),
                 qPrintable(runs[0]));
        QVERIFY(runs[0].contains("-ovc copy -oac copy"));
        QVERIFY(runs[1].contains("-ovc lavc") && runs[2].contains("-ovc lavc"));
        QVERIFY(runs[3].contains("-ovc copy -oac copy") && !runs[3].contains(clip("a.mp4")));
        QVERIFY(QDir(s.tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCopyJob)
#include "tst_copy_job.moc"

// Joining by stream copy (-ovc copy -oac copy): decoded pictures identical to the sources',
// one continuous timeline, silence for an input without audio, H.264 parameter sets that
// change between parts, and inputs that cannot share one stream refused before writing.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "media/packet_log.h"
#include "transcoder_fixture.h"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace TranscoderFixture;

class TstTranscoderCopy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void copyJoin_data();
    void copyJoin();
    void parameterSetsAtEveryKeyFrame_data();
    void parameterSetsAtEveryKeyFrame();
    void inputWithoutAudioGetsSilence();
    void refused_data();
    void refused();
    void packetLogMatchesOutput_data();
    void packetLogMatchesOutput();
    void timestampJumpJoinedUp_data();
    void timestampJumpJoinedUp();
    void unwritablePacketLogFails();
    void damagedPackets_data();
    void damagedPackets();
    void silenceForCodecs_data();
    void silenceForCodecs();

private:
    QString clip(const QString& key) const { return dir_.filePath(key); }
    QStringList clips(const QStringList& keys) const;

    QTemporaryDir dir_;
};

namespace {

QStringList lavfi(const QString& video, const QString& audio) {
    QStringList a{"-f", "lavfi", "-i", video};
    if (!audio.isEmpty())
        a << "-f"
          << "lavfi"
          << "-i" << audio;
    return a;
}

QString runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) return QStringLiteral("did not finish");
    if (out) *out = p.readAllStandardOutput();
    return QString::fromUtf8(p.readAllStandardError());
}

// The checksum of every decoded picture, in order.
QStringList pictureChecksums(const QStringList& files) {
    QStringList sums;
    for (const QString& f : files) {
        QByteArray out;
        runTool("ffmpeg", {"-v", "error", "-i", f, "-map", "0:v", "-f", "framemd5", "-"}, &out);
        for (const QByteArray& line : out.split('\n')) {
            if (line.isEmpty() || line.startsWith('#')) continue;
            sums << QString::fromLatin1(line.split(',').last().trimmed());
        }
    }
    return sums;
}

// What a full decode of the file complains about; empty for a clean file.
QString decodeErrors(const QString& file) {
    return runTool("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"}).trimmed();
}

double videoSeconds(const QStringList& files) {
    double sum = 0;
    for (const QString& f : files) sum += probe(f).video.duration();
    return sum;
}

QString codecTag(const QString& file) {
    const QJsonObject info =
        ffprobeJson({"-select_streams", "v", "-show_entries", "stream=codec_tag_string", file});
    return info["streams"].toArray().at(0).toObject()["codec_tag_string"].toString();
}

// Audio packets in order as (start, end) seconds.
QList<QPair<double, double>> audioPackets(const QString& file) {
    QList<QPair<double, double>> list;
    const QJsonObject info = ffprobeJson(
        {"-select_streams", "a", "-show_entries", "packet=pts_time,duration_time", file});
    for (const QJsonValue& v : info["packets"].toArray()) {
        const double start = v.toObject()["pts_time"].toString().toDouble();
        list << qMakePair(start, start + v.toObject()["duration_time"].toString().toDouble());
    }
    return list;
}

// Loudest sample in dB over a stretch of the audio.
double peakDb(const QString& file, double from, double length) {
    const QString err = runTool(
        "ffmpeg", {"-v", "info", "-ss", QString::number(from), "-t", QString::number(length), "-i",
                   file, "-map", "0:a", "-af", "volumedetect", "-f", "null", "-"});
    const QRegularExpression re("max_volume: (-?[0-9.]+|-inf) dB");
    const QRegularExpressionMatch m = re.match(err);
    if (!m.hasMatch()) return 0;
    return m.captured(1) == "-inf" ? -1000 : m.captured(1).toDouble();
}

const QStringList kCopy{"-ovc", "copy", "-oac", "copy"};

// The digests of a file's packets, per stream kind, in file order: of every video and audio
// stream for the joined file (it has one of each), of the streams a join takes for an input.
struct FileDigests {
    QString error;
    QList<quint64> video;
    QList<quint64> audio;
    QList<double> videoPts;  // seconds, per packet; NaN when it has none
    QList<double> audioPts;
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
};

FileDigests readDigests(const QString& path) {
    FileDigests d;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.toUtf8().constData(), nullptr, nullptr) < 0) {
        d.error = "cannot open " + path;
        return d;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        d.error = "cannot read " + path;
        return d;
    }
    const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
    int nal[2] = {0, 0};
    for (const int i : {v, a}) {
        if (i < 0) continue;
        const AVCodecParameters* p = fmt->streams[i]->codecpar;
        nal[i == v ? 0 : 1] = nalLengthSizeOf(p->codec_id, p->extradata, p->extradata_size);
    }
    if (v >= 0) d.videoCodec = fmt->streams[v]->codecpar->codec_id;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        const int i = pkt->stream_index;
        if (i == v || i == a) {
            const AVCodecID codec = fmt->streams[i]->codecpar->codec_id;
            (i == v ? d.video : d.audio)
                << packetDigest(codec, nal[i == v ? 0 : 1], pkt->data, pkt->size);
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            (i == v ? d.videoPts : d.audioPts)
                << (ts == AV_NOPTS_VALUE ? std::nan("") : ts * av_q2d(fmt->streams[i]->time_base));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return d;
}

// "a 1 0 d, a 1 1 w ..." for a failure message: the log entries of one part and stream.
QString describeEntries(const QList<LoggedPacket>& entries) {
    QStringList s;
    for (const LoggedPacket& p : entries) s << QString::fromStdString(formatLoggedPacket(p));
    return s.join(" | ");
}

}  // namespace

QStringList TstTranscoderCopy::clips(const QStringList& keys) const {
    QStringList paths;
    for (const QString& k : keys) paths << clip(k);
    return paths;
}

void TstTranscoderCopy::initTestCase() {
    QVERIFY(dir_.isValid());
    // 100-frame clips at 25 fps with 48 kHz audio, and one three frames longer: the audio
    // frames fall on the picture boundaries differently at every join.
    const QString tiny = "testsrc2=size=128x96:rate=25:duration=";
    const QStringList fast{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    for (const auto& [name, seconds, audio] :
         {std::tuple{"c4.mp4", "4", "aac"}, std::tuple{"c412.mp4", "4.12", "aac"},
          std::tuple{"c4.mkv", "4", "aac"}, std::tuple{"c412.mkv", "4.12", "aac"},
          std::tuple{"o4.mkv", "4", "libopus"}, std::tuple{"o412.mkv", "4.12", "libopus"},
          std::tuple{"f4.mkv", "4", "flac"}, std::tuple{"f412.mkv", "4.12", "flac"},
          std::tuple{"a4.mkv", "4", "ac3"}, std::tuple{"a412.mkv", "4.12", "ac3"}}) {
        QVERIFY(TestClips::ffmpeg(
            lavfi(tiny + seconds, QString("sine=sample_rate=48000:duration=") + seconds) + fast +
            QStringList{"-c:a", audio, clip(name)}));
    }
    QVERIFY(TestClips::ffmpeg(lavfi(tiny + "1", {}) + fast + QStringList{clip("mute.mkv")}));
    // The sound's clock half an AAC frame behind the picture's (Matroska keeps milliseconds).
    QVERIFY(
        TestClips::ffmpeg(QStringList{"-f", "lavfi", "-i", tiny + "4", "-itsoffset", "0.0106667",
                                      "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=4"} +
                          fast + QStringList{"-c:a", "aac", clip("late.mkv")}));
    // MPEG-TS clips, and splices of them whose timestamps jump back 6 s or ahead 36 s.
    for (const auto& [name, seconds, offset] :
         {std::tuple{"t6.ts", "6", "0"}, std::tuple{"t4.ts", "4", "0"},
          std::tuple{"t4late.ts", "4", "40"}}) {
        QVERIFY(TestClips::ffmpeg(
            lavfi(tiny + seconds, QString("sine=sample_rate=48000:duration=") + seconds) + fast +
            QStringList{"-c:a", "aac", "-output_ts_offset", offset, clip(name)}));
    }
    for (const auto& [name, first, second] :
         {std::tuple{"back.ts", "t6.ts", "t4.ts"}, std::tuple{"ahead.ts", "t4.ts", "t4late.ts"}}) {
        QFile out(clip(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        for (const char* part : {first, second}) {
            QFile in(clip(part));
            QVERIFY(in.open(QIODevice::ReadOnly));
            out.write(in.readAll());
        }
    }

    const QString small = "testsrc2=size=160x120:rate=25:duration=";
    const QStringList x264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    const QStringList aac{"-c:a", "aac", "-shortest"};
    const auto make = [&](const QStringList& args, const QString& name) {
        return TestClips::ffmpeg(args + QStringList{clip(name)});
    };
    QVERIFY(make(lavfi(small + "1", "sine=frequency=440:sample_rate=44100:duration=1") + x264 + aac,
                 "h1.mp4"));
    QVERIFY(
        make(lavfi(small + "1.2", "sine=frequency=660:sample_rate=44100:duration=1.2") + x264 + aac,
             "h2.mp4"));
    // Same size and rate, other encoder settings: other SPS (profile) and PPS (CABAC, 8x8).
    QVERIFY(make(lavfi(small + "1.2", "sine=frequency=880:sample_rate=44100:duration=1.2") +
                     QStringList{"-c:v", "libx264", "-preset", "medium", "-profile:v", "high",
                                 "-crf", "30", "-pix_fmt", "yuv420p"} +
                     aac,
                 "hq.mp4"));
    QVERIFY(make(lavfi(small + "0.8", {}) + x264, "silent.mp4"));
    QVERIFY(make(
        lavfi("testsrc2=size=176x144:rate=25:duration=1", "sine=sample_rate=44100:duration=1") +
            x264 + aac,
        "big.mp4"));
    QVERIFY(
        make(lavfi(small + "1", "sine=sample_rate=48000:duration=1") + x264 + aac, "rate48k.mp4"));
    QVERIFY(make(
        lavfi("testsrc2=size=160x120:rate=30:duration=1", "sine=sample_rate=44100:duration=1") +
            x264 + aac,
        "fps30.mp4"));
    QVERIFY(make(lavfi("sine=sample_rate=44100:duration=1", {}) + QStringList{"-c:a", "aac"},
                 "tone.m4a"));
    const QStringList mpeg4{"-c:v", "mpeg4", "-c:a", "libmp3lame", "-shortest"};
    QVERIFY(make(lavfi(small + "1", "sine=frequency=500:sample_rate=44100:duration=1") + mpeg4,
                 "m1.avi"));
    QVERIFY(make(lavfi(small + "1.4", "sine=frequency=900:sample_rate=44100:duration=1.4") + mpeg4 +
                     QStringList{"-q:v", "4"},
                 "m2.avi"));
}

void TstTranscoderCopy::copyJoin_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("tag");  // the video sample entry, where it matters

    QTest::newRow("H.264/AAC into MKV")
        << QStringList{"h1.mp4", "h2.mp4", "h1.mp4"} << "o.mkv" << kCopy << "";
    QTest::newRow("H.264/AAC into MP4, one parameter set: avc1")
        << QStringList{"h1.mp4", "h2.mp4"} << "o.mp4" << kCopy << "avc1";
    QTest::newRow("H.264/AAC into MPEG-TS")
        << QStringList{"h1.mp4", "h2.mp4"} << "o.ts" << kCopy << "";
    QTest::newRow("other parameter sets into MKV")
        << QStringList{"h1.mp4", "hq.mp4", "h1.mp4"} << "p.mkv" << kCopy << "";
    QTest::newRow("other parameter sets into MP4: avc3")
        << QStringList{"h1.mp4", "hq.mp4", "h1.mp4"} << "p.mp4" << kCopy << "avc3";
    QTest::newRow("other parameter sets into MOV: avc3")
        << QStringList{"hq.mp4", "h1.mp4"} << "p.mov" << kCopy << "avc3";
    QTest::newRow("MPEG-4 Part 2/MP3 into AVI")
        << QStringList{"m1.avi", "m2.avi"} << "m.avi" << kCopy << "";
    QTest::newRow("MPEG-4 Part 2/MP3 into MKV")
        << QStringList{"m1.avi", "m2.avi"} << "m.mkv" << kCopy << "";
    // The application's option string names copy as the codec and still carries the
    // encoding options, which copying leaves aside.
    QTest::newRow("profile's option string")
        << QStringList{"h1.mp4", "h2.mp4"} << "q.mkv"
        << QStringList{"-ovc",      "lavc",
                       "-lavcopts", "vcodec=copy:vbitrate=2500:mbd=2:autoaspect",
                       "-oac",      "lavc",
                       "-lavcopts", "acodec=copy:abitrate=128",
                       "-channels", "2",
                       "-vf",       "scale=1280:720",
                       "-srate",    "48000"}
        << "";
}

void TstTranscoderCopy::copyJoin() {
    QFETCH(QStringList, inputs);
    QFETCH(QString, output);
    QFETCH(QStringList, args);
    QFETCH(QString, tag);
    const QStringList sources = clips(inputs);
    const QString out = clip(output);
    QFile::remove(out);

    const Run r = runEncoder(sources + QStringList{"-o", out} + args);
    const MediaFacts f = probe(out);
    verifyGoodRun(r, f, videoSeconds(sources));
    if (QTest::currentTestFailed()) return;

    QCOMPARE(decodeErrors(out), QString());
    const QStringList expected = pictureChecksums(sources);
    const QStringList got = pictureChecksums({out});
    QVERIFY(!expected.isEmpty());
    QCOMPARE(got.size(), expected.size());
    QVERIFY2(got == expected, "decoded pictures differ from the sources'");
    QCOMPARE(f.video.codec, probe(sources.first()).video.codec);
    QCOMPARE(f.audio.codec, probe(sources.first()).audio.codec);
    if (!tag.isEmpty()) QCOMPARE(codecTag(out), tag);

    // One audio frame after another, joins included: no overlap, no hole.
    const auto packets = audioPackets(out);
    QVERIFY(packets.size() > 10);
    for (int i = 1; i < packets.size(); ++i)
        QVERIFY2(qAbs(packets[i].first - packets[i - 1].second) < 0.002,
                 qPrintable(QString("audio jumps at %1 s").arg(packets[i].first)));
}

void TstTranscoderCopy::parameterSetsAtEveryKeyFrame_data() {
    QTest::addColumn<QString>("output");
    QTest::newRow("MKV") << "k.mkv";
    QTest::newRow("MP4") << "k.mp4";
}

// Where the parts' parameter sets differ, each key frame brings its own, so a decoder that
// took only the stream header's set would break at the switch; stripping the in-band sets
// shows that the clean decode depends on them.
void TstTranscoderCopy::parameterSetsAtEveryKeyFrame() {
    QFETCH(QString, output);
    const QString out = clip(output);
    QFile::remove(out);
    const Run r =
        runEncoder(clips({"hq.mp4", "h1.mp4", "hq.mp4"}) + QStringList{"-o", out} + kCopy);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    const QString trace = runTool("ffmpeg", {"-i", out, "-map", "0:v", "-c", "copy", "-bsf:v",
                                             "trace_headers", "-f", "null", "-"});
    int keyFrames = 0;
    bool sps = false;
    bool pps = false;
    bool pending = false;
    const auto closeKeyFrame = [&] {
        if (pending) QVERIFY2(sps && pps, "a key frame without SPS and PPS");
    };
    for (const QString& line : trace.split('\n')) {
        if (line.contains("Packet:")) {
            closeKeyFrame();
            pending = line.contains("key frame");
            keyFrames += pending;
            sps = pps = false;
        } else if (line.contains("nal_unit_type")) {
            sps |= line.trimmed().endsWith("= 7");
            pps |= line.trimmed().endsWith("= 8");
        }
    }
    closeKeyFrame();
    QVERIFY(keyFrames >= 3);

    const QString stripped = clip("stripped-" + output);
    QVERIFY(TestClips::ffmpeg({"-i", out, "-map", "0:v", "-c", "copy", "-bsf:v",
                               "filter_units=remove_types=7|8", stripped}));
    QVERIFY2(pictureChecksums({stripped}) != pictureChecksums({out}),
             "the header's parameter sets alone decode every part: the test clips do not differ");
}

void TstTranscoderCopy::inputWithoutAudioGetsSilence() {
    const QStringList sources = clips({"h1.mp4", "silent.mp4", "h2.mp4"});
    const QString out = clip("s.mkv");
    const Run r = runEncoder(sources + QStringList{"-o", out} + kCopy);
    const MediaFacts f = probe(out);
    verifyGoodRun(r, f, videoSeconds(sources));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(decodeErrors(out), QString());
    QCOMPARE(f.audio.codec, QString("aac"));
    QCOMPARE(f.audio.sampleRate, 44100);
    QCOMPARE(f.audio.channels, 1);
    // Tone, silence where the silent clip plays (1.0 to 1.8 s), tone again: sync held.
    QVERIFY(peakDb(out, 0.2, 0.6) > -20);
    QVERIFY(peakDb(out, 1.08, 0.64) < -60);
    QVERIFY(peakDb(out, 1.9, 0.8) > -20);
    QCOMPARE(pictureChecksums({out}), pictureChecksums(sources));
}

void TstTranscoderCopy::refused_data() {
    QTest::addColumn<QString>("odd");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("why");

    QTest::newRow("size") << "big.mp4"
                          << "r.mkv"
                          << "video size 176x144 differs from 160x120";
    QTest::newRow("frame rate") << "fps30.mp4"
                                << "r.mkv"
                                << "frame rate 30.000 fps differs from 25.000 fps";
    QTest::newRow("sample rate") << "rate48k.mp4"
                                 << "r.mp4"
                                 << "sample rate 48000 Hz differs from 44100 Hz";
    QTest::newRow("codec") << "m1.avi"
                           << "r.mkv"
                           << "video codec mpeg4 differs from H.264";
    QTest::newRow("no video") << "tone.m4a"
                              << "r.mkv"
                              << "it has no video stream";
    QTest::newRow("parameter sets where the container holds one set")
        << "hq.mp4"
        << "r.flv"
        << "H.264 parameter sets differ, and the FLV (Flash Video) container cannot switch "
           "between them";
}

void TstTranscoderCopy::refused() {
    QFETCH(QString, odd);
    QFETCH(QString, output);
    QFETCH(QString, why);
    const QString out = clip(output);
    QFile::remove(out);
    const Run r =
        runEncoder({clip("h1.mp4"), clip(odd), "-o", out, "-ovc", "copy", "-oac", "copy"});
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 1);
    const QString line = QString("Error: cannot copy \"%1\" into one stream with \"%2\": %3\n")
                             .arg(clip(odd), clip("h1.mp4"), why);
    QCOMPARE(r.err, line);
    QVERIFY2(!QFile::exists(out), "a refused join wrote its output");
}

void TstTranscoderCopy::packetLogMatchesOutput_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("output");
    QTest::addColumn<double>("seconds");  // 0: the inputs' video lengths added up
    QTest::addColumn<QStringList>("extra");

    QTest::newRow("H.264/AAC 48 kHz into MKV")
        << QStringList{"c4.mp4", "c412.mp4", "c4.mp4"} << "l.mkv" << 0.0 << QStringList();
    QTest::newRow("H.264/AAC 48 kHz into MP4")
        << QStringList{"c412.mp4", "c4.mp4", "c412.mp4"} << "l.mp4" << 0.0 << QStringList();
    QTest::newRow("Matroska parts into MP4")
        << QStringList{"c4.mkv", "c412.mkv", "c4.mkv"} << "lk.mp4" << 0.0 << QStringList();
    QTest::newRow("sound half a frame late, into MP4")
        << QStringList{"late.mkv", "c4.mp4", "late.mkv"} << "jl.mp4" << 0.0 << QStringList();
    QTest::newRow("sound half a frame late, into MKV")
        << QStringList{"c412.mkv", "late.mkv", "late.mkv"} << "jl.mkv" << 0.0 << QStringList();
    QTest::newRow("other parameter sets into MKV")
        << QStringList{"h1.mp4", "hq.mp4", "h1.mp4"} << "lp.mkv" << 0.0 << QStringList();
    QTest::newRow("other parameter sets into MP4")
        << QStringList{"hq.mp4", "h1.mp4", "hq.mp4"} << "lp.mp4" << 0.0 << QStringList();
    QTest::newRow("MPEG-4 Part 2 AVI into MKV")
        << QStringList{"m1.avi", "m2.avi"} << "lm.mkv" << 0.0 << QStringList();
    QTest::newRow("Opus in MKV") << QStringList{"o4.mkv", "o412.mkv", "o4.mkv"} << "lo.mkv" << 0.0
                                 << QStringList();
    QTest::newRow("FLAC in MKV") << QStringList{"f4.mkv", "f412.mkv", "f4.mkv"} << "lf.mkv" << 0.0
                                 << QStringList();
    QTest::newRow("AC-3 in MKV") << QStringList{"a4.mkv", "a412.mkv", "a4.mkv"} << "la.mkv" << 0.0
                                 << QStringList();
    QTest::newRow("MPEG-TS splice into MP4")
        << QStringList{"back.ts", "t4.ts"} << "lt.mp4" << 14.0 << QStringList();
    // The MP4 index moved to the front after writing, as when more samples came than the inputs
    // announced: the move rewrites the file, and every packet must survive it.
    QTest::newRow("index moved to the front after writing")
        << QStringList{"c412.mp4", "c4.mp4", "c412.mp4"} << "lx.mp4" << 0.0
        << QStringList{"-indexroom", "0"};
    QTest::newRow("too little room for the index")
        << QStringList{"c412.mp4", "c4.mp4", "c412.mp4"} << "ly.mp4" << 0.0
        << QStringList{"-indexroom", "64"};
}

// The packet log's contract, on which the proof of a copy join rests: the joined file read back
// gives, stream by stream, exactly the digests of the packets logged as written, in order. And
// every packet of the inputs is there unchanged, apart from at most one at the start of each
// part (priming, overlap) and one at its end (overhang); the joiner adds no silence.
void TstTranscoderCopy::packetLogMatchesOutput() {
    QFETCH(QStringList, inputs);
    QFETCH(QString, output);
    QFETCH(double, seconds);
    QFETCH(QStringList, extra);
    const QStringList sources = clips(inputs);
    const QString out = clip(output);
    const QString logPath = out + ".log";
    QFile::remove(out);
    QFile::remove(logPath);

    const Run r =
        runEncoder(sources + QStringList{"-o", out, "-packetlog", logPath} + kCopy + extra);
    const MediaFacts f = probe(out);
    verifyGoodRun(r, f, seconds > 0 ? seconds : videoSeconds(sources));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(decodeErrors(out), QString());
    if (out.endsWith(".mp4")) {
        const QStringList boxes = TestClips::topBoxes(out);
        QVERIFY2(boxes.indexOf("moov") >= 0 && boxes.indexOf("moov") < boxes.indexOf("mdat"),
                 qPrintable(boxes.join(' ')));
    }

    const PacketLog log = readPacketLog(logPath.toStdString());
    QVERIFY(log.problem == PacketLog::Problem::None);
    const FileDigests joined = readDigests(out);
    QVERIFY2(joined.error.isEmpty(), qPrintable(joined.error));
    QList<quint64> written[2];
    QList<LoggedPacket> perPart[2][16];
    QList<int> outputIndex[2][16];  // where each logged packet went in the joined file, or -1
    for (const LoggedPacket& p : log.packets) {
        const int s = p.stream == 'v' ? 0 : 1;
        if (p.part >= 0 && p.part < 16)
            outputIndex[s][p.part] << (p.written ? written[s].size() : -1);
        if (p.written) written[s] << p.digest;
        QVERIFY2(p.part >= 0, "the joiner made silence where every part has sound");
        QVERIFY(p.part < sources.size());
        perPart[s][p.part] << p;
    }
    QVERIFY(!written[0].isEmpty());
    QVERIFY(!written[1].isEmpty());
    QCOMPARE(joined.video.size(), written[0].size());
    QVERIFY2(joined.video == written[0], "video packets differ from the log's");
    QCOMPARE(joined.audio.size(), written[1].size());
    QVERIFY2(joined.audio == written[1], "audio packets differ from the log's");

    for (int part = 0; part < sources.size(); ++part) {
        const FileDigests in = readDigests(sources[part]);
        QVERIFY2(in.error.isEmpty(), qPrintable(in.error));
        for (const int s : {0, 1}) {
            const QList<LoggedPacket>& entries = perPart[s][part];
            const QList<quint64>& read = s == 0 ? in.video : in.audio;
            QCOMPARE(entries.size(), read.size());
            // MPEG-4 Part 2 out of AVI passes a filter that may repack frames.
            const bool sameBytes = s == 1 || in.videoCodec != AV_CODEC_ID_MPEG4;
            int leading = 0;
            int trailing = 0;
            bool keptOne = false;
            for (int i = 0; i < entries.size(); ++i) {
                QCOMPARE(entries[i].seq, static_cast<int64_t>(i));
                if (sameBytes)
                    QVERIFY2(entries[i].digest == read[i],
                             qPrintable(QString("part %1 %2 packet %3 was changed")
                                            .arg(part)
                                            .arg(s ? "audio" : "video")
                                            .arg(i)));
                if (entries[i].written) {
                    QVERIFY2(trailing == 0, qPrintable("a packet dropped inside a part: " +
                                                       describeEntries(entries)));
                    keptOne = true;
                } else if (keptOne) {
                    ++trailing;
                } else {
                    ++leading;
                }
            }
            if (s == 0) QCOMPARE(leading + trailing, 0);
            if (s == 1 && keptOne) {
                // Picture and sound start together as in the part: the first sound kept lies
                // where it lay against the part's first picture, within 0.1 s.
                double inVideo = std::numeric_limits<double>::max();
                double outVideo = inVideo;
                for (int i = 0; i < in.videoPts.size(); ++i) {
                    const int o = outputIndex[0][part].value(i, -1);
                    if (std::isnan(in.videoPts[i]) || o < 0) continue;
                    inVideo = std::min(inVideo, in.videoPts[i]);
                    outVideo = std::min(outVideo, joined.videoPts.value(o));
                }
                const int first = leading;
                const double inAudio = in.audioPts.value(first);
                const double outAudio = joined.audioPts.value(outputIndex[1][part][first]);
                const double drift = (outAudio - outVideo) - (inAudio - inVideo);
                QVERIFY2(qAbs(drift) < 0.1,
                         qPrintable(
                             QString("part %1: sound %2 s off its picture").arg(part).arg(drift)));
            }
            // One priming frame at most; an overhang of under two frames. MPEG-TS keeps the
            // priming frame in its timeline without marking it, so it is kept as sound and its
            // sound outlasts the picture by one frame more.
            QVERIFY2(leading <= 1 && trailing <= 2 + (1 - leading),
                     qPrintable(QString("part %1: %2 audio packets dropped at its start, %3 at "
                                        "its end")
                                    .arg(part)
                                    .arg(leading)
                                    .arg(trailing)));
        }
    }
}

void TstTranscoderCopy::timestampJumpJoinedUp_data() {
    QTest::addColumn<QString>("spliced");
    QTest::addColumn<QString>("output");
    QTest::addColumn<double>("seconds");  // of pictures, the spliced file and a 4 s clip
    QTest::newRow("back 6 s, into MP4") << "back.ts"
                                        << "jb.mp4" << 14.0;
    QTest::newRow("ahead 36 s, into MKV") << "ahead.ts"
                                          << "ja.mkv" << 12.0;
}

// A broadcast splice: the timestamps restart in the middle of a file. The copy joins them up
// as the conversion does, so no picture is squeezed and the output lasts all its pictures.
void TstTranscoderCopy::timestampJumpJoinedUp() {
    QFETCH(QString, spliced);
    QFETCH(QString, output);
    QFETCH(double, seconds);
    const QStringList sources = clips({spliced, "t4.ts"});
    const QString out = clip(output);
    QFile::remove(out);
    const Run r = runEncoder(sources + QStringList{"-o", out} + kCopy);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("the timeline was joined up"), qPrintable(r.out));

    const QJsonObject info =
        ffprobeJson({"-select_streams", "v", "-show_entries", "packet=pts_time", out});
    QList<double> pts;
    for (const QJsonValue& v : info["packets"].toArray())
        pts << v.toObject()["pts_time"].toString().toDouble();
    QCOMPARE(pts.size(), qRound(seconds * 25));
    std::sort(pts.begin(), pts.end());
    for (int i = 1; i < pts.size(); ++i)
        QVERIFY2(pts[i] - pts[i - 1] > 0.02,
                 qPrintable(
                     QString("pictures %1 s apart at %2 s").arg(pts[i] - pts[i - 1]).arg(pts[i])));
    const MediaFacts f = probe(out);
    QVERIFY2(qAbs(f.video.duration() - seconds) < 0.1,
             qPrintable(QString("video lasts %1 s").arg(f.video.duration())));
    QVERIFY2(qAbs(f.audio.duration() - seconds) < 0.1,
             qPrintable(QString("audio lasts %1 s").arg(f.audio.duration())));
    QCOMPARE(decodeErrors(out), QString());
}

// The proof needs the log: a log that cannot be written fails the run and places no output.
void TstTranscoderCopy::unwritablePacketLogFails() {
    const QString out = clip("nolog.mkv");
    QFile::remove(out);
    const Run r =
        runEncoder(clips({"c4.mp4", "c412.mp4"}) +
                   QStringList{"-o", out, "-packetlog", clip("missing/dir/j.log")} + kCopy);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("packet log"), qPrintable(r.err));
    QVERIFY(!QFile::exists(out));
}

// Noise over the middle of a part: packets the join can carry as they are go in as they are (the
// part's own damage); packets it cannot pass on (the filters that put the parameter sets in-band
// refuse them) fail the join, naming the part, instead of being left out unseen.
void TstTranscoderCopy::damagedPackets_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("joined");
    QTest::newRow("into Matroska, copied as they are") << "damaged.mkv" << true;
    QTest::newRow("into MPEG-TS, cannot be passed on") << "damaged.ts" << false;
}

void TstTranscoderCopy::damagedPackets() {
    QFETCH(QString, output);
    QFETCH(bool, joined);
    const QString damaged = clip("damaged c4.mp4");
    if (!QFile::exists(damaged)) {
        QVERIFY(QFile::copy(clip("c4.mp4"), damaged));
        QVERIFY(TestClips::writeNoise(damaged, 0.4, 0.5));
    }
    const QString out = clip(output);
    QFile::remove(out);
    const Run r = runEncoder(
        {clip("c4.mp4"), damaged, clip("c412.mp4"), "-o", out, "-ovc", "copy", "-oac", "copy"});
    QVERIFY(!r.crashed);
    if (joined) {
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(QFile::exists(out));
        return;
    }
    QCOMPARE(r.exitCode, 1);
    // FFmpeg's own complaint about the packet comes before.
    QVERIFY2(r.err.contains("Error: a picture packet of \"" + damaged + "\" at "),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(" s cannot be copied: "), qPrintable(r.err));
    QVERIFY2(!r.err.contains("Warning"), qPrintable(r.err));
    QVERIFY(!QFile::exists(out));
}

void TstTranscoderCopy::silenceForCodecs_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("Opus") << "o4.mkv"
                          << "o412.mkv";
    QTest::newRow("FLAC") << "f4.mkv"
                          << "f412.mkv";
    QTest::newRow("AC-3") << "a4.mkv"
                          << "a412.mkv";
}

// A part without sound between two with: the joiner encodes silence in the copied stream's own
// codec, logged as its own (part -1), and the file still matches the log.
void TstTranscoderCopy::silenceForCodecs() {
    QFETCH(QString, first);
    QFETCH(QString, last);
    const QStringList sources = clips({first, "mute.mkv", last});
    const QString out = clip("quiet-" + first);
    const QString logPath = out + ".log";
    QFile::remove(out);
    const Run r = runEncoder(sources + QStringList{"-o", out, "-packetlog", logPath} + kCopy);
    const MediaFacts f = probe(out);
    verifyGoodRun(r, f, videoSeconds(sources));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(decodeErrors(out), QString());
    QCOMPARE(f.audio.codec, probe(sources.first()).audio.codec);
    QVERIFY(peakDb(out, 4.2, 0.6) < -60);

    const PacketLog log = readPacketLog(logPath.toStdString());
    QVERIFY(log.problem == PacketLog::Problem::None);
    QList<quint64> written;
    int silent = 0;
    for (const LoggedPacket& p : log.packets) {
        if (p.stream == 'a' && p.written) written << p.digest;
        silent += p.part == -1;
    }
    QVERIFY(silent > 0);
    QVERIFY2(readDigests(out).audio == written, "audio packets differ from the log's");
}

QTEST_GUILESS_MAIN(TstTranscoderCopy)
#include "tst_transcoder_copy.moc"

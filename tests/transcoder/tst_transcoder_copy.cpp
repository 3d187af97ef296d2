// Joining by stream copy (-ovc copy -oac copy): decoded pictures identical to the sources',
// one continuous timeline, silence for an input without audio, H.264 parameter sets that
// change between parts, and inputs that cannot share one stream refused before writing.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "transcoder_fixture.h"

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

}  // namespace

QStringList TstTranscoderCopy::clips(const QStringList& keys) const {
    QStringList paths;
    for (const QString& k : keys) paths << clip(k);
    return paths;
}

void TstTranscoderCopy::initTestCase() {
    QVERIFY(dir_.isValid());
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

QTEST_GUILESS_MAIN(TstTranscoderCopy)
#include "tst_transcoder_copy.moc"

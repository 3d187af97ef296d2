// Joining with the encoder program: one timeline, sync at every join, inputs without audio or
// video, mixed sizes and rates, awkward file names and bad input.

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "transcoder_fixture.h"

using namespace TranscoderFixture;

class TstTranscoderJoin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void twoStepJob();
    void join_data();
    void join();
    void silenceStaysInItsPlace();
    void audioStartIsKept_data();
    void audioStartIsKept();
    void timestampRestartsContinue_data();
    void timestampRestartsContinue();
    void corruptInputIsSkipped();
    void manyInputsUnderALowOpenFileLimit();
    void badInput_data();
    void badInput();

private:
    // An unknown key yields an empty path, because QMap::value returns a default QString.
    QString clip(const QString& key) const { return clips_.value(key); }
    QStringList clipPaths(const QStringList& keys) const;
    bool silent(const QString& file, double from, double length) const;

    QTemporaryDir dir_;
    QMap<QString, QString> clips_;
};

namespace {
// Each non-empty source becomes one "-f lavfi -i" input, followed by the extra options and then
// the output path; an empty video or audio string leaves that input out, as the audio-only clip
// does.
QStringList lavfiClip(const QString& video, const QString& audio, const QStringList& extra,
                      const QString& out) {
    QStringList a;
    if (!video.isEmpty())
        a << "-f"
          << "lavfi"
          << "-i" << video;
    if (!audio.isEmpty())
        a << "-f"
          << "lavfi"
          << "-i" << audio;
    return a + extra + QStringList{out};
}
}  // namespace

void TstTranscoderJoin::initTestCase() {
    QVERIFY(dir_.isValid());
    const auto path = [&](const QString& name) { return dir_.filePath(name); };
    // Keys used by the rows; each maps to a file inside dir_.
    clips_["a"] = path("a.avi");  // 160x120 25 fps, 44.1 kHz mono, 1 s
    clips_["noaudio"] = path("noaudio.avi");
    clips_["b"] = path("b.mp4");                  // 176x144 30 fps, 48 kHz stereo, 1.5 s
    clips_["big"] = path("big.mkv");              // 320x240 15 fps, 22.05 kHz, 1 s
    clips_["vfr"] = path("vfr.mkv");              // variable frame rate, 2 s
    clips_["audioonly"] = path("audioonly.wav");  // 1.2 s
    // Blanks, both quote kinds and non-ASCII letters in one name exercise the path handling.
    clips_["weird"] = path("clip with blanks 'single' \"double\" äöü ñ.avi");
    // A leading dash makes the path look like an option; the join row puts it after "--".
    clips_["dash"] = path("-dash.avi");
    QVERIFY(TestClips::makeClip(clip("a"), 1.0, 160, 120, 25));
    // The extra false argument makes the audio-less clip used as the middle or first input of the
    // join rows.
    QVERIFY(TestClips::makeClip(clip("noaudio"), 1.0, 160, 120, 25, false));
    QVERIFY(TestClips::ffmpeg(lavfiClip("testsrc2=size=176x144:rate=30:duration=1.5",
                                        "sine=frequency=500:sample_rate=48000:duration=1.5",
                                        {"-ac", "2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"},
                                        clip("b"))));
    QVERIFY(TestClips::ffmpeg(lavfiClip("testsrc2=size=320x240:rate=15:duration=1",
                                        "sine=frequency=700:sample_rate=22050:duration=1",
                                        {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-shortest"},
                                        clip("big"))));
    // A phone-like clip: frames at uneven intervals.
    QVERIFY(TestClips::ffmpeg(
        lavfiClip("testsrc2=size=200x150:rate=30:duration=2",
                  "sine=frequency=300:sample_rate=44100:duration=2",
                  {"-vf", "select='not(eq(mod(n\\,7)\\,3))*not(eq(mod(n\\,11)\\,5))'", "-vsync",
                   "vfr", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"},
                  clip("vfr"))));
    // An empty video source gives a WAV holding only PCM audio.
    QVERIFY(
        TestClips::ffmpeg(lavfiClip(QString(), "sine=frequency=900:sample_rate=22050:duration=1.2",
                                    {"-c:a", "pcm_s16le"}, clip("audioonly"))));
    // The odd-named copies hold the same content as a and b, so only their names differ.
    QVERIFY(QFile::copy(clip("a"), clip("weird")));
    QVERIFY(QFile::copy(clip("b"), clip("dash")));
}

QStringList TstTranscoderJoin::clipPaths(const QStringList& keys) const {
    QStringList out;
    // "--" passes through unchanged so it reaches the encoder as the end of options; every other
    // key becomes its path.
    for (const QString& k : keys) out << (k == QLatin1String("--") ? k : clip(k));
    return out;
}

// True when the output's audio between `from` and `from + length` seconds is silence.
bool TstTranscoderJoin::silent(const QString& file, double from, double length) const {
    QProcess p;
    // -ss and -t before -i limit the input to the window; volumedetect writes its max_volume line
    // to stderr.
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-v", "info", "-ss", QString::number(from), "-t", QString::number(length),
             "-i", file, "-vn", "-af", "volumedetect", "-f", "null", "-"});
    // The result of the wait is not checked: a failed or slow ffmpeg leaves no match, and the
    // window counts as not silent.
    p.waitForFinished(60000);
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("max_volume: (-?[0-9.inf]+) dB")).match(log);
    if (!m.hasMatch()) return false;
    const QString v = m.captured(1);
    // "-inf" dB is pure digital silence; anything below -60 dB also counts as silent.
    return v.contains(QLatin1String("inf")) || v.toDouble() < -60;
}

// The application's two steps: each input converted to an intermediate AVI, then the join.
void TstTranscoderJoin::twoStepJob() {
    const QString i0 = dir_.filePath("job/0.avi");
    const QString i1 = dir_.filePath("job/1.avi");
    QVERIFY(QDir().mkpath(dir_.filePath("job")));
    int n = 0;
    for (const QString& in : {clip("a"), clip("b")}) {
        // n++ picks i0 for the first clip and i1 for the second.
        const QString out = n++ == 0 ? i0 : i1;
        // The same per-input conversion as the encode test's first row.
        const Run r = runEncoder({in, "-o", out, "-oac", "mp3lame", "-ovc", "lavc", "-ofps", "30",
                                  "-vf", "scale=640:480"});
        verifyGoodRun(r, probe(out), inputSeconds(in));
    }
    const QString all = dir_.filePath("all.avi");
    // The join options of the encode test's VBR row, but at 640x480.
    const Run r = runEncoder(QStringList{i0, i1, "-o", all} +
                             QString("-ovc lavc -lavcopts vcodec=mpeg4:vbitrate=1000:mbd=2:"
                                     "autoaspect -oac mp3lame -lameopts vbr=2:q=6 -channels 2 "
                                     "-vf scale=640:480 -srate 44100")
                                 .split(' '));
    const MediaFacts f = probe(all);
    // The expected length is the two intermediates' combined length, not the original clips'.
    verifyGoodRun(r, f, inputSeconds(QStringList{i0, i1}));
    QCOMPARE(f.video.codec, QStringLiteral("mpeg4"));
    QCOMPARE(f.audio.codec, QStringLiteral("mp3"));
    QCOMPARE(f.video.width, 640);
    QCOMPARE(f.video.height, 480);
    // An exact compare here, unlike the 0.01 tolerance in join().
    QCOMPARE(f.video.fps, 30.0);
    QCOMPARE(f.audio.sampleRate, 44100);
    QCOMPARE(f.audio.channels, 2);
}

void TstTranscoderJoin::join_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("seconds");  // nominal; checked against the inputs' real lengths
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");

    const QStringList plain{"-ovc", "lavc", "-oac", "mp3lame"};
    // 1 + 1 + 1.5 s; the expected picture, rate and audio are clip a's.
    QTest::newRow("audio-less input in the middle")
        << QStringList{"a", "noaudio", "b"} << plain << 3.5 << 160 << 120 << 25.0 << 44100 << 1;
    // 1 s of video only, then 1.2 s of audio only, gives 2.2 s.
    QTest::newRow("video-only then audio-only")
        << QStringList{"noaudio", "audioonly"} << plain << 2.2 << 160 << 120 << 25.0 << 44100 << 2;
    // 1.2 + 1 s; the expected audio is the audio-only clip's 22.05 kHz mono, and the picture is
    // a's.
    QTest::newRow("audio-only first")
        << QStringList{"audioonly", "a"} << plain << 2.2 << 160 << 120 << 25.0 << 22050 << 1;
    // 1 + 2 + 1 + 1.5 = 5.5 s; the expected picture and rate are the first clip's 320x240 at 15
    // fps.
    QTest::newRow("sizes, rates and a variable rate clip")
        << QStringList{"big", "vfr", "a", "b"}
        << QStringList{"-ovc",       "lavc",   "-oac",  "lavc",      "-lavcopts",
                       "acodec=ac3", "-srate", "44100", "-channels", "2"}
        << 5.5 << 320 << 240 << 15.0 << 44100 << 2;
    // 1.5 + 1 s, with size, rate, aspect and sample rate all set by options.
    QTest::newRow("size, rate and aspect conversion to the requested ones")
        << QStringList{"b", "big"}
        << QStringList{"-ovc", "lavc",          "-lavcopts", "vcodec=mpeg4:aspect=16:9",
                       "-oac", "mp3lame",       "-ofps",     "24",
                       "-vf",  "scale=256:144", "-srate",    "32000"}
        << 2.5 << 256 << 144 << 24.0 << 32000 << 2;
    // 1 + 1.5 s; the "--" lets the dash-named path reach the encoder as an input.
    QTest::newRow("blanks, quotes, non-ASCII, and a leading dash after --")
        << QStringList{"weird", "--", "dash"} << plain << 2.5 << 160 << 120 << 25.0 << 44100 << 1;
}

void TstTranscoderJoin::join() {
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, options);
    QFETCH(double, seconds);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, fps);
    QFETCH(int, sampleRate);
    QFETCH(int, channels);

    // The row tag goes into the output name, so output paths carry blanks as well.
    const QString out = dir_.filePath(QStringLiteral("join %1.avi").arg(QTest::currentDataTag()));
    // Options first here: the inputs may end with "--".
    const Run r = runEncoder(QStringList{"-o", out} + options + clipPaths(inputs));
    const MediaFacts f = probe(out);
    const double real = inputSeconds(clipPaths(inputs));
    // Guards the nominal seconds column: if the clips differ by 0.25 s or more, the row's
    // expectations no longer hold.
    QVERIFY2(qAbs(real - seconds) < 0.25, "the test clips are not what the row assumes");
    verifyGoodRun(r, f, real);
    QCOMPARE(f.streams, 2);
    QCOMPARE(f.video.width, width);
    QCOMPARE(f.video.height, height);
    QVERIFY2(qAbs(f.video.fps - fps) < 0.01, qPrintable(QString::number(f.video.fps)));
    QCOMPARE(f.audio.sampleRate, sampleRate);
    QCOMPARE(f.audio.channels, channels);
}

// Sync at the joins: the silence of an audio-less input sits exactly under its video.
void TstTranscoderJoin::silenceStaysInItsPlace() {
    const QString out = dir_.filePath("silence.mkv");
    // PCM audio in Matroska, so the decoded sound lines up directly with the clip boundaries.
    const Run r = runEncoder({clip("a"), clip("noaudio"), clip("b"), "-o", out, "-ovc", "lavc",
                              "-oac", "lavc", "-lavcopts", "acodec=pcm_s16le"});
    // The output must cover the full length of the three clips.
    verifyGoodRun(r, probe(out), inputSeconds(QStringList{clip("a"), clip("noaudio"), clip("b")}));
    // The windows 0.05–0.95, 1.05–1.95 and 2.05–3.45 s stay clear of the joins at 1 s and 2 s: a
    // must sound, noaudio must be silent, b must sound.
    QVERIFY(!silent(out, 0.05, 0.9));
    QVERIFY(silent(out, 1.05, 0.9));
    QVERIFY(!silent(out, 2.05, 1.4));
}

namespace {
// The decoded audio of a file, mono 16-bit at `rate`.
QList<qint16> decodedAudio(const QString& file, int rate) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", file, "-vn", "-f", "s16le",
                                       "-ac", "1", "-ar", QString::number(rate), "-"});
    p.waitForFinished(60000);
    const QByteArray raw = p.readAllStandardOutput();
    // Two bytes per sample; an odd trailing byte is dropped, and a failed ffmpeg gives an empty
    // list.
    QList<qint16> samples(raw.size() / 2);
    memcpy(samples.data(), raw.constData(), samples.size() * 2);
    return samples;
}
}  // namespace

void TstTranscoderJoin::audioStartIsKept_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<QStringList>("audio");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("throughIntermediate");
    QTest::addColumn<int>("priming");  // samples the decoder plays before the sound: AVI has no
                                       // timestamps to skip the encoder's start-up delay
    const QStringList mp3{"-oac", "mp3lame"};
    const QStringList aac{"-oac", "lavc", "-lavcopts", "acodec=aac"};
    // MP3 in AVI at two rates, with the same expected priming at each.
    QTest::newRow("MP3 44.1 kHz") << 44100 << mp3 << "avi" << false << 1105;
    QTest::newRow("MP3 8 kHz") << 8000 << mp3 << "avi" << false << 1105;
    // The MP4 rows expect the burst at sample 0.
    QTest::newRow("AAC 44.1 kHz in MP4") << 44100 << aac << "mp4" << false << 0;
    QTest::newRow("AAC 8 kHz in MP4") << 8000 << aac << "mp4" << false << 0;
    // AAC in AVI expects its own priming, unlike AAC in MP4.
    QTest::newRow("AAC 8 kHz in AVI") << 8000 << aac << "avi" << false << 1024;
    // The intermediate's own priming is left out when the join reads it back.
    QTest::newRow("MP3 44.1 kHz through an intermediate") << 44100 << mp3 << "avi" << true << 1105;
    QTest::newRow("MP3 8 kHz through an intermediate") << 8000 << mp3 << "avi" << true << 1105;
    QTest::newRow("AAC 8 kHz in MP4 through an intermediate") << 8000 << aac << "mp4" << true << 0;
}

// A 10 ms tone burst at the very first sample must be in the output, where it belongs. Dropping
// the encoder's start-up delay from the input would remove it (25 ms at 44.1 kHz, 138 ms at 8 kHz).
void TstTranscoderJoin::audioStartIsKept() {
    QFETCH(int, rate);
    QFETCH(QStringList, audio);
    QFETCH(QString, ext);
    QFETCH(bool, throughIntermediate);
    QFETCH(int, priming);

    // Blanks in the tag become underscores for use in file names.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    const QString burst = dir_.filePath(QStringLiteral("burst%1.mkv").arg(rate));
    // One burst clip per rate, built only by the first row that needs it and reused by the later
    // rows.
    if (!QFile::exists(burst))
        QVERIFY(TestClips::ffmpeg(lavfiClip(
            "testsrc2=size=160x120:rate=25:duration=1",
            QStringLiteral("aevalsrc='if(lt(t,0.01),0.8*sin(2*PI*1000*t),0)':s=%1:d=1").arg(rate),
            {"-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest"}, burst)));
    QString in = burst;
    // The application's first step: an MP3 AVI intermediate, which the second run then reads.
    if (throughIntermediate) {
        in = dir_.filePath(tag + "-0.avi");
        const Run r = runEncoder({burst, "-o", in, "-oac", "mp3lame", "-ovc", "lavc", "-ofps", "30",
                                  "-vf", "scale=160:120"});
        QCOMPARE(r.exitCode, 0);
    }
    const QString out = dir_.filePath(tag + "." + ext);
    // The second run sets the row's rate and appends the row's audio options.
    const Run r = runEncoder(
        QStringList{in, "-o", out, "-ovc", "lavc", "-srate", QString::number(rate)} + audio);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    const QList<qint16> pcm = decodedAudio(out, rate);
    // At least one second of decoded samples must be present.
    QVERIFY(pcm.size() >= rate);  // every sample of the second
    int onset = -1;
    for (int i = 0; i < pcm.size() && onset < 0; ++i) {
        // The 0.3 threshold sits below the burst's 0.8 peak, so the onset is the first sample of
        // the burst that rises above it.
        if (qAbs(pcm[i]) > 0.3 * 32767) onset = i;
    }
    QVERIFY2(onset >= 0, "the tone burst at the start is missing");
    // rate / 200 is 220 samples at 44.1 kHz and 40 at 8 kHz; the 8 kHz MP3 row passes with an
    // onset within 1105 ± 40.
    const int slack = rate / 200;  // 5 ms
    QVERIFY2(
        qAbs(onset - priming) <= slack,
        qPrintable(
            QStringLiteral("the burst starts at sample %1, expected %2").arg(onset).arg(priming)));
}

void TstTranscoderJoin::timestampRestartsContinue_data() {
    QTest::addColumn<QString>("format");  // ffmpeg's muxer for the two parts
    QTest::addColumn<bool>("clipAfter");
    QTest::newRow("transport stream") << "mpegts" << false;
    QTest::newRow("program stream") << "mpeg" << false;
    QTest::newRow("program stream, then another clip") << "mpeg" << true;
}

// Two recordings joined byte by byte (as camcorders and joined VOBs do): the second restarts at
// the same timestamps. All of both must reach the output, one after the other.
void TstTranscoderJoin::timestampRestartsContinue() {
    QFETCH(QString, format);
    QFETCH(bool, clipAfter);
    // ".ts" for the transport stream; ".mpg" for both program-stream rows.
    const QString ext = format == QLatin1String("mpegts") ? "ts" : "mpg";
    QByteArray joined;
    QStringList parts;
    for (const char* name : {"part1", "part2"}) {
        const QString part = dir_.filePath(QLatin1String(name) + "." + ext);
        // Both parts have the same content and timestamps, and each is built only once per
        // extension.
        if (!QFile::exists(part))
            QVERIFY(TestClips::ffmpeg(lavfiClip("testsrc2=size=160x120:rate=25:duration=2",
                                                "sine=frequency=440:sample_rate=44100:duration=2",
                                                {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", format},
                                                part)));
        QFile f(part);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The bytes of both parts are simply concatenated, so the second part's timestamps start
        // over.
        joined += f.readAll();
        parts << part;
    }
    const QString restarting = dir_.filePath("restarting." + ext);
    QFile f(restarting);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(joined);
    f.close();

    QStringList inputs{restarting};
    // The expected length is that of both parts read separately (2 + 2 s), plus clip a's when
    // clipAfter is set.
    double seconds = inputSeconds(parts);
    if (clipAfter) {
        inputs << clip("a");
        seconds += inputSeconds(clip("a"));
    }
    const QString out = dir_.filePath("restarting-" + ext + (clipAfter ? "-a" : "") + ".avi");
    const Run r = runEncoder(inputs + QStringList{"-o", out, "-ovc", "lavc", "-oac", "mp3lame"});
    verifyGoodRun(r, probe(out), seconds);
    // The encoder's stderr must report the restart as exactly one jump.
    QVERIFY2(r.err.contains(QLatin1String("jump 1 time(s)")), qPrintable(r.err));
}

void TstTranscoderJoin::corruptInputIsSkipped() {
    const QString damaged = dir_.filePath("damaged.avi");
    // A 2 s clip whose length is measured before it is damaged.
    QVERIFY(TestClips::makeClip(damaged, 2.0, 160, 120, 25));
    const double intact = inputSeconds(damaged);
    QFile f(damaged);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    // 1500 bytes of 0xA5 overwrite the file at 35 % and at 60 % of its size.
    for (const double at : {0.35, 0.6}) {
        f.seek(static_cast<qint64>(size * at));
        f.write(QByteArray(1500, '\xA5'));
    }
    f.close();
    const QString out = dir_.filePath("after_damage.avi");
    const Run r = runEncoder({damaged, clip("a"), "-o", out, "-ovc", "lavc", "-oac", "mp3lame"});
    // The expected total is the damaged clip's full intact length plus clip a's.
    verifyGoodRun(r, probe(out), inputSeconds(clip("a")) + intact);
}

// Inputs are decoded one at a time: 60 inputs join with room for 40 open files.
void TstTranscoderJoin::manyInputsUnderALowOpenFileLimit() {
    const QString folder = dir_.filePath("many");
    QVERIFY(QDir().mkpath(folder));
    const QString tiny = folder + "/tiny.avi";
    QVERIFY(TestClips::makeClip(tiny, 0.2, 160, 120, 25));
    QStringList inputs;
    // 60 copies of a 0.2 s clip give a 12 s output.
    for (int i = 0; i < 60; ++i) {
        inputs << folder + QStringLiteral("/%1.avi").arg(i);
        QVERIFY(QFile::copy(tiny, inputs.last()));
    }
    const QString out = dir_.filePath("many.avi");
    QProcess p;
    // Runs in the child after fork and before the encoder starts, so the soft and hard limits of
    // 40 open files apply only to the encoder.
    p.setChildProcessModifier([] {
        const rlimit limit{40, 40};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    // Started by hand so the limit can be set; the Run is then filled from the finished process
    // for verifyGoodRun.
    p.start(program(), inputs + QStringList{"-o", out, "-ovc", "lavc", "-oac", "mp3lame"});
    QVERIFY(p.waitForFinished(120000));
    Run r;
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    verifyGoodRun(r, probe(out), 60 * inputSeconds(tiny));
}

void TstTranscoderJoin::badInput_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    // Never created, so opening it must fail.
    const QString missing = dir_.filePath("missing.avi");
    const QString empty = dir_.filePath("empty.avi");
    const QString text = dir_.filePath("text.avi");
    QFile e(empty);
    // Opening for writing and closing at once leaves a zero-byte file.
    QVERIFY(e.open(QIODevice::WriteOnly));
    e.close();
    QFile t(text);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("This is not a video.\nJust some lines of text.\n");
    t.close();
    const QString a = clip("a");
    QTest::newRow("missing file") << QStringList{missing, "-ovc", "lavc"} << "cannot open input";
    // The empty file comes after a valid input: a bad later input must still fail the whole run.
    QTest::newRow("zero-byte file") << QStringList{a, empty} << "cannot open input";
    QTest::newRow("text file named .avi") << QStringList{text} << "text.avi";
    QTest::newRow("unknown option") << QStringList{a, "-foo"} << "unknown option -foo";
    QTest::newRow("unknown video codec")
        << QStringList{a, "-ovc", "lavc", "-lavcopts", "vcodec=nosuch"} << "nosuch";
    QTest::newRow("unknown audio codec")
        << QStringList{a, "-oac", "lavc", "-lavcopts", "acodec=nosuch"} << "nosuch";
    QTest::newRow("bad frame rate") << QStringList{a, "-ofps", "abc"} << "-ofps";
    QTest::newRow("bad size") << QStringList{a, "-vf", "scale=:480"} << "scale";
    QTest::newRow("unknown lavcopts key")
        << QStringList{a, "-lavcopts", "vcodec=mpeg4:turbo=1"} << "turbo";
    // This row's own -o names bad.vob; badInput checks that no such file is left behind.
    QTest::newRow("codec the container cannot hold") << QStringList{a,
                                                                    "-ovc",
                                                                    "lavc",
                                                                    "-lavcopts",
                                                                    "vcodec=mpeg4",
                                                                    "-o",
                                                                    dir_.filePath("bad.vob")}
                                                     << "cannot hold";
    QTest::newRow("missing value") << QStringList{a, "-srate"} << "-srate";
    QTest::newRow("no input") << QStringList{"-ovc", "lavc"} << "no input";
    QTest::newRow("output is an input") << QStringList{a, "-o", a} << "also an input";
    // Other names of the same file: compared by identity, not by name.
    const QString hardLink = dir_.filePath("hard link of a.avi");
    const QString symLink = dir_.filePath("symlink to a.avi");
    // Stale links are removed first because both ::link and QFile::link fail when the new name
    // already exists.
    QFile::remove(hardLink);
    QFile::remove(symLink);
    QVERIFY(::link(QFile::encodeName(a).constData(), QFile::encodeName(hardLink).constData()) == 0);
    QVERIFY(QFile::link(a, symLink));
    // The sub folder must exist for "/./sub/../" to resolve back to the directory that holds a.
    QVERIFY(QDir(dir_.path()).mkpath("sub"));
    // Input b comes first, so the matching input is not the first one.
    QTest::newRow("output is a hard link of an input")
        << QStringList{clip("b"), a, "-o", hardLink} << "also an input";
    QTest::newRow("output is a symbolic link to an input")
        << QStringList{a, "-o", symLink} << "also an input";
    QTest::newRow("output reached through another folder path")
        << QStringList{a, "-o", dir_.path() + "/./sub/../" + QFileInfo(a).fileName()}
        << "also an input";
}

void TstTranscoderJoin::badInput() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString out = dir_.filePath("never.avi");
    const QString vob = dir_.filePath("bad.vob");
    // Snapshot of a's bytes, to prove afterwards that no row wrote to it.
    const QByteArray before = [&] {
        QFile f(clip("a"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The output option comes first so a row's own -o replaces it.
    const Run r = runEncoder(QStringList{"-o", out} + args);
    QVERIFY(!r.crashed);
    // Every bad input must end in exit code 1, not a crash or another code.
    QCOMPARE(r.exitCode, 1);
    // The message must start with "Error: " and contain the row's text.
    QVERIFY2(r.err.startsWith(QLatin1String("Error: ")), qPrintable(r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Neither the default output nor bad.vob may be created on failure.
    QVERIFY(!QFile::exists(out));
    QVERIFY(!QFile::exists(vob));
    QFile f(clip("a"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Clip a is unchanged even after the rows that named it, or a link to it, as the output.
    QCOMPARE(f.readAll(), before);
}

// Creates a QCoreApplication, with no GUI, and runs every slot in order.
QTEST_GUILESS_MAIN(TstTranscoderJoin)
#include "tst_transcoder_join.moc"

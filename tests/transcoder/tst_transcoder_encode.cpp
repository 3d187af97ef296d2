// The encoder program's options, codecs and containers: each row runs asapi.dll on a small clip
// and checks the output with ffprobe.

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "transcoder_fixture.h"

using namespace TranscoderFixture;

class TstTranscoderEncode : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void encode_data();
    void encode();
    void statusLineUsesPointWhateverTheLocale();
    void quantiserSetsTheQuality();

private:
    QTemporaryDir dir_;
    QString clip25_;  // 160x120 25 fps, 44.1 kHz mono, 1 s, AVI
    QString clip30_;  // 176x144 30 fps, 48 kHz stereo, 1.5 s, MP4
};

// Runs once before every other slot. The 25 fps AVI comes from makeClip. The 30 fps MP4 is built
// with ffmpeg's lavfi sources: -ac 2 turns the sine into stereo, and -shortest ends the file when
// its shorter stream does.
void TstTranscoderEncode::initTestCase() {
    QVERIFY(dir_.isValid());
    clip25_ = dir_.filePath(QStringLiteral("clip25.avi"));
    clip30_ = dir_.filePath(QStringLiteral("clip30.mp4"));
    QVERIFY(TestClips::makeClip(clip25_, 1.0, 160, 120, 25));
    QVERIFY(TestClips::ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=176x144:rate=30:duration=1.5"),
                               QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=500:sample_rate=48000:duration=1.5"),
                               QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:v"),
                               QStringLiteral("mpeg4"), QStringLiteral("-c:a"),
                               QStringLiteral("aac"), QStringLiteral("-shortest"), clip30_}));
}

void TstTranscoderEncode::encode_data() {
    QTest::addColumn<QString>("input");  // "25" or "30"
    QTest::addColumn<QString>("outName");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("format");  // part of ffprobe's format name
    QTest::addColumn<QString>("vcodec");
    QTest::addColumn<QString>("acodec");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("aspect");  // display aspect, or empty: not checked

    // Splits on each single space, so an option string must have exactly one blank between pieces,
    // or it yields empty arguments; the PCM row writes its list by hand to get such empty entries
    // on purpose.
    const auto opts = [](const QString& s) { return s.split(QLatin1Char(' ')); };
    // The application's conversion command line.
    QTest::newRow("conversion to the intermediate AVI")
        << "30"
        << "0.avi" << opts("-oac mp3lame -ovc lavc -ofps 30 -vf scale=640:480") << "avi"
        << "mpeg4"
        << "mp3" << 640 << 480 << 30.0 << 48000 << 2 << "";
    // The application's join option string (mp3 VBR), on one input.
    QTest::newRow("lavc video, lame VBR, channels, size, rate")
        << "25"
        << "vbr.avi"
        << opts(
               "-ovc lavc -lavcopts vcodec=mpeg4:vbitrate=1000:mbd=2:autoaspect -oac mp3lame "
               "-lameopts vbr=2:q=6 -channels 2 -vf scale=320:240 -srate 44100")
        << "avi"
        << "mpeg4"
        << "mp3" << 320 << 240 << 25.0 << 44100 << 2 << "4:3";
    // No -vf, -srate or -channels here, so the clip's own 160x120, 25 fps and mono 44.1 kHz are
    // the expected values.
    QTest::newRow("lame ABR") << "25"
                              << "abr.avi" << opts("-ovc lavc -oac mp3lame -lameopts abr:br=160")
                              << "avi"
                              << "mpeg4"
                              << "mp3" << 160 << 120 << 25.0 << 44100 << 1 << "";
    // Same as the ABR row on the 30 fps clip: its 176x144, 48 kHz stereo are expected unchanged.
    QTest::newRow("lame CBR") << "30"
                              << "cbr.avi" << opts("-ovc lavc -oac mp3lame -lameopts cbr:br=224")
                              << "avi"
                              << "mpeg4"
                              << "mp3" << 176 << 144 << 30.0 << 48000 << 2 << "";
    // Two -lavcopts: the video settings stay when the audio ones follow.
    QTest::newRow("lavc audio in a second -lavcopts")
        << "25"
        << "ac3.avi"
        << opts(
               "-ovc lavc -lavcopts vcodec=mpeg1video:vbitrate=800:mbd=2:autoaspect -oac lavc "
               "-lavcopts acodec=ac3:abitrate=192 -channels 2 -srate 48000")
        << "avi"
        << "mpeg1video"
        << "ac3" << 160 << 120 << 25.0 << 48000 << 2 << "";
    // PCM leaves three blanks in the option string: empty arguments in the list.
    QTest::newRow("pcm with empty pieces")
        << "30"
        << "pcm.avi" << QStringList{"-ovc",      "lavc",
                                    "-lavcopts", "vcodec=mpeg4:vbitrate=1000:mbd=2:autoaspect",
                                    "-oac",      "pcm",
                                    "",          "",
                                    "-channels", "1",
                                    "-vf",       "scale=320:240",
                                    "-srate",    "22050"}
        << "avi"
        << "mpeg4"
        << "pcm_s16le" << 320 << 240 << 30.0 << 22050 << 1 << "";
    // An explicit aspect on a 320x240 picture: the display aspect must read 16:9 although the
    // pixel size itself is 4:3.
    QTest::newRow("aspect 16:9")
        << "25"
        << "wide.avi"
        << opts(
               "-ovc lavc -lavcopts vcodec=mpeg4:vbitrate=1000:mbd=2:aspect=16:9 -oac mp3lame "
               "-vf scale=320:240")
        << "avi"
        << "mpeg4"
        << "mp3" << 320 << 240 << 25.0 << 44100 << 1 << "16:9";
    // 320:180 is a 16:9 pixel size, yet the expected display aspect is 4:3, the shape of the
    // 160x120 source.
    QTest::newRow("autoaspect keeps 4:3 through a wide size")
        << "25"
        << "auto.avi"
        << opts("-ovc lavc -lavcopts vcodec=mpeg4:autoaspect -oac mp3lame -vf scale=320:180")
        << "avi"
        << "mpeg4"
        << "mp3" << 320 << 180 << 25.0 << 44100 << 1 << "4:3";
    // The bitrate is given in bit/s rather than kbit/s, and 29.97 passes the 0.01 tolerance in
    // encode() when the probe reports 30000/1001.
    QTest::newRow("bitrate in bit/s, NTSC rate, mono 22 kHz")
        << "30"
        << "ntsc.avi"
        << opts(
               "-ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800000 -oac mp3lame -ofps 29.97 "
               "-channels 1 -srate 22050")
        << "avi"
        << "mpeg4"
        << "mp3" << 176 << 144 << 29.97 << 22050 << 1 << "";
    // Numbers as the Output Settings window accepts them reach the encoder unchanged.
    QTest::newRow("whole numbers with blanks and in hexadecimal")
        << "25"
        << "forms.avi"
        << QStringList{"-ovc",      "lavc",    "-lavcopts", "vcodec=mpeg4:vbitrate= 1000:mbd=2",
                       "-oac",      "mp3lame", "-srate",    "0xAC44",
                       "-channels", " 2",      "-vf",       "scale=$140:0x78"}
        << "avi"
        << "mpeg4"
        << "mp3" << 320 << 120 << 25.0 << 44100 << 2 << "";
    // With no codec named, the expected MPEG codecs are mpeg2video and mp2, and the probed format
    // name must contain "mpeg".
    QTest::newRow("mpg") << "25"
                         << "out.mpg" << opts("-ovc lavc -oac lavc") << "mpeg"
                         << "mpeg2video"
                         << "mp2" << 160 << 120 << 25.0 << 44100 << 1 << "";
    // vcodec=mpeg1video overrides the mpeg2video that the .mpg row gets by default.
    QTest::newRow("mpeg") << "30"
                          << "out.mpeg" << opts("-ovc lavc -lavcopts vcodec=mpeg1video -oac lavc")
                          << "mpeg"
                          << "mpeg1video"
                          << "mp2" << 176 << 144 << 30.0 << 48000 << 2 << "";
    // The AC3 audio is expected at 48000 Hz although the input is 44.1 kHz and no -srate is given.
    QTest::newRow("vob") << "25"
                         << "out.vob"
                         << opts(
                                "-ovc lavc -lavcopts vcodec=mpeg2video:vbitrate=4000 -oac lavc "
                                "-lavcopts acodec=ac3:abitrate=192 -vf scale=352:288")
                         << "mpeg"
                         << "mpeg2video"
                         << "ac3" << 352 << 288 << 25.0 << 48000 << 1 << "";
    // The audio codec is named in the same -lavcopts string as the video codec, not in a second
    // one.
    QTest::newRow("mp4 h264 aac") << "25"
                                  << "out.mp4"
                                  << opts("-ovc lavc -lavcopts vcodec=libx264:acodec=aac -oac lavc")
                                  << "mp4"
                                  << "h264"
                                  << "aac" << 160 << 120 << 25.0 << 44100 << 1 << "";
    // Only the audio codec is named, so the expected video codec is mpeg4.
    QTest::newRow("mov") << "30"
                         << "out.mov" << opts("-ovc lavc -oac lavc -lavcopts acodec=aac") << "mov"
                         << "mpeg4"
                         << "aac" << 176 << 144 << 30.0 << 48000 << 2 << "";
    // No vcodec is given, yet wmv2 video is expected; ffprobe names the container asf.
    QTest::newRow("wmv") << "25"
                         << "out.wmv"
                         << opts("-ovc lavc -oac lavc -lavcopts acodec=wmav2:abitrate=128") << "asf"
                         << "wmv2"
                         << "wmav2" << 160 << 120 << 25.0 << 44100 << 1 << "";
    // The .asf row names wmv2 explicitly and pairs it with MP3 audio.
    QTest::newRow("asf") << "30"
                         << "out.asf" << opts("-ovc lavc -lavcopts vcodec=wmv2 -oac mp3lame")
                         << "asf"
                         << "wmv2"
                         << "mp3" << 176 << 144 << 30.0 << 48000 << 2 << "";
    // FLV's MP3 takes 44.1/22.05/11.025 kHz only.
    QTest::newRow("flv") << "30"
                         << "out.flv" << opts("-ovc lavc -oac mp3lame") << "flv"
                         << "flv1"
                         << "mp3" << 176 << 144 << 30.0 << 44100 << 2 << "";
    // libx264 inside Matroska; the probed format name must contain "matroska".
    QTest::newRow("mkv") << "25"
                         << "out.mkv" << opts("-ovc lavc -lavcopts vcodec=libx264 -oac mp3lame")
                         << "matroska"
                         << "h264"
                         << "mp3" << 160 << 120 << 25.0 << 44100 << 1 << "";
    // An unknown extension must still yield a file that ffprobe reads as AVI.
    QTest::newRow("other extension writes AVI")
        << "25"
        << "out.dat" << opts("-ovc lavc -oac mp3lame") << "avi"
        << "mpeg4"
        << "mp3" << 160 << 120 << 25.0 << 44100 << 1 << "";
}

void TstTranscoderEncode::encode() {
    QFETCH(QString, input);
    QFETCH(QString, outName);
    QFETCH(QStringList, options);
    QFETCH(QString, format);
    QFETCH(QString, vcodec);
    QFETCH(QString, acodec);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, fps);
    QFETCH(int, sampleRate);
    QFETCH(int, channels);
    QFETCH(QString, aspect);

    // Any value other than "25" picks the 30 fps clip.
    const QString in = input == QLatin1String("25") ? clip25_ : clip30_;
    // The input's length is read before the run and handed to verifyGoodRun along with the run and
    // the probe of the output.
    const double seconds = inputSeconds(in);
    const QString out = dir_.filePath(outName);
    // The input and -o come first, and the row's options follow them unchanged.
    const Run r = runEncoder(QStringList{in, QStringLiteral("-o"), out} + options);
    const MediaFacts f = probe(out);
    verifyGoodRun(r, f, seconds);
    // A substring test, because ffprobe can report a comma list such as "mov,mp4,m4a,…" for one
    // container.
    QVERIFY2(f.format.contains(format), qPrintable(f.format));
    // Exactly two streams: the output must carry both the video and the audio.
    QCOMPARE(f.streams, 2);
    QCOMPARE(f.video.codec, vcodec);
    QCOMPARE(f.audio.codec, acodec);
    QCOMPARE(f.video.width, width);
    QCOMPARE(f.video.height, height);
    // Frame rate within 0.01, so rational rates like 30000/1001 match 29.97.
    QVERIFY2(qAbs(f.video.fps - fps) < 0.01, qPrintable(QString::number(f.video.fps)));
    QCOMPARE(f.audio.sampleRate, sampleRate);
    QCOMPARE(f.audio.channels, channels);
    // An empty aspect column skips this check.
    if (!aspect.isEmpty()) QCOMPARE(f.video.displayAspect, aspect);
}

// Started with QProcess rather than runEncoder, so a German locale, which writes a decimal comma,
// can be put into the child's environment.
void TstTranscoderEncode::statusLineUsesPointWhateverTheLocale() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("LC_NUMERIC"), QStringLiteral("de_DE.UTF-8"));
    p.setProcessEnvironment(env);
    const QString out = dir_.filePath(QStringLiteral("locale.avi"));
    p.start(program(), {clip30_, QStringLiteral("-o"), out, QStringLiteral("-ovc"),
                        QStringLiteral("lavc"), QStringLiteral("-oac"), QStringLiteral("mp3lame")});
    // Fails if the encoder has not finished within 60 s.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    const QList<double> pos = statusPositions(text);
    QVERIFY(!pos.isEmpty());
    // The last status position must be the 1.5 s clip's full length, read with a point.
    QCOMPARE(pos.last(), 1.5);
    // Catches a comma between digits after "Pos:", e.g. "Pos: 1,5s".
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("Pos: *[0-9]+,[0-9]s"))));
}

// A fixed quantiser must reach the encoder: a coarser one gives a clearly smaller file.
void TstTranscoderEncode::quantiserSetsTheQuality() {
    QList<qint64> sizes;
    for (const char* q : {"vqscale=2", "vqscale=12"}) {
        // The name uses the count so far, giving q-0.avi for vqscale=2 and q-1.avi for vqscale=12.
        const QString out = dir_.filePath(QStringLiteral("q-%1.avi").arg(sizes.size()));
        const Run r =
            runEncoder({clip30_, QStringLiteral("-o"), out, QStringLiteral("-ovc"),
                        QStringLiteral("lavc"), QStringLiteral("-lavcopts"), QString::fromLatin1(q),
                        QStringLiteral("-oac"), QStringLiteral("mp3lame")});
        QCOMPARE(r.exitCode, 0);
        sizes << QFileInfo(out).size();
    }
    // The vqscale=12 file must be less than half the size of the vqscale=2 file.
    QVERIFY2(sizes[1] * 2 < sizes[0],
             qPrintable(QStringLiteral("%1 %2").arg(sizes[0]).arg(sizes[1])));
}

// Creates a QCoreApplication, with no GUI, and runs every slot in order.
QTEST_GUILESS_MAIN(TstTranscoderEncode)
#include "tst_transcoder_encode.moc"

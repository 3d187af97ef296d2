// What the output is to be, decided before anything is encoded: the layout a join takes from
// its inputs and options, the container for a name, and the values the codecs and standards allow.

#include <QTest>

#include "transcoder/output_policy.h"

// The slot pairs cover the planned output layout, the container chosen from a path, and the audio
// values and disc frame rates that codecs and standards allow.
class TstOutputPolicy : public QObject {
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void container_data();
    void container();
    void audioValues_data();
    void audioValues();
    void discFrameRate_data();
    void discFrameRate();
};

namespace {

// Builds an input with video. Audio is marked present only when a rate above zero is given, so
// leaving out rate and channels gives a silent input.
InputLayout video(int w, int h, AVRational dar, AVRational fps, int rate = 0, int channels = 0) {
    InputLayout l;
    l.hasVideo = true;
    l.width = w;
    l.height = h;
    l.displayAspect = dar;
    l.frameRate = fps;
    l.hasAudio = rate > 0;
    l.sampleRate = rate;
    l.channels = channels;
    return l;
}

// Sets only the audio fields; everything else keeps InputLayout's default values.
InputLayout audioOnly(int rate, int channels) {
    InputLayout l;
    l.hasAudio = true;
    l.sampleRate = rate;
    l.channels = channels;
    return l;
}

}  // namespace

// Each row gives the inputs, any extra options and the expected plan. A missing stream is shown as
// "-" in its place.
void TstOutputPolicy::plan_data() {
    QTest::addColumn<QList<InputLayout>>("inputs");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");  // "WxH fps DAR rate/channels", "-" for a missing stream

    // A frame rate of 2997/100 stands for a measured 29.97 that is not exactly the NTSC rate.
    const InputLayout hd = video(1280, 720, {16, 9}, {2997, 100}, 48000, 2);
    const InputLayout sd = video(320, 240, {4, 3}, {25, 1}, 22050, 1);
    const InputLayout mute = video(176, 144, {11, 9}, {15, 1});
    // Both picture and sound come from hd, so sd's values are not used. The measured 2997/100
    // becomes 30000/1001.
    QTest::newRow("first input's picture and sound; measured rate tidied")
        << QList<InputLayout>{hd, sd} << QStringList{} << "1280x720 30000/1001 16/9 48000/2";
    // The first input has sound but no picture, so its 8000 Hz mono is kept and the picture comes
    // from sd, the first input that has video.
    QTest::newRow("picture from the first input with video, sound defaults when the first has none")
        << QList<InputLayout>{audioOnly(8000, 1), sd} << QStringList{} << "320x240 25/1 4/3 8000/1";
    // The first input has video but no sound, so the plan takes 44100 Hz stereo instead of the
    // 22050 mono of the second input.
    QTest::newRow("first input silent: 44.1 kHz stereo")
        << QList<InputLayout>{mute, sd} << QStringList{} << "176x144 15/1 11/9 44100/2";
    // With no video in any input, the -ovc lavc request still gives a picture: 640x480 at 25 fps,
    // 4:3.
    QTest::newRow("no video anywhere, video asked for: 640x480 4:3")
        << QList<InputLayout>{audioOnly(44100, 2)} << QStringList{"-ovc", "lavc"}
        << "640x480 25/1 4/3 44100/2";
    QTest::newRow("no audio anywhere")
        << QList<InputLayout>{mute} << QStringList{} << "176x144 15/1 11/9 -";
    // The options replace size, rate, sample rate and channels. The display aspect stays the
    // input's 16/9 even though 320x240 is 4:3 in pixels.
    QTest::newRow("options win") << QList<InputLayout>{hd}
                                 << QStringList{"-vf",    "scale=320:240", "-ofps",     "25",
                                                "-srate", "32000",         "-channels", "1"}
                                 << "320x240 25/1 16/9 32000/1";
    // A -1 height is worked out from the display aspect: 640*9/16 = 360.
    QTest::newRow("-1 height follows the display aspect")
        << QList<InputLayout>{hd} << QStringList{"-vf", "scale=640:-1"}
        << "640x360 30000/1001 16/9 48000/2";
    // A -1 width is worked out from the aspect that was asked for: 480*4/3 = 640.
    QTest::newRow("-1 width follows the asked aspect")
        << QList<InputLayout>{hd} << QStringList{"-vf", "scale=-1:480", "-lavcopts", "aspect=4:3"}
        << "640x480 30000/1001 4/3 48000/2";
    // 0 keeps the input's width of 320, while the height takes the 200 given.
    QTest::newRow("0 keeps the input's dimension")
        << QList<InputLayout>{sd} << QStringList{"-vf", "scale=0:200"}
        << "320x200 25/1 4/3 22050/1";
}

// Parses the options first and then plans from them and the inputs. The QList is copied into the
// std::vector that planOutput takes.
void TstOutputPolicy::plan() {
    QFETCH(QList<InputLayout>, inputs);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);

    std::vector<std::string> argv{"in", "-o", "out.avi"};
    for (const QString& a : args) argv.push_back(a.toStdString());
    const OutputPlan p =
        planOutput(parseOptions(argv), std::vector<InputLayout>(inputs.begin(), inputs.end()));
    // When the plan has no video, a single "-" stands for the picture part, and the sound part is
    // appended after a blank either way.
    QString got = p.video ? QStringLiteral("%1x%2 %3/%4 %5/%6")
                                .arg(p.width)
                                .arg(p.height)
                                .arg(p.fps.num)
                                .arg(p.fps.den)
                                .arg(p.displayAspect.num)
                                .arg(p.displayAspect.den)
                          : QStringLiteral("-");
    got +=
        p.audio ? QStringLiteral(" %1/%2").arg(p.sampleRate).arg(p.channels) : QStringLiteral(" -");
    QCOMPARE(got, expected);
}

void TstOutputPolicy::container_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("muxer");
    QTest::addColumn<QString>("video");
    QTest::newRow("avi") << "/x/a.avi"
                         << "avi"
                         << "mpeg4";
    // The extension is matched without regard to case, so .MPG picks the same mpeg muxer as .mpg.
    QTest::newRow("upper-case MPG") << "/x/a.MPG"
                                    << "mpeg"
                                    << "mpeg2video";
    QTest::newRow("vob") << "a.vob"
                         << "vob"
                         << "mpeg2video";
    QTest::newRow("wmv") << "a.wmv"
                         << "asf"
                         << "wmv2";
    // An unrecognised extension falls back to avi with mpeg4.
    QTest::newRow("unknown extension") << "a.dat"
                                       << "avi"
                                       << "mpeg4";
    // Only the last path component's extension counts, so ".mkv" in a folder name is ignored and
    // the avi default is used.
    QTest::newRow("dot in the folder only") << "/x.mkv/a"
                                            << "avi"
                                            << "mpeg4";
}

// muxer and defaultVideo are compared as Latin-1 C strings.
void TstOutputPolicy::container() {
    QFETCH(QString, path);
    QFETCH(QString, muxer);
    QFETCH(QString, video);
    const Container c = containerFor(path.toStdString());
    QCOMPARE(QString::fromLatin1(c.muxer), muxer);
    QCOMPARE(QString::fromLatin1(c.defaultVideo), video);
}

void TstOutputPolicy::audioValues_data() {
    QTest::addColumn<QString>("muxer");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("wantedRate");
    QTest::addColumn<int>("wantedKbps");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("kbps");

    // Rows give the container, the encoder and the requested rate and kilobits, then the rate and
    // kilobits the policy settles on.
    QTest::newRow("MP2 keeps a bitrate it has") << "avi"
                                                << "mp2" << 44100 << 192 << 44100 << 192;
    // 200 kbit/s is not in the MP2 set, so the nearest value, 192, is taken.
    QTest::newRow("MP2 to the nearest it has") << "avi"
                                               << "mp2" << 48000 << 200 << 48000 << 192;
    // At 22050 Hz, MP2 cannot use 192 kbit/s, so the nearest value allowed at that rate, 160, is
    // taken.
    QTest::newRow("MP2 at a low rate uses its own table") << "avi"
                                                          << "mp2" << 22050 << 192 << 22050 << 160;
    // 11025 Hz is not taken by MP2, so the rate moves up to 16000.
    QTest::newRow("MP2 takes no 11 kHz") << "avi"
                                         << "mp2" << 11025 << 64 << 16000 << 64;
    QTest::newRow("AC-3 table") << "avi"
                                << "ac3" << 48000 << 100 << 48000 << 96;
    // A vob output forces 48000 Hz whatever rate was asked for.
    QTest::newRow("DVD is 48 kHz") << "vob"
                                   << "ac3" << 44100 << 192 << 48000 << 192;
    // FLV with MP3 moves 32000 Hz to 22050 Hz.
    QTest::newRow("FLV MP3 rates") << "flv"
                                   << "libmp3lame" << 32000 << 128 << 22050 << 128;
    // Neither the rate nor the bitrate of AAC in MP4 is changed.
    QTest::newRow("other codecs keep the bitrate") << "mp4"
                                                   << "aac" << 8000 << 77 << 8000 << 77;
}

// The rate is chosen first and then passed to the bitrate choice, because the allowed bitrates
// depend on it. The MP2 row at 22050 Hz shows this. The test also needs each named encoder to be
// found.
void TstOutputPolicy::audioValues() {
    QFETCH(QString, muxer);
    QFETCH(QString, codec);
    QFETCH(int, wantedRate);
    QFETCH(int, wantedKbps);
    QFETCH(int, rate);
    QFETCH(int, kbps);
    const AVCodec* c = findEncoder(codec.toStdString(), AVMEDIA_TYPE_AUDIO);
    const int r = audioSampleRateFor(muxer.toStdString(), c, wantedRate);
    QCOMPARE(r, rate);
    QCOMPARE(audioBitrateFor(c->id, wantedKbps * 1000L, r), kbps * 1000L);
}

void TstOutputPolicy::discFrameRate_data() {
    QTest::addColumn<QString>("muxer");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("rate");
    // With mpeg1video in an mpeg stream, a height of 240 gives the NTSC rate and a height of 288
    // gives 25/1.
    QTest::newRow("VCD NTSC") << "mpeg"
                              << "mpeg1video" << 240 << "30000/1001";
    QTest::newRow("VCD PAL") << "mpeg"
                             << "mpeg1video" << 288 << "25/1";
    QTest::newRow("DVD NTSC") << "vob"
                              << "mpeg2video" << 480 << "30000/1001";
    QTest::newRow("DVD PAL in .mpg") << "mpeg"
                                     << "mpeg2video" << 576 << "25/1";
    // A height that matches neither standard keeps the requested 30/1.
    QTest::newRow("other height keeps its rate") << "mpeg"
                                                 << "mpeg2video" << 360 << "30/1";
    // Only the disc codecs in a program stream are forced to a standard rate, so avi, or mpeg4
    // inside mpeg, keeps 30/1.
    QTest::newRow("AVI keeps its rate") << "avi"
                                        << "mpeg4" << 480 << "30/1";
    QTest::newRow("MPEG-4 in a program stream keeps it") << "mpeg"
                                                         << "mpeg4" << 480 << "30/1";
}

// Asks for 30/1 on every row, so any other result was imposed by the standard for that container,
// codec and height.
void TstOutputPolicy::discFrameRate() {
    QFETCH(QString, muxer);
    QFETCH(QString, codec);
    QFETCH(int, height);
    QFETCH(QString, rate);
    const AVCodec* c = findEncoder(codec.toStdString(), AVMEDIA_TYPE_VIDEO);
    const AVRational r = standardFrameRate(muxer.toStdString(), c->id, height, {30, 1});
    QCOMPARE(QStringLiteral("%1/%2").arg(r.num).arg(r.den), rate);
}

// Runs the class without a GUI application. The .moc include compiles the meta-object code for the
// Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TstOutputPolicy)
#include "tst_output_policy.moc"

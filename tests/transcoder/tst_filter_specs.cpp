// The filter texts that fit each input into the output frame: rotation, letterbox, pillarbox,
// pixel shapes and odd sizes. Every spec is also handed to FFmpeg's parser, so a text that
// reads right but does not configure fails here.

#include <QTest>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "transcoder/filter_chain.h"
#include "transcoder/filter_specs.h"

// Registers FFmpeg's rational type with Qt's meta-type system, so that
// QTest::addColumn<AVRational> and QFETCH can carry pixel shapes through the data rows. Without it
// those columns do not compile.
Q_DECLARE_METATYPE(AVRational)

class TstFilterSpecs : public QObject {
    Q_OBJECT

private slots:
    // Qt runs each X_data slot before its X slot and then runs X once per row that the data slot
    // added. QFETCH reads that row's cells by column name, so the names and types must match on
    // both sides.
    void video_data();
    void video();
    void turnedOutput_data();
    void turnedOutput();
    void videoSourceArgs();
    void audio_data();
    void audio();
};

// Each row gives an input picture (size, pixel shape, clockwise rotation), an output frame (size,
// pixel shape) and the exact filter text expected. Every expected text opens with the fps filter
// at the output's 25/1 and closes with setsar and format. Padding is centred by the
// (ow-iw)/2:(oh-ih)/2 expressions.
void TstFilterSpecs::video_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<AVRational>("sar");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<int>("outWidth");
    QTest::addColumn<int>("outHeight");
    QTest::addColumn<AVRational>("outSar");
    QTest::addColumn<QString>("filters");

    const AVRational sq{1, 1};
    const QString head = QStringLiteral("fps=fps=25/1:start_time=0:round=near,");
    const QString tail = QStringLiteral(",setsar=1/1,format=yuv420p");
    const QString bars = QStringLiteral(",pad=640:480:(ow-iw)/2:(oh-ih)/2");
    QTest::newRow("same shape") << 320 << 240 << sq << 0 << 640 << 480 << sq
                                << head + "scale=640:480:flags=bicubic" + tail;
    // A 1280x720 picture is 16:9, so across 640 it is 640*9/16 = 360 lines tall. It is padded to
    // 480, which leaves 60 lines above and 60 below.
    QTest::newRow("letterbox 16:9 in 4:3") << 1280 << 720 << sq << 0 << 640 << 480 << sq
                                           << head + "scale=640:360:flags=bicubic" + bars + tail;
    // A 640x480 picture is 4:3, so at a height of 720 it is 720*4/3 = 960 wide. Padding to 1280
    // adds 160 columns on each side.
    QTest::newRow("pillarbox 4:3 in 16:9")
        << 640 << 480 << sq << 0 << 1280 << 720 << sq
        << head + "scale=960:720:flags=bicubic,pad=1280:720:(ow-iw)/2:(oh-ih)/2" + tail;
    // 175/99 is about 1.768 and 176/100 is 1.76, so the shapes barely differ. The expected text
    // scales straight to the frame, with no pad.
    QTest::newRow("within 2 % stretches, no bars")
        << 175 << 99 << sq << 0 << 176 << 100 << sq
        << head + "scale=176:100:flags=bicubic,setsar=1/1,format=yuv420p";
    // 160*300/700 is about 68.6. The expected height is 68, an even number, rather than the nearer
    // 69.
    QTest::newRow("odd bar height rounds to even")
        << 700 << 300 << sq << 0 << 160 << 120 << sq
        << head + "scale=160:68:flags=bicubic,pad=160:120:(ow-iw)/2:(oh-ih)/2" + tail;
    // 160*10/2000 gives 0.8 lines. The expected height is 2 rather than zero.
    QTest::newRow("sliver keeps 2 lines")
        << 2000 << 10 << sq << 0 << 160 << 120 << sq
        << head + "scale=160:2:flags=bicubic,pad=160:120:(ow-iw)/2:(oh-ih)/2" + tail;
    // A pixel shape of 0/1 means "unknown". It is treated as 1/1, so 640x480 fills the 640x480
    // frame unchanged.
    QTest::newRow("unknown pixel shape is square")
        << 640 << 480 << AVRational{0, 1} << 0 << 640 << 480 << sq
        << head + "scale=640:480:flags=bicubic" + tail;
    // 720 pixels of shape 16/15 show 768 wide, and 768/576 is 4:3. The picture therefore fills
    // 640x480 with no bars.
    QTest::newRow("anamorphic PAL 4:3") << 720 << 576 << AVRational{16, 15} << 0 << 640 << 480 << sq
                                        << head + "scale=640:480:flags=bicubic" + tail;
    // 720*64/45 = 1024, and 1024/576 is 16:9. The picture is therefore letterboxed exactly like
    // the 1280x720 row.
    QTest::newRow("anamorphic PAL 16:9 letterboxed")
        << 720 << 576 << AVRational{64, 45} << 0 << 640 << 480 << sq
        << head + "scale=640:360:flags=bicubic" + bars + tail;
    // The output's own pixel shape is written into setsar. A 720x576 frame of 16/15 pixels shows
    // as 4:3, so a 4:3 input fills it.
    QTest::newRow("output with non-square pixels")
        << 640 << 480 << sq << 0 << 720 << 576 << AVRational{16, 15}
        << head + "scale=720:576:flags=bicubic,setsar=16/15,format=yuv420p";
    // Turning 1280x720 by 90 degrees gives a 720x1280 portrait. At 480 lines that is 480*720/1280
    // = 270 wide, padded out to 640.
    QTest::newRow("rotated 90: portrait pillarboxed")
        << 1280 << 720 << sq << 90 << 640 << 480 << sq
        << head + "transpose=clock,scale=270:480:flags=bicubic" + bars + tail;
    // A half turn needs no transpose, so the size keeps its orientation; the two flips together
    // turn the picture by 180 degrees.
    QTest::newRow("rotated 180") << 320 << 240 << sq << 180 << 640 << 480 << sq
                                 << head + "hflip,vflip,scale=640:480:flags=bicubic" + tail;
    QTest::newRow("rotated 270: portrait pillarboxed")
        << 1280 << 720 << sq << 270 << 640 << 480 << sq
        << head + "transpose=cclock,scale=270:480:flags=bicubic" + bars + tail;
    QTest::newRow("rotated 90 into a portrait frame")
        << 1280 << 720 << sq << 90 << 360 << 640 << sq
        << head + "transpose=clock,scale=360:640:flags=bicubic" + tail;
    // 1440 pixels of shape 4/3 show 1920 wide, so the picture is 16:9, and after the turn it is
    // 9:16. The 360x640 frame is also 9:16, so the turned picture fills it, which only works if
    // the pixel shape turns with the picture.
    QTest::newRow("rotation swaps the pixel shape")
        << 1440 << 1080 << AVRational{4, 3} << 90 << 360 << 640 << sq
        << head + "transpose=clock,scale=360:640:flags=bicubic" + tail;
}

// Checks the exact text, then builds a real chain on a "buffer" source. The chain's output time
// base must come out as 1/25, matching the 25/1 rate given to the fps filter.
void TstFilterSpecs::video() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(AVRational, sar);
    QFETCH(int, rotation);
    QFETCH(int, outWidth);
    QFETCH(int, outHeight);
    QFETCH(AVRational, outSar);
    QFETCH(QString, filters);

    const FilterSpec spec =
        videoFilterSpec({width, height, AV_PIX_FMT_YUV420P, {1, 25}, sar, rotation},
                        {outWidth, outHeight, outSar, AV_PIX_FMT_YUV420P, {25, 1}});
    QCOMPARE(QString::fromStdString(spec.filters), filters);
    FilterChain chain("buffer", spec.sourceArgs, spec.filters);
    QCOMPARE(chain.outputTimeBase().num, 1);
    QCOMPARE(chain.outputTimeBase().den, 25);
}

// An output that asks players to turn its picture 90 degrees clockwise: each input is stored
// turned back from how it shows, so it shows upright in the turned frame.
void TstFilterSpecs::turnedOutput_data() {
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QString>("filters");
    const QString head = QStringLiteral("fps=fps=25/1:start_time=0:round=near,");
    const QString tail = QStringLiteral(",setsar=1/1,format=yuv420p");
    // With the output turned 90 degrees clockwise, an upright 320x240 input is stored turned
    // counter-clockwise as 240x320. At 480 lines that is 480*240/320 = 360 wide, padded to 640.
    QTest::newRow("upright landscape, pillarboxed on its side")
        << 0
        << head + "transpose=cclock,scale=360:480:flags=bicubic,pad=640:480:(ow-iw)/2:(oh-ih)/2" +
               tail;
    // An input that already carries the output's 90-degree turn is stored as it is, with no
    // transpose.
    QTest::newRow("turned as the output: as stored")
        << 90 << head + "scale=640:480:flags=bicubic" + tail;
    // 270 against the output's 90 differs by a half turn, so both flips are applied.
    QTest::newRow("turned the other way")
        << 270 << head + "hflip,vflip,scale=640:480:flags=bicubic" + tail;
}

void TstFilterSpecs::turnedOutput() {
    QFETCH(int, rotation);
    QFETCH(QString, filters);
    // The output's trailing 90 is its own rotation, which the text must undo for each input before
    // the picture is scaled.
    const FilterSpec spec =
        videoFilterSpec({320, 240, AV_PIX_FMT_YUV420P, {1, 25}, {1, 1}, rotation},
                        {640, 480, {1, 1}, AV_PIX_FMT_YUV420P, {25, 1}, 90});
    QCOMPARE(QString::fromStdString(spec.filters), filters);
    FilterChain chain("buffer", spec.sourceArgs, spec.filters);
    QCOMPARE(chain.outputTimeBase().den, 25);
}

// The source arguments describe the input, not the output. A 0/0 pixel shape is written as 1/1,
// and the pixel format is written as its enum number. The fps filter takes the output rate
// 30000/1001 rather than the input's 1/90000 time base.
void TstFilterSpecs::videoSourceArgs() {
    const FilterSpec spec = videoFilterSpec({1280, 720, AV_PIX_FMT_YUV422P, {1, 90000}, {0, 0}, 0},
                                            {640, 480, {1, 1}, AV_PIX_FMT_YUV420P, {30000, 1001}});
    QCOMPARE(QString::fromStdString(spec.sourceArgs),
             QStringLiteral("video_size=1280x720:pix_fmt=%1:time_base=1/90000:pixel_aspect=1/1")
                 .arg(int(AV_PIX_FMT_YUV422P)));
    QVERIFY(QString::fromStdString(spec.filters).startsWith("fps=fps=30000/1001:"));
}

void TstFilterSpecs::audio_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("outRate");
    QTest::addColumn<int>("outFormat");
    QTest::addColumn<QString>("outLayout");
    QTest::addColumn<QString>("filters");

    // The audio text resamples to the output rate, with async=1 and first_pts=0, and then pins the
    // output sample format and channel layout by name.
    QTest::newRow("48 kHz stereo float to 44.1 kHz s16p mono")
        << 48000 << int(AV_SAMPLE_FMT_FLTP) << "stereo" << 44100 << int(AV_SAMPLE_FMT_S16P)
        << "mono"
        << "aresample=44100:async=1:first_pts=0,aformat=sample_fmts=s16p:channel_layouts=mono";
    QTest::newRow("8 kHz mono up to 5.1")
        << 8000 << int(AV_SAMPLE_FMT_S16) << "mono" << 48000 << int(AV_SAMPLE_FMT_FLTP) << "5.1"
        << "aresample=48000:async=1:first_pts=0,aformat=sample_fmts=fltp:channel_layouts=5.1";
}

// The source's time base is one sample at the input rate, so the arguments must start with
// time_base=1/rate:sample_rate=rate. The configured "abuffer" chain must end on a time base of
// 1/outRate.
void TstFilterSpecs::audio() {
    QFETCH(int, rate);
    QFETCH(int, format);
    QFETCH(QString, layout);
    QFETCH(int, outRate);
    QFETCH(int, outFormat);
    QFETCH(QString, outLayout);
    QFETCH(QString, filters);

    const FilterSpec spec =
        audioFilterSpec({rate, static_cast<AVSampleFormat>(format), layout.toStdString()},
                        {outRate, static_cast<AVSampleFormat>(outFormat), outLayout.toStdString()});
    QCOMPARE(QString::fromStdString(spec.filters), filters);
    QVERIFY(QString::fromStdString(spec.sourceArgs)
                .startsWith(QStringLiteral("time_base=1/%1:sample_rate=%1:").arg(rate)));
    FilterChain chain("abuffer", spec.sourceArgs, spec.filters);
    QCOMPARE(chain.outputTimeBase().den, outRate);
}

// Builds a main() that runs the test class without a GUI application. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstFilterSpecs)
#include "tst_filter_specs.moc"

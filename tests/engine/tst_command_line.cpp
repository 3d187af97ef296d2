/*
 * Tests CommandLineBuilder, which turns a profile's value lists and OutputChoices into the
 * encoder's option string, along with its static conversion() and join() commands. initTestCase()
 * writes one profile into a temporary folder. Each test copies exampleChoices() and changes a few
 * fields, so every expected string differs from kExampleOptions only where a choice changed.
 * Commands are checked both as text and as argument lists.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "engine/command_line.h"
#include "platform/ini_file.h"

// Registers OutputChoices for use as a QTest data column.
Q_DECLARE_METATYPE(OutputChoices)

namespace {

// A profile with the values the worked examples use, and a few more positions for the edge
// cases: Aspect position 2 is 4:3, MP3 Encode position 1 is abr, Audio Codec position 1 is mp2.
void writeProfile(const QString& path) {
    // A choice index N reads key valueN of its section. Aspect value0 is never emitted, because
    // position 0 means automatic aspect.
    IniFile ini(path);
    ini.writeString("Main", "Type", "avi");
    ini.writeString("Video Codec", "value0", "mpeg4");
    ini.writeString("Video Codec", "value1", "msmpeg4v2");
    ini.writeString("Video Size", "value0", "640:480");
    ini.writeString("Video Size", "value1", "320:240");
    ini.writeString("Aspect", "value0", "ignored");
    ini.writeString("Aspect", "value1", "16:9");
    ini.writeString("Aspect", "value2", "4:3");
    ini.writeString("Audio Codec", "value0", "mp3");
    ini.writeString("Audio Codec", "value1", "mp2");
    ini.writeString("Audio Codec", "value2", "ac3");
    ini.writeString("MP3 Encode", "value0", "vbr");
    ini.writeString("MP3 Encode", "value1", "abr");
    ini.writeString("VBR Quality", "value0", "6");
    ini.writeString("VBR Quality", "value1", "2");
    ini.writeString("ABR CBR Bitrate", "value0", "160");
    ini.writeString("Channels", "value0", "2");
    ini.writeString("Channels", "value1", "1");
}

// The choices of the worked example: MP3 vbr quality 6, mpeg4 at 1000, automatic aspect,
// two channels, 640:480, 44100 Hz.
OutputChoices exampleChoices() {
    // The index fields pick profile positions. Aspect 0 gives autoaspect, encodeTo 0 gives vbr,
    // and quality 0 reads VBR Quality value0 into q=6. abitrateText is not used for MP3.
    OutputChoices c;
    c.vcodec = 0;
    c.aspect = 0;
    c.acodec = 0;
    c.acodecCaption = "MP3";
    c.channels = 0;
    c.encodeTo = 0;
    c.quality = 0;
    c.bitrate = 0;
    c.videoSize = 0;
    c.vbitrateText = "1000";
    c.abitrateText = "128";
    c.srateText = "44100";
    return c;
}

// The string starts with a blank, and so does the text of both commands.
const QString kExampleOptions =
    " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=1000:mbd=2:autoaspect -oac mp3lame -lameopts "
    "vbr=2:q=6 -channels 2 -vf scale=640:480 -srate 44100";

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString profile_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        profile_ = dir_.filePath("Example.bpf");
        writeProfile(profile_);
    }

    void workedExamples() {
        // videoSize() gives the scale value the conversion command takes, here 640:480 from Video
        // Size value0.
        const CommandLineBuilder builder(ProfileFile(profile_), exampleChoices());
        const Result<OptionString> options = builder.optionString();
        QVERIFY(options.ok());
        QCOMPARE(options->text, kExampleOptions);

        // Index 0 becomes the temp file 0.avi, appended to the temp folder as given, so the folder
        // must end with a separator. Input and output are quoted in the text.
        const EncoderCommand conversion = CommandLineBuilder::conversion(
            R"(D:\clips\a.mpg)", R"(C:\work\temp\)", 0, builder.videoSize());
        QCOMPARE(conversion.text,
                 QString(R"( "D:\clips\a.mpg" -o "C:\work\temp\0.avi" -oac mp3lame -ovc lavc )"
                         R"(-ofps 30 -vf scale=640:480)"));

        // join() names the temp files 0 to count-1, here 0.avi and 1.avi, then the output, then
        // the whole option string.
        const EncoderCommand join =
            CommandLineBuilder::join(R"(C:\work\temp\)", 2, R"(D:\out\all.avi)", *options);
        QCOMPARE(join.text, QString(R"( "C:\work\temp\0.avi" "C:\work\temp\1.avi" -o )"
                                    R"("D:\out\all.avi" )") +
                                kExampleOptions);
    }

    // Each row changes the example's choices; `piece` must appear in the option string and
    // `absent` must not.
    void optionString_data() {
        QTest::addColumn<OutputChoices>("choices");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QString>("absent");

        OutputChoices c = exampleChoices();
        // Position 2 replaces autoaspect with aspect=4:3.
        c.aspect = 2;
        QTest::newRow("aspect position 2") << c << "vbitrate=1000:mbd=2:aspect=4:3 -oac"
                                           << "auto";
        // -1, nothing selected, falls back to 16:9, the same default used with no profile.
        c.aspect = -1;
        QTest::newRow("aspect unselected") << c << "mbd=2:aspect=16:9 -oac"
                                           << "auto";

        c = exampleChoices();
        // The codec name comes from the acodec position, but the cap of 128 applies only when the
        // caption is exactly "MP2". So 192 becomes 128, while 128 and 96 pass unchanged, and "MP2
        // " with a trailing blank is not capped.
        c.acodec = 1;
        c.acodecCaption = "MP2";
        c.abitrateText = "192";
        QTest::newRow("MP2 capped") << c << "-oac lavc -lavcopts acodec=mp2:abitrate=128 -channels"
                                    << "192";
        c.abitrateText = "128";
        QTest::newRow("MP2 at the cap") << c << "acodec=mp2:abitrate=128 -channels"
                                        << "lame";
        c.abitrateText = "96";
        QTest::newRow("MP2 below the cap") << c << "acodec=mp2:abitrate=96 -channels"
                                           << "128";
        c.acodecCaption = "MP2 ";
        c.abitrateText = "192";
        QTest::newRow("MP2 with a blank is not MP2") << c << "acodec=mp2:abitrate=192"
                                                     << "128";

        // With caption MP3, the lame options ignore the codec position and bitrate. encodeTo 1
        // reads abr from MP3 Encode and 160 from ABR CBR Bitrate value0.
        c = exampleChoices();
        c.acodec = 2;
        c.abitrateText = "448";
        QTest::newRow("MP3 ignores codec value and bitrate")
            << c << "-oac mp3lame -lameopts vbr=2:q=6 -channels"
            << "448";
        c.encodeTo = 1;
        QTest::newRow("MP3 abr") << c << "-lameopts abr:br=160 -channels"
                                 << "vbr=";

        c = exampleChoices();
        c.acodec = 2;
        c.acodecCaption = "AC3";
        c.abitrateText = "192";
        // Any other caption emits a second -lavcopts with the codec at its position and the typed
        // bitrate.
        QTest::newRow("other caption: second -lavcopts")
            << c << "autoaspect -oac lavc -lavcopts acodec=ac3:abitrate=192 -channels 2"
            << "lame";
        c.acodecCaption = "PCM";
        // PCM is followed by empty fields, hence three blanks in the text, which the argument list
        // drops.
        QTest::newRow("PCM keeps the blanks") << c << "-oac pcm   -channels 2"
                                              << "acodec";

        c = exampleChoices();
        // With selectSize false, the typed width and height are used as they stand, so an empty
        // width gives scale=:480.
        c.selectSize = false;
        c.widthText = "720";
        c.heightText = "576";
        QTest::newRow("manual size") << c << "-vf scale=720:576 -srate"
                                     << "640";
        c.widthText = "";
        c.heightText = "480";
        QTest::newRow("manual size, empty width") << c << "-vf scale=:480 -srate"
                                                  << "640";
    }
    void optionString() {
        QFETCH(OutputChoices, choices);
        QFETCH(QString, piece);
        QFETCH(QString, absent);
        const Result<OptionString> result =
            CommandLineBuilder(ProfileFile(profile_), choices).optionString();
        QVERIFY(result.ok());
        QVERIFY2(result->text.contains(piece), qPrintable(result->text));
        QVERIFY2(!result->text.contains(absent), qPrintable(result->text));
        // Every row still starts with the video options.
        QVERIFY(result->text.startsWith(" -ovc lavc -lavcopts vcodec="));
    }

    void defaultsWithoutProfileOrSelection() {
        // With no file, or with nothing selected, vcodec falls back to mpeg4, aspect to 16:9,
        // channels to 2 and size to 640:480. The typed texts pass through unchanged.
        OutputChoices none;
        none.vbitrateText = "800";
        none.abitrateText = "192";
        none.srateText = "48000";
        none.acodecCaption = "AC3";
        const QString expected =
            " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800:mbd=2:aspect=16:9 -oac lavc -lavcopts "
            "acodec=ac3:abitrate=192 -channels 2 -vf scale=640:480 -srate 48000";
        // A missing file and a file whose lists have nothing selected read the same defaults.
        for (const QString& path : {dir_.filePath("missing.bpf"), profile_}) {
            const Result<OptionString> result =
                CommandLineBuilder(ProfileFile(path), none).optionString();
            QVERIFY(result.ok());
            QCOMPARE(result->text, expected);
        }
        OutputChoices mp3 = none;
        mp3.acodecCaption = "MP3";
        mp3.encodeTo = 7;  // not in the file: "vbr", and the quality's default
        QVERIFY(CommandLineBuilder(ProfileFile(profile_), mp3)
                    .optionString()
                    ->text.contains("-lameopts vbr=2:q=6 -channels"));
        mp3.encodeTo = 1;  // abr, with the bitrate's default
        QVERIFY(CommandLineBuilder(ProfileFile(profile_), mp3)
                    .optionString()
                    ->text.contains("-lameopts abr:br=224 -channels"));
    }

    // Empty, decimal and word texts each make optionString() fail instead of emitting a bitrate.
    void mp2WithoutWholeNumberIsRefused_data() {
        QTest::addColumn<QString>("bitrate");
        QTest::newRow("empty") << "";
        QTest::newRow("decimal") << "192.5";
        QTest::newRow("word") << "high";
    }
    void mp2WithoutWholeNumberIsRefused() {
        QFETCH(QString, bitrate);
        OutputChoices c = exampleChoices();
        c.acodecCaption = "MP2";
        c.abitrateText = bitrate;
        const Result<OptionString> result =
            CommandLineBuilder(ProfileFile(profile_), c).optionString();
        QVERIFY(!result.ok());
        // The failure text must match what mp2BitrateRefusal() builds from the same typed text.
        QCOMPARE(result.failure().text, CommandLineBuilder::mp2BitrateRefusal(bitrate));
        QVERIFY(result.failure().text.contains("not a whole number"));
    }

    // The manual size must reach both the conversion command, through videoSize(), and the join's
    // option string.
    void manualSizeInBothCommands() {
        OutputChoices c = exampleChoices();
        c.selectSize = false;
        c.widthText = "720";
        c.heightText = "576";
        const CommandLineBuilder builder(ProfileFile(profile_), c);
        const EncoderCommand conversion =
            CommandLineBuilder::conversion("/v/a.mpg", "/t/", 12, builder.videoSize());
        QVERIFY(conversion.text.endsWith(R"("/t/12.avi" -oac mp3lame -ovc lavc -ofps 30 -vf )"
                                         "scale=720:576"));
        const EncoderCommand join =
            CommandLineBuilder::join("/t/", 1, "/o.avi", builder.optionString().value());
        QVERIFY(join.text.contains("-vf scale=720:576 -srate 44100"));
    }

    // The argument lists start the process: every path is one argument, whatever it holds.
    void argumentLists() {
        // Quotes and blanks in the input and temp paths stay inside single arguments.
        const QString input = R"(/v/my "best" clip.mpg)";
        const QString temp = "/t mp/";
        const EncoderCommand conversion = CommandLineBuilder::conversion(input, temp, 3, "640:480");
        QCOMPARE(conversion.arguments,
                 QStringList({input, "-o", "/t mp/3.avi", "-oac", "mp3lame", "-ovc", "lavc",
                              "-ofps", "30", "-vf", "scale=640:480"}));
        // A relative path that looks like an option still names the same file.
        QCOMPARE(CommandLineBuilder::conversion("-x.mpg", temp, 0, "1:1").arguments.first(),
                 QString("./-x.mpg"));

        // An empty sample rate drops -srate and its value from the arguments, and PCM's empty
        // fields leave no empty argument.
        OutputChoices pcm = exampleChoices();
        pcm.acodecCaption = "PCM";
        pcm.srateText = "";
        const Result<OptionString> options =
            CommandLineBuilder(ProfileFile(profile_), pcm).optionString();
        const EncoderCommand join =
            CommandLineBuilder::join(temp, 2, "/out dir/-all.avi", *options);
        QCOMPARE(join.arguments,
                 QStringList({"/t mp/0.avi", "/t mp/1.avi", "-o", "/out dir/-all.avi", "-ovc",
                              "lavc", "-lavcopts", "vcodec=mpeg4:vbitrate=1000:mbd=2:autoaspect",
                              "-oac", "pcm", "-channels", "2", "-vf", "scale=640:480"}));
        QVERIFY(!join.arguments.contains(QString()));

        const Result<OptionString> example =
            CommandLineBuilder(ProfileFile(profile_), exampleChoices()).optionString();
        // The option string's own argument list holds the same tokens as its text, in the same
        // order.
        QCOMPARE(
            example->arguments,
            QStringList({"-ovc", "lavc", "-lavcopts", "vcodec=mpeg4:vbitrate=1000:mbd=2:autoaspect",
                         "-oac", "mp3lame", "-lameopts", "vbr=2:q=6", "-channels", "2", "-vf",
                         "scale=640:480", "-srate", "44100"}));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"

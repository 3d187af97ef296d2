/*
 * Tests the disk-space estimate for a join and the verdict drawn from it. estimateSpace turns row
 * lengths and picture sizes plus a target size and bitrate into SpaceNeed ranges for the temp
 * folder (intermediates) and the output; estimateCopySpace does the same when copied rows keep
 * their own size; spaceProfileOf reads size and bitrates from a profile and the output choices.
 * judgeSpace and checkSpace compare a need with free space and return Ok, WarnUncertain or Refuse
 * along with a message, and spaceText formats byte counts, rounding up for needs and down for free
 * space. One case runs the built encoder so a real intermediate can be compared with the estimate.
 */
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/command_line.h"
#include "engine/space_estimate.h"
#include "support/test_clips.h"

namespace {
// Decimal units, matching the "GB" and "MB" that spaceText prints.
constexpr qint64 GB = 1000 * 1000 * 1000;
constexpr qint64 MB = 1000 * 1000;
}  // namespace

class TestSpaceEstimate : public QObject {
    Q_OBJECT
private slots:
    void estimate_data() {
        QTest::addColumn<QList<SpaceRow>>("rows");
        QTest::addColumn<QSize>("videoSize");
        QTest::addColumn<double>("videoKbps");
        QTest::addColumn<qint64>("tempLeast");
        QTest::addColumn<qint64>("tempMost");
        QTest::addColumn<qint64>("outputLeast");
        QTest::addColumn<qint64>("outputMost");
        QTest::addColumn<bool>("lengthsKnown");
        // The 1920x1080 row is counted at this target size, not at its own size.
        const QSize vga(640, 480);
        // An hour at 640x480: 0.2 and 2 bits per pixel at 30 frames, plus 320 kbit/s of sound at
        // most; the output at 1000 + 320 kbit/s, from 90 % to 115 %.
        QTest::newRow("an hour in two rows")
            << QList<SpaceRow>{{1800, vga}, {1800, QSize(1920, 1080)}} << vga << 1000.0
            << qint64(829440000) << qint64(8438400000) << qint64(534600000) << qint64(683100000)
            << true;
        // The -1 row is skipped and lengthsKnown is false; the 3600-second row alone gives the
        // same figures as the two 1800-second rows above.
        QTest::newRow("unknown length left out")
            << QList<SpaceRow>{{3600, vga}, {-1, vga}} << vga << 1000.0 << qint64(829440000)
            << qint64(8438400000) << qint64(534600000) << qint64(683100000) << false;
        // Width from the input's shape: 16:9 at a height of 360 is 640 wide.
        QTest::newRow("one side follows the input")
            << QList<SpaceRow>{{100, QSize(1280, 720)}} << QSize(-1, 360) << 1000.0
            << qint64(17280000) << qint64(176800000) << qint64(14850000) << qint64(18975000)
            << true;
        // With a bitrate of 0 the output range equals the temp range: 100 s of VGA gives 23040000
        // to 234400000 bytes for both.
        QTest::newRow("output without a fixed bitrate: the intermediates' rate")
            << QList<SpaceRow>{{100, vga}} << vga << 0.0 << qint64(23040000) << qint64(234400000)
            << qint64(23040000) << qint64(234400000) << true;
        // No rows need nothing, and an empty list still counts as having every length known.
        QTest::newRow("nothing") << QList<SpaceRow>{} << vga << 1000.0 << qint64(0) << qint64(0)
                                 << qint64(0) << qint64(0) << true;
    }
    void estimate() {
        QFETCH(QList<SpaceRow>, rows);
        QFETCH(QSize, videoSize);
        QFETCH(double, videoKbps);
        // The third field of the profile, 320, is the audio kbit/s that enters only the upper
        // bounds and the output bitrate.
        const SpaceNeed need = estimateSpace(rows, {videoSize, videoKbps, 320});
        QTEST(need.tempLeast, "tempLeast");
        QTEST(need.tempMost, "tempMost");
        QTEST(need.outputLeast, "outputLeast");
        QTEST(need.outputMost, "outputMost");
        QTEST(need.lengthsKnown, "lengthsKnown");
    }

    // A Copy job: copied rows count with their own size in the output only (a 20 MB join is
    // 20 MB, whatever bitrate the profile names); converted rows as intermediates, in both.
    void copyEstimate_data() {
        QTest::addColumn<QList<SpaceRow>>("rows");
        QTest::addColumn<qint64>("tempLeast");
        QTest::addColumn<qint64>("tempMost");
        QTest::addColumn<qint64>("outputLeast");
        QTest::addColumn<qint64>("outputMost");
        QTest::addColumn<bool>("lengthsKnown");
        const QSize vga(640, 480);
        // The third row field is the input's byte size; copied rows add it to the output and
        // nothing to temp.
        QTest::newRow("all copied: the inputs' size")
            << QList<SpaceRow>{{10, {}, 10 * MB}, {10, {}, 10 * MB}} << qint64(0) << qint64(0)
            << 20 * MB << 20 * MB << true;
        // The converted VGA row of 100 s takes the same 23040000..234400000 as in estimate and
        // adds to the temp and the output alike.
        QTest::newRow("one converted at the reference's size")
            << QList<SpaceRow>{{10, {}, 5 * MB}, {100, vga, -1}} << qint64(23040000)
            << qint64(234400000) << 5 * MB + 23040000 << 5 * MB + 234400000 << true;
        // The copied row still adds its 7 MB even with length -1; the converted row of unknown
        // length adds nothing and clears lengthsKnown.
        QTest::newRow("a copied row of unknown length still counts")
            << QList<SpaceRow>{{-1, {}, 7 * MB}, {-1, vga, -1}} << qint64(0) << qint64(0) << 7 * MB
            << 7 * MB << false;
    }
    void copyEstimate() {
        QFETCH(QList<SpaceRow>, rows);
        const SpaceNeed need = estimateCopySpace(rows);
        QTEST(need.tempLeast, "tempLeast");
        QTEST(need.tempMost, "tempMost");
        QTEST(need.outputLeast, "outputLeast");
        QTEST(need.outputMost, "outputMost");
        QTEST(need.lengthsKnown, "lengthsKnown");
    }

    void profileSizes() {
        QTemporaryDir dir;
        const QString profile = dir.filePath("p.bpf");
        QFile f(profile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A minimal profile with one video size entry, the one videoSize 0 selects.
        f.write("[Video Size]\nItems=1\nvalue0=720:576\n");
        f.close();
        OutputChoices c;
        c.videoSize = 0;
        c.vbitrateText = "2000000";  // bit/s, as the encoder reads a number above 16000
        // For PCM the audio rate comes from the sample rate with abitrateText unset: 48000 gives
        // 1536 kbit/s, which is 48000 * 32 bit/s.
        c.acodecCaption = "PCM";
        c.srateText = "48000";
        const SpaceProfile p = spaceProfileOf(ProfileFile(profile), c);
        QCOMPARE(p.videoSize, QSize(720, 576));
        QCOMPARE(p.videoKbps, 2000.0);
        QCOMPARE(p.audioKbps, 1536.0);
        // For AC3 the typed bitrate is used directly.
        c.acodecCaption = "AC3";
        c.abitrateText = "192";
        QCOMPARE(spaceProfileOf(ProfileFile(profile), c).audioKbps, 192.0);
    }

    void judge_data() {
        QTest::addColumn<qint64>("tempFree");
        QTest::addColumn<qint64>("outputFree");
        QTest::addColumn<bool>("sameVolume");
        QTest::addColumn<bool>("lengthsKnown");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("message");
        using V = SpaceCheck::Verdict;
        // Need: temp 1 to 8 GB, output 500 to 700 MB.
        QTest::newRow("room for the most") << 9 * GB << GB << false << true << int(V::Ok) << "";
        // 2 GB covers the 1 GB least but not the 8 GB most, so the verdict is a warning, and the
        // message quotes the upper figures.
        QTest::newRow("temp holds the least only")
            << 2 * GB << GB << false << true << int(V::WarnUncertain)
            << "The free space may not be enough for this job. The temp folder \"/t\" has 2.0 GB "
               "free and needs up to 8.0 GB for the converted videos, held until the join ends; "
               "the output folder \"/o\" has 1.0 GB free and needs up to 700 MB for the joined "
               "file.";
        // Below the least for temp means Refuse, and the message quotes the lower figures ("at
        // least").
        QTest::newRow("temp too small")
            << 900 * MB << GB << false << true << int(V::Refuse)
            << "There is not enough free space for this job. The temp folder \"/t\" has 900 MB "
               "free and needs at least 1.0 GB for the converted videos, held until the join "
               "ends; the output folder \"/o\" has 1.0 GB free and needs at least 500 MB for the "
               "joined file.";
        QTest::newRow("output too small")
            << 9 * GB << 400 * MB << false << true << int(V::Refuse)
            << "There is not enough free space for this job. The temp folder \"/t\" has 9.0 GB "
               "free and needs at least 1.0 GB for the converted videos, held until the join "
               "ends; the output folder \"/o\" has 400 MB free and needs at least 500 MB for the "
               "joined file.";
        // Even 90 GB free only warns when some length is unknown, and the message adds a sentence
        // saying so.
        QTest::newRow("unknown lengths: never sure")
            << 90 * GB << 90 * GB << false << false << int(V::WarnUncertain)
            << "The free space may not be enough for this job. The temp folder \"/t\" has 90.0 "
               "GB free and needs up to 8.0 GB for the converted videos, held until the join "
               "ends; the output folder \"/o\" has 90.0 GB free and needs up to 700 MB for the "
               "joined file. Videos of unknown length are not counted.";
        // On one drive both are needed at once: each would fit alone.
        QTest::newRow("one drive, the sum does not fit")
            << qint64(1200 * MB) << qint64(1200 * MB) << true << true << int(V::Refuse)
            << "There is not enough free space for this job. The temp folder \"/t\" and the "
               "output folder \"/o\" are on one drive with 1.2 GB free; this job needs at least "
               "1.5 GB there: 1.0 GB for the converted videos, held until the join ends, and 500 "
               "MB for the joined file.";
        // 8700 MB equals 8 GB + 700 MB exactly, so meeting the combined most precisely is enough
        // for Ok.
        QTest::newRow("one drive, room for the most")
            << qint64(8700 * MB) << qint64(8700 * MB) << true << true << int(V::Ok) << "";
    }
    void judge() {
        QFETCH(qint64, tempFree);
        QFETCH(qint64, outputFree);
        QFETCH(bool, sameVolume);
        QFETCH(bool, lengthsKnown);
        SpaceNeed need{GB, 8 * GB, 500 * MB, 700 * MB, lengthsKnown};
        const SpaceCheck check = judgeSpace(need, tempFree, outputFree, sameVolume, "/t", "/o");
        QTEST(int(check.verdict), "verdict");
        QTEST(check.message, "message");
    }

    void realFolders() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The temp folder does not exist yet, and checkSpace still gives a verdict for it.
        const QString temp = dir.filePath("not made yet/");
        QCOMPARE(int(checkSpace(SpaceNeed{1, 2, 1, 2, true}, temp, dir.path()).verdict),
                 int(SpaceCheck::Verdict::Ok));
        // 2^60 bytes exceeds any real disk, so Refuse is certain; the message must name both
        // folders.
        const qint64 huge = qint64(1) << 60;
        const SpaceCheck check = checkSpace(SpaceNeed{huge, huge, 1, 2, true}, temp, dir.path());
        QCOMPARE(int(check.verdict), int(SpaceCheck::Verdict::Refuse));
        QVERIFY2(check.message.contains(temp) && check.message.contains(dir.path()),
                 qPrintable(check.message));
    }

    // The encoder's intermediates of generated pictures lie inside the estimated range.
    void intermediatesWithinEstimate_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("test pattern") << "testsrc2=size=320x240:rate=30:duration=2";
        QTest::newRow("film grain")
            << "testsrc2=size=320x240:rate=30:duration=2,noise=alls=10:allf=t";
    }
    void intermediatesWithinEstimate() {
        QFETCH(QString, source);
        const QString encoder = TestClips::builtAppFile("asapi.dll");
        // Skipped rather than failed when the encoder has not been built alongside the tests.
        if (!QFileInfo(encoder).isExecutable()) QSKIP("the encoder asapi.dll is not built");
        QTemporaryDir dir;
        const QString input = dir.filePath("in.avi");
        // An MPEG-4 input at high quality (-q:v 2), so the size of the intermediate depends on the
        // encoder's conversion, not on a starved source.
        QVERIFY(TestClips::ffmpeg({"-f", "lavfi", "-i", source, "-f", "lavfi", "-i",
                                   "sine=duration=2", "-t", "2", "-c:v", "mpeg4", "-q:v", "2",
                                   "-c:a", "libmp3lame", input}));
        const EncoderCommand cmd =
            CommandLineBuilder::conversion(input, dir.path() + "/", 0, "320:240");
        QProcess p;
        p.start(encoder, cmd.arguments);
        // Up to 60 seconds for a 2-second clip before the case fails.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const qint64 size =
            QFileInfo(CommandLineBuilder::intermediateFile(dir.path() + "/", 0)).size();
        // The estimate for one 2-second 320x240 row with 800 kbit/s video and 128 kbit/s audio,
        // against which the real intermediate's size is checked.
        const SpaceNeed need = estimateSpace({{2.0, QSize(320, 240)}}, {QSize(320, 240), 800, 128});
        QVERIFY2(size >= need.tempLeast && size <= need.tempMost,
                 qPrintable(
                     QString("%1 not in %2..%3").arg(size).arg(need.tempLeast).arg(need.tempMost)));
    }

    // What is needed rounds up and what is free rounds down: a disk short of room never reads as
    // having what the job needs.
    void spaceText_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("free");
        QTest::addColumn<QString>("text");
        // Needs round up to whole kB: 1 byte shows as "1 kB".
        QTest::newRow("bytes") << qint64(1) << false << "1 kB";
        QTest::newRow("megabytes, rounded up") << qint64(1500001) << false << "2 MB";
        QTest::newRow("gigabytes") << qint64(1250000000) << false << "1.3 GB";
        // 1210000000 rounds up to 1.3 GB, not to the nearest 1.2 GB.
        QTest::newRow("gigabytes, rounded up") << qint64(1210000000) << false << "1.3 GB";
        QTest::newRow("nothing") << qint64(0) << false << "0 kB";
        // Free space rounds down: 3600000 shows as "3 MB" and 1290000000 as "1.2 GB".
        QTest::newRow("free megabytes, rounded down") << qint64(3600000) << true << "3 MB";
        QTest::newRow("free gigabytes, rounded down") << qint64(1290000000) << true << "1.2 GB";
    }
    void spaceText() {
        QFETCH(qint64, bytes);
        QFETCH(bool, free);
        QTEST(::spaceText(bytes, free ? SpaceRounding::Down : SpaceRounding::Up), "text");
    }

    // 3600000 free against a least of 3900000 would print as "4 MB" both times if each rounded to
    // nearest; rounding down and up gives "3 MB" and "4 MB", so the refusal reads as a shortfall.
    void shortfallNeverReadsAsEnough() {
        SpaceNeed need;
        need.tempLeast = 3900000;
        need.tempMost = 5000000;
        need.outputLeast = 1000;
        need.outputMost = 2000;
        need.lengthsKnown = true;
        const SpaceCheck c = judgeSpace(need, 3600000, 1000000000, false, "/t/", "/o/");
        QCOMPARE(c.verdict, SpaceCheck::Verdict::Refuse);
        QVERIFY2(c.message.contains("has 3 MB free and needs at least 4 MB"),
                 qPrintable(c.message));
    }
};

// Runs the cases without creating a GUI application.
QTEST_GUILESS_MAIN(TestSpaceEstimate)
#include "tst_space_estimate.moc"

// Camera parts grouped into takes: what the names propose and what the parts' facts decide.
#include <QtTest>
#include <string>
#include <vector>

#include "media/take_finder.h"

namespace {

// "100GOPRO/GX010042.MP4 s=600 rec=1000 tc=0 fr=18000 fmt=A ts=0:600 cut": a part and its facts
// (length, recording time, timecode and frames, format, transport-stream timestamps, and "cut"
// for a part that does not start on a key frame).
PartFacts partOf(const QString& row) {
    // Splits on spaces with empty words skipped, so a path in these rows cannot hold a space. The
    // first word is the path.
    const QStringList words = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    PartFacts p;
    p.path = words.first().toStdString();
    // Each later word is read as key=value, and keys not tested below are ignored. A word without
    // '=' becomes its own key with an empty value.
    for (const QString& w : words.mid(1)) {
        const QString key = w.section(QLatin1Char('='), 0, 0);
        const QString value = w.section(QLatin1Char('='), 1);
        if (key == QLatin1String("s")) p.seconds = value.toDouble();
        if (key == QLatin1String("rec")) p.recorded = value.toDouble();
        if (key == QLatin1String("tc")) p.timecode = value.toLongLong();
        if (key == QLatin1String("fr")) p.frames = value.toLongLong();
        if (key == QLatin1String("fmt")) p.format = value.toStdString();
        // ts=first:end marks the part as a transport stream and sets both of its timestamps from
        // the two sides of the colon.
        if (key == QLatin1String("ts")) {
            p.transportStream = true;
            p.firstTimestamp = value.section(QLatin1Char(':'), 0, 0).toDouble();
            p.endTimestamp = value.section(QLatin1Char(':'), 1).toDouble();
        }
        // cut is a bare flag, and its value is never read.
        if (key == QLatin1String("cut")) p.startsOnKeyFrame = false;
    }
    return p;
}

// A take as "a + b", led by "bytes: " when read as one byte stream, with " refused: why".
QString takeText(const Take& take) {
    QStringList parts;
    for (const std::string& p : take.parts) parts << QString::fromStdString(p);
    // Byte-stream takes are prefixed with "bytes: " so that a row can tell them apart from takes
    // joined part by part.
    QString text = (take.byteStream ? QStringLiteral("bytes: ") : QString()) +
                   parts.join(QStringLiteral(" + "));
    // The refusal is appended only when findTakes gave one, so accepted takes read as plain part
    // lists.
    if (!take.refusal.empty())
        text += QStringLiteral(" refused: ") + QString::fromStdString(take.refusal);
    return text;
}

}  // namespace

class TestTakeFinder : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the parts as partOf strings, then the takes in the order findTakes returns
    // them, then the notes it gives for splits.
    void takes_data() {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QStringList>("takes");
        QTest::addColumn<QStringList>("notes");

        // Input order does not matter: parts group by take number and order by chapter, and the
        // takes come out by number.
        QTest::newRow("chapter names, given interleaved")
            << QStringList{"c/GX010042.MP4", "c/GX010043.MP4", "c/GX020042.MP4", "c/GX020043.MP4",
                           "c/GX030042.MP4"}
            << QStringList{"c/GX010042.MP4 + c/GX020042.MP4 + c/GX030042.MP4",
                           "c/GX010043.MP4 + c/GX020043.MP4"}
            << QStringList{};
        // With the old names, the first chapter has its own GOPR form, and a GP01 name follows it
        // as chapter two.
        QTest::newRow("old chapter names")
            << QStringList{"c/GOPR0042.MP4", "c/GOPR0043.MP4", "c/GP010042.MP4", "c/GP020042.MP4"}
            << QStringList{"c/GOPR0042.MP4 + c/GP010042.MP4 + c/GP020042.MP4", "c/GOPR0043.MP4"}
            << QStringList{};
        // Loop names order by their two letters, AA before AB before AC, whatever the input order.
        QTest::newRow("loop names")
            << QStringList{"c/GHAB0007.MP4", "c/GHAA0007.MP4", "c/GHAC0007.MP4"}
            << QStringList{"c/GHAA0007.MP4 + c/GHAB0007.MP4 + c/GHAC0007.MP4"} << QStringList{};
        QTest::newRow("360 camera")
            << QStringList{"c/GS020001.MP4", "c/GS010001.MP4"}
            << QStringList{"c/GS010001.MP4 + c/GS020001.MP4"} << QStringList{};
        // The folder is part of the grouping: the same take number under 101GOPRO forms a separate
        // take.
        QTest::newRow("same number in two folders")
            << QStringList{"100GOPRO/GX010042.MP4", "101GOPRO/GX010042.MP4",
                           "100GOPRO/GX020042.MP4"}
            << QStringList{"100GOPRO/GX010042.MP4 + 100GOPRO/GX020042.MP4", "101GOPRO/GX010042.MP4"}
            << QStringList{};
        // A gap in the chapters refuses that take but still lists it with its parts, and the take
        // after it is unaffected.
        QTest::newRow("missing chapter refused, the next take kept")
            << QStringList{"c/GX010050.MP4", "c/GX010051.MP4", "c/GX030050.MP4"}
            << QStringList{"c/GX010050.MP4 + c/GX030050.MP4 refused: Take 0050 lacks chapter 02 "
                           "(GX020050.MP4)",
                           "c/GX010051.MP4"}
            << QStringList{};
        // Under the old names, a missing first chapter is reported by its GOPR name.
        QTest::newRow("missing first chapter, old names")
            << QStringList{"c/GP010050.MP4"}
            << QStringList{"c/GP010050.MP4 refused: Take 0050 lacks chapter 01 (GOPR0050.MP4)"}
            << QStringList{};
        // LRV, THM and SRT files are dropped before grouping, so they neither join nor form takes.
        QTest::newRow("proxies, thumbnails and subtitles are no parts")
            << QStringList{"c/GX010042.MP4", "c/GL010042.LRV", "c/GX010042.THM", "c/GX020042.MP4",
                           "c/DJI_0001.SRT"}
            << QStringList{"c/GX010042.MP4 + c/GX020042.MP4"} << QStringList{};
        // 1000 + 600 ends at 1600, and the next chapter starts at 1601.2, just 1.2 s later, so it
        // goes on. The last part needs no length.
        QTest::newRow("chapters that go on in time")
            << QStringList{"c/GX010042.MP4 s=600 rec=1000", "c/GX020042.MP4 s=600 rec=1601.2",
                           "c/GX030042.MP4 rec=2200"}
            << QStringList{"c/GX010042.MP4 + c/GX020042.MP4 + c/GX030042.MP4"} << QStringList{};
        // A chapter stamped with the same recording time as the first is taken as carrying the
        // take's start, and it stays in the take.
        QTest::newRow("chapters stamped with the take's start")
            << QStringList{"c/GX010042.MP4 s=600 rec=1000", "c/GX020042.MP4 rec=1000"}
            << QStringList{"c/GX010042.MP4 + c/GX020042.MP4"} << QStringList{};
        // The first part ends at 1000 + 600 = 1600, and 1640 is 40 s later, so the take is split
        // and a note says why.
        QTest::newRow("a 40 s gap splits chapters")
            << QStringList{"c/GX010042.MP4 s=600 rec=1000", "c/GX020042.MP4 rec=1640"}
            << QStringList{"c/GX010042.MP4", "c/GX020042.MP4"}
            << QStringList{"GX020042 starts 40 s after GX010042 ends: a new take"};
        // 1500 is 100 s before the end at 1600, and an overlap splits as well.
        QTest::newRow("starting before the last part ends splits")
            << QStringList{"c/GX010042.MP4 s=600 rec=1000", "c/GX020042.MP4 rec=1500"}
            << QStringList{"c/GX010042.MP4", "c/GX020042.MP4"}
            << QStringList{"GX020042 starts 100 s before GX010042 ends: a new take"};
        // Timecode 90000 plus 18000 frames is 108000, where the next part begins, so the parts
        // join. At 120000, in the next row, they split.
        QTest::newRow("timecode that goes on")
            << QStringList{"c/GX010042.MP4 tc=90000 fr=18000", "c/GX020042.MP4 tc=108000"}
            << QStringList{"c/GX010042.MP4 + c/GX020042.MP4"} << QStringList{};
        QTest::newRow("timecode that jumps splits")
            << QStringList{"c/GX010042.MP4 tc=90000 fr=18000", "c/GX020042.MP4 tc=120000"}
            << QStringList{"c/GX010042.MP4", "c/GX020042.MP4"}
            << QStringList{"the timecode of GX020042 does not follow GX010042's: a new take"};
        // A change of format splits, and the note names the new format first.
        QTest::newRow("another format splits")
            << QStringList{"c/GX010042.MP4 fmt=hevc-2160p", "c/GX020042.MP4 fmt=hevc-1080p"}
            << QStringList{"c/GX010042.MP4", "c/GX020042.MP4"}
            << QStringList{
                   "GX020042 is not in the format of GX010042 (hevc-1080p, not "
                   "hevc-2160p): a new take"};
        // Numbered drone parts join when each starts near the last one's end: 0 + 300 = 300, next
        // at 300.4. 300.4 + 300 = 600.4, next at 601.
        QTest::newRow("drone parts that go on")
            << QStringList{"d/DJI_0001.MP4 s=300 rec=0", "d/DJI_0002.MP4 s=300 rec=300.4",
                           "d/DJI_0003.MP4 rec=601"}
            << QStringList{"d/DJI_0001.MP4 + d/DJI_0002.MP4 + d/DJI_0003.MP4"} << QStringList{};
        // 0 + 60 ends at 60, and 101 is 41 s on, so the parts form a new take.
        QTest::newRow("drone: a 41 s gap is a new take")
            << QStringList{"d/DJI_0002.MP4 s=60 rec=0", "d/DJI_0003.MP4 rec=101"}
            << QStringList{"d/DJI_0002.MP4", "d/DJI_0003.MP4"}
            << QStringList{"DJI_0003 starts 41 s after DJI_0002 ends: a new take"};
        // Without recording times, numbered drone parts are never joined.
        QTest::newRow("drone parts without times stay apart")
            << QStringList{"d/DJI_0001.MP4", "d/DJI_0002.MP4"}
            << QStringList{"d/DJI_0001.MP4", "d/DJI_0002.MP4"} << QStringList{};
        // Number 9999, recorded at 0, runs 100 s, and 0001 at 100.5 follows it. The numbers wrap
        // after 9999, so the take lists 9999 first.
        QTest::newRow("numbers wrap at 9999")
            << QStringList{"d/DJI_0001.MP4 s=50 rec=100.5", "d/DJI_9999.MP4 s=100 rec=0"}
            << QStringList{"d/DJI_9999.MP4 + d/DJI_0001.MP4"} << QStringList{};
        // Takes are listed by recording time, not by number: 9999 at 1000 comes before 0001 at
        // 5000.
        QTest::newRow("takes across the wrap in recording order")
            << QStringList{"c/GX010001.MP4 s=10 rec=5000", "c/GX019999.MP4 s=10 rec=1000"}
            << QStringList{"c/GX019999.MP4", "c/GX010001.MP4"} << QStringList{};
        // With no rec given, the start is read from the digits in the name: 14:23:01 + 120 s is
        // where the second part begins. The third starts 2039 s after 14:25:01 + 60 s = 14:26:01.
        QTest::newRow("dated drone names")
            << QStringList{"d/DJI_20230815142301_0001_D.MP4 s=120",
                           "d/DJI_20230815142501_0002_D.MP4 s=60",
                           "d/DJI_20230815150000_0003_D.MP4"}
            << QStringList{"d/DJI_20230815142301_0001_D.MP4 + d/DJI_20230815142501_0002_D.MP4",
                           "d/DJI_20230815150000_0003_D.MP4"}
            << QStringList{
                   "DJI_20230815150000_0003_D starts 2039 s after "
                   "DJI_20230815142501_0002_D ends: a new take"};
        // Front and rear recordings are kept apart by the F or R letter. Within each, 14:23:01 +
        // 60 s = 14:24:01, where the next part begins.
        QTest::newRow("dashcam times in names, front and rear apart")
            << QStringList{"car/20230815_142301_F.MP4 s=60", "car/20230815_142301_R.MP4 s=60",
                           "car/20230815_142401_F.MP4 s=60", "car/20230815_142401_R.MP4 s=60"}
            << QStringList{"car/20230815_142301_F.MP4 + car/20230815_142401_F.MP4",
                           "car/20230815_142301_R.MP4 + car/20230815_142401_R.MP4"}
            << QStringList{};
        // 00001 starts 0.02 s after 00000 ends and not on a key frame, so the two are read as one
        // byte stream. 00002 at 7000 does not follow.
        QTest::newRow("AVCHD cut anywhere, then a new recording")
            << QStringList{"card/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS ts=1:600",
                           "card/PRIVATE/AVCHD/BDMV/STREAM/00001.MTS ts=600.02:900 cut",
                           "card/PRIVATE/AVCHD/BDMV/STREAM/00002.MTS ts=7000:7100"}
            << QStringList{"bytes: card/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS + "
                           "card/PRIVATE/AVCHD/BDMV/STREAM/00001.MTS",
                           "card/PRIVATE/AVCHD/BDMV/STREAM/00002.MTS"}
            << QStringList{"the timestamps of 00002 do not go on from 00001's: a new take"};
        // The 33-bit counter at 90 kHz wraps after 2^33 / 90000, about 95443.7 s, so a start at
        // 0.1 follows an end at 95443.7.
        QTest::newRow("AVCHD timestamps across the 33-bit wrap")
            << QStringList{"BDMV/STREAM/00007.MTS ts=95000:95443.7",
                           "BDMV/STREAM/00008.MTS ts=0.1:300 cut"}
            << QStringList{"bytes: BDMV/STREAM/00007.MTS + BDMV/STREAM/00008.MTS"} << QStringList{};
        // Only a part that does not start on a key frame makes the pair a byte stream. Cut at a
        // key frame, as in the next row, they join as parts.
        QTest::newRow("transport stream cut inside a group of pictures")
            << QStringList{"r/rec_01.ts ts=1.4:5.4", "r/rec_02.ts ts=5.4:9.4 cut"}
            << QStringList{"bytes: r/rec_01.ts + r/rec_02.ts"} << QStringList{};
        QTest::newRow("transport stream cut at a key frame: parts")
            << QStringList{"r/rec_01.ts ts=1.4:5.4", "r/rec_02.ts ts=5.4:9.4"}
            << QStringList{"r/rec_01.ts + r/rec_02.ts"} << QStringList{};
        // Names that fit no camera scheme each form a take of one part.
        QTest::newRow("ordinary files are takes of their own")
            << QStringList{"v/beach.mp4", "v/clip1.mkv", "v/clip2.mkv"}
            << QStringList{"v/beach.mp4", "v/clip1.mkv", "v/clip2.mkv"} << QStringList{};
    }
    void takes() {
        QFETCH(QStringList, parts);
        QFETCH(QStringList, takes);
        QFETCH(QStringList, notes);
        std::vector<PartFacts> facts;
        for (const QString& row : parts) facts.push_back(partOf(row));
        // findTakes returns the takes and the notes together, and both are compared in order.
        const TakePlan plan = findTakes(facts);
        QStringList found;
        for (const Take& take : plan.takes) found << takeText(take);
        QCOMPARE(found, takes);
        QStringList told;
        for (const std::string& note : plan.notes) told << QString::fromStdString(note);
        QCOMPARE(told, notes);
    }

    // takeOrderName rewrites a camera name so that the take number comes before the chapter or
    // loop letters. Names it does not match come back unchanged.
    void orderName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ordered");
        QTest::newRow("chapter") << "GX020042.MP4"
                                 << "GX0042-02.MP4";
        QTest::newRow("old first chapter") << "GOPR0042.MP4"
                                           << "GOPR0042-01.MP4";
        // The old GP01 name becomes chapter 02, after the GOPR first chapter at 01.
        QTest::newRow("old later chapter") << "GP010042.MP4"
                                           << "GOPR0042-02.MP4";
        QTest::newRow("loop") << "GHAB0042.MP4"
                              << "GH0042-AB.MP4";
        QTest::newRow("drone") << "DJI_0042.MP4"
                               << "DJI_0042.MP4";
        // GX with only four digits fits no chapter form and is kept as it is.
        QTest::newRow("no camera name") << "GX0042.MP4"
                                        << "GX0042.MP4";
    }
    void orderName() {
        QFETCH(QString, name);
        QFETCH(QString, ordered);
        QCOMPARE(QString::fromStdString(takeOrderName(name.toStdString())), ordered);
    }
};

QTEST_APPLESS_MAIN(TestTakeFinder)
#include "tst_take_finder.moc"

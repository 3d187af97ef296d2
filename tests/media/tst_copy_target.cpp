// The format a Copy job joins in, chosen by running time among rows grouped by the copy rules,
// and what the plan says of each row, as the media library decides it.
#include <QtTest>

#include "media/copy_target.h"

namespace {

// A 1080p H.264 High picture at `fps` with AAC-LC 48 kHz stereo sound.
FileFacts row(double fps, double seconds, const std::string& parameterSet = "A", int width = 1920) {
    VideoTraits v;
    v.codec = "h264";
    v.profile = 100;  // High
    v.level = 40;
    v.width = width;
    v.height = width * 9 / 16;
    v.pixelFormat = "yuv420p";
    v.fpsNum = static_cast<int>(fps * 1000 + 0.5);
    v.fpsDen = 1000;
    v.fieldOrder = "progressive";
    v.parameterSets = {parameterSet};
    v.nalLengthSize = 4;
    AudioTraits a;
    a.codec = "aac";
    a.profile = 1;  // LC
    a.sampleRate = 48000;
    a.channels = 2;
    a.layout = "stereo";
    return madeFacts(v, a, seconds);
}

using Rows = QList<FileFacts>;

}  // namespace

Q_DECLARE_METATYPE(Rows)

class TestCopyTarget : public QObject {
    Q_OBJECT
private slots:
    void plan_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("copies");  // per row: c copied, x converted
        QTest::addColumn<double>("targetFps");
        QTest::addColumn<int>("againstFirst");  // the row that breaks the first row's rule; -1
        QTest::addColumn<int>("sharedSetup");
        const int none = static_cast<int>(SharedSetup::None);
        // 30 and 29.97 fps are one format within the rules' 1 %, weighed together.
        QTest::newRow("30 and 29.97 outweigh a longer 25")
            << Rows{row(30, 1), row(29.97, 1), row(25, 1.5)} << ".mkv"
            << "ccx" << 30.0 << -1 << none;
        QTest::newRow("25 outweighs 30 and 29.97 together")
            << Rows{row(30, 1), row(25, 3), row(29.97, 1)} << ".mkv"
            << "xcx" << 25.0 << -1 << none;
        // Both match the 30 fps target, but not each other: the encoder checks every part
        // against the first.
        QTest::newRow("within the rules of the target, not of the first row")
            << Rows{row(30.25, 1), row(30, 3), row(29.76, 1)} << ".mkv"
            << "ccx" << 30.0 << 2 << none;
        // FLV holds one parameter set: a converted row would break the copied ones' join.
        QTest::newRow("one parameter set into FLV")
            << Rows{row(30, 2, "A"), row(30, 2, "A"), row(30, 1, "A", 1280)} << ".flv"
            << "xxx" << 30.0 << -1 << static_cast<int>(SharedSetup::VideoParameterSets);
        QTest::newRow("in-band parameter sets into MKV")
            << Rows{row(30, 2, "A"), row(30, 2, "B"), row(30, 1, "A", 1280)} << ".mkv"
            << "ccx" << 30.0 << -1 << none;
    }
    void plan() {
        QFETCH(Rows, rows);
        QFETCH(QString, ext);
        QFETCH(QString, copies);
        QFETCH(double, targetFps);
        QFETCH(int, againstFirst);
        QFETCH(int, sharedSetup);
        std::vector<const FileFacts*> facts;
        std::vector<double> seconds;
        for (const FileFacts& f : rows) {
            facts.push_back(&f);
            seconds.push_back(f.seconds);
        }
        const CopyJoinPlan plan = planCopyJoin(facts, seconds, ext.toStdString());
        QString got;
        for (const RowVerdict& r : plan.rows) got += r.copies() ? 'c' : 'x';
        QCOMPARE(got, copies);
        QCOMPARE(plan.target.video.fps(), targetFps);
        for (int i = 0; i < static_cast<int>(plan.rows.size()); ++i)
            QCOMPARE(plan.rows[i].againstFirst != CopyObstacle::None, i == againstFirst);
        QCOMPARE(static_cast<int>(plan.sharedSetup), sharedSetup);
    }

    // A row that cannot be read and a row without a picture are never copied, and a reference
    // whose codec the container cannot hold leaves an H.264 target of its picture.
    void oddRows() {
        const FileFacts good = row(25, 2);
        FileFacts soundOnly = madeFacts(std::nullopt, good.audio, 2);
        const CopyJoinPlan plan = planCopyJoin({&good, nullptr, &soundOnly}, {2, 2, 2}, ".mkv");
        QVERIFY(plan.rows[0].copies());
        QVERIFY(!plan.rows[1].readable);
        QVERIFY(!plan.rows[1].copies());
        QCOMPARE(plan.rows[2].obstacles, std::vector<CopyObstacle>{CopyObstacle::NoVideo});

        const CopyJoinPlan webm = planCopyJoin({&good}, {2}, ".webm");
        QCOMPARE(webm.target.unheldCodecs, (std::vector<std::string>{"h264", "aac"}));
        QCOMPARE(webm.target.videoEncoder, std::string("libx264"));
    }
};

QTEST_GUILESS_MAIN(TestCopyTarget)
#include "tst_copy_target.moc"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/app_error.h"
#include "tasks/media_probe.h"
#include "tasks/time_text.h"
#include "tests/support/test_clips.h"

class TestMediaProbe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void probe_data();
    void probe();
    void unreadableDuration_data();
    void unreadableDuration();
    void leavesNoOpenFilesBehind();

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

void TestMediaProbe::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(TestClips::makeClip(path("av.avi"), 2.0, 160, 120));
    QVERIFY(TestClips::makeClip(path("pal.mp4"), 1.5, 720, 576, 25, false));
    QVERIFY(TestClips::makeClip(path(QString::fromUtf8("clip with blanks ÄÖü ñ é.avi")), 1.0, 176,
                                144));
    QVERIFY(TestClips::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1.2", "-c:a",
                               "aac", path("audio only.mp4")}));
    QFile text(path("notes.avi"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("These are not the frames you are looking for.\n");
    text.close();
    QFile empty(path("empty.mp4"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
}

void TestMediaProbe::probe_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("frameSize");
    QTest::newRow("video and audio") << "av.avi" << 2.0 << "160x120";
    QTest::newRow("video only, PAL size") << "pal.mp4" << 1.5 << "720x576";
    QTest::newRow("blanks and non-ASCII letters")
        << QString::fromUtf8("clip with blanks ÄÖü ñ é.avi") << 1.0 << "176x144";
    QTest::newRow("audio only") << "audio only.mp4" << 1.2 << "x";
}

void TestMediaProbe::probe() {
    QFETCH(QString, name);
    QFETCH(double, seconds);
    QFETCH(QString, frameSize);
    const MediaProbeResult r = ProbeMedia(path(name));
    const double got = TimeTextToSeconds(r.durationText);
    QVERIFY2(got >= 0, qPrintable(r.durationText));
    // Containers round their durations a little (audio priming, frame boundaries).
    QVERIFY2(std::abs(got - seconds) <= 0.15, qPrintable(r.durationText));
    QCOMPARE(r.frameSizeText, frameSize);
}

void TestMediaProbe::unreadableDuration_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("text file named .avi") << "notes.avi";
    QTest::newRow("zero-byte .mp4") << "empty.mp4";
    QTest::newRow("missing file") << "missing.avi";
}

void TestMediaProbe::unreadableDuration() {
    QFETCH(QString, name);
    try {
        ProbeMedia(path(name));
        QFAIL("no error raised");
    } catch (const AppError& e) {
        QCOMPARE(e.message(), QStringLiteral("'' is not a valid floating point value"));
    }
}

void TestMediaProbe::leavesNoOpenFilesBehind() {
    const auto openFiles = [] {
        return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    };
    ProbeMedia(path("av.avi"));  // the library's one-time set-up may open files of its own
    const qsizetype before = openFiles();
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(ProbeMedia(path("av.avi")).frameSizeText, QStringLiteral("160x120"));
        QVERIFY_THROWS_EXCEPTION(AppError, ProbeMedia(path("notes.avi")));
        QVERIFY_THROWS_EXCEPTION(AppError, ProbeMedia(path("empty.mp4")));
    }
    QCOMPARE(openFiles(), before);
}

QTEST_APPLESS_MAIN(TestMediaProbe)
#include "tst_media_probe.moc"

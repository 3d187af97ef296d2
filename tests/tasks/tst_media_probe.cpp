/*
 * Tests ProbeMedia and probeMediaOnce on clips written once into a shared temporary folder. It
 * checks durations and frame sizes within a tolerance, which streams are present, and the exact
 * error text for files that cannot be read. It also checks that repeated probes leave the count of
 * open descriptors unchanged, that a name whose bytes are not UTF-8 is still listed and reported,
 * and that the once-only probe reads a changed file again. Every test reads files that
 * initTestCase writes. The descriptor count is taken from /proc/self/fd, so that test needs Linux.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/app_error.h"
#include "tasks/input_files.h"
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
    void nameNotUtf8InFolder();
    void probeOnceReadsAChangedFileAgain_data();
    void probeOnceReadsAChangedFileAgain();

private:
    // Every name resolves inside dir_, so all tests share one set of clips.
    QString path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

void TestMediaProbe::initTestCase() {
    QVERIFY(dir_.isValid());
    // Uses the default 25 frames per second, with sound.
    QVERIFY(TestClips::makeClip(path("av.avi"), 2.0, 160, 120));
    // withAudio is false, so this clip has no audio stream.
    QVERIFY(TestClips::makeClip(path("pal.mp4"), 1.5, 720, 576, 25, false));
    // Spaces and non-ASCII letters in the name show whether the path reaches the probe intact.
    QVERIFY(TestClips::makeClip(path(QString::fromUtf8("clip with blanks ÄÖü ñ é.avi")), 1.0, 176,
                                144));
    QVERIFY(TestClips::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1.2", "-c:a",
                               "aac", path("audio only.mp4")}));
    // The sound goes on for a second after the picture ends.
    QVERIFY(TestClips::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1",
                               "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v",
                               "mpeg4", "-c:a", "libmp3lame", path("long audio.avi")}));
    // A known format without any length: a single picture.
    QVERIFY(TestClips::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", "-c:v",
                               "png", "-f", "image2", path("still.avi")}));
    // A text file with a video extension, to be refused on its format.
    QFile text(path("notes.avi"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("These are not the frames you are looking for.\n");
    text.close();
    // A zero-byte file, for the empty-file reason.
    QFile empty(path("empty.mp4"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
}

void TestMediaProbe::probe_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("frameSize");
    QTest::addColumn<double>("videoSeconds");  // -1: no video stream
    QTest::addColumn<double>("audioSeconds");  // -1: no audio stream
    QTest::newRow("video and audio") << "av.avi" << 2.0 << "160x120" << 2.0 << 2.0;
    QTest::newRow("video only, PAL size") << "pal.mp4" << 1.5 << "720x576" << 1.5 << -1.0;
    QTest::newRow("blanks and non-ASCII letters")
        << QString::fromUtf8("clip with blanks ÄÖü ñ é.avi") << 1.0 << "176x144" << 1.0 << 1.0;
    // With no video stream, the expected frame size text is just "x".
    QTest::newRow("audio only") << "audio only.mp4" << 1.2 << "x" << -1.0 << 1.2;
    // The file's length is its longest stream; the video's own length is told apart.
    QTest::newRow("audio longer than video") << "long audio.avi" << 2.0 << "160x120" << 1.0 << 2.0;
}

void TestMediaProbe::probe() {
    QFETCH(QString, name);
    QFETCH(double, seconds);
    QFETCH(QString, frameSize);
    const MediaProbeResult r = ProbeMedia(path(name));
    // Containers round their durations a little (audio priming, frame boundaries).
    QVERIFY2(std::abs(r.durationSec - seconds) <= 0.15, qPrintable(QString::number(r.durationSec)));
    QCOMPARE(r.frameSizeText, frameSize);

    QFETCH(double, videoSeconds);
    QFETCH(double, audioSeconds);
    // Whether each stream is present follows from the sign of the expected seconds.
    QCOMPARE(r.hasVideo, videoSeconds >= 0);
    QCOMPARE(r.hasAudio, audioSeconds >= 0);
    // A wanted value below zero means the stream is absent, and the probe must then report exactly
    // -1 for it.
    const auto near = [](double value, double wanted) {
        return wanted < 0 ? value == -1 : std::abs(value - wanted) <= 0.15;
    };
    QVERIFY2(near(r.videoSec, videoSeconds), qPrintable(QString::number(r.videoSec)));
    QVERIFY2(near(r.audioSec, audioSeconds), qPrintable(QString::number(r.audioSec)));
}

void TestMediaProbe::unreadableDuration_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // The reason is compared as part of the whole message, so any change of wording, including the
    // system's text for a missing file, fails the row.
    QTest::newRow("text file named .avi") << "notes.avi"
                                          << "its format is not recognised";
    QTest::newRow("zero-byte .mp4") << "empty.mp4"
                                    << "the file is empty";
    QTest::newRow("missing file") << "missing.avi"
                                  << "the file cannot be opened (No such file or directory)";
    QTest::newRow("a picture, no length") << "still.avi"
                                          << "no length is found in it (format PNG)";
}

void TestMediaProbe::unreadableDuration() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    try {
        ProbeMedia(path(name));
        QFAIL("no error raised");
    } catch (const AppError& e) {
        // The message is built from the quoted name, a fixed phrase, the reason and a full stop,
        // for example "empty.mp4" cannot be read as a video: the file is empty.
        QCOMPARE(e.message(), "\"" + name + "\" cannot be read as a video: " + reason + ".");
    }
}

void TestMediaProbe::leavesNoOpenFilesBehind() {
    const auto openFiles = [] {
        // Counts this process's open descriptors by listing /proc/self/fd.
        return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    };
    ProbeMedia(path("av.avi"));  // the library's one-time set-up may open files of its own
    const qsizetype before = openFiles();
    // Twenty rounds of one good probe and two failing ones. A descriptor left open on either path
    // would raise the count.
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(ProbeMedia(path("av.avi")).frameSizeText, QStringLiteral("160x120"));
        QVERIFY_THROWS_EXCEPTION(AppError, ProbeMedia(path("notes.avi")));
        QVERIFY_THROWS_EXCEPTION(AppError, ProbeMedia(path("empty.mp4")));
    }
    QCOMPARE(openFiles(), before);
}

// A file whose name is not valid UTF-8 is listed with the folder's other videos and reported by
// name when it cannot be read, never left out without a word.
void TestMediaProbe::nameNotUtf8InFolder() {
    const QString folder = path("odd names");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(path("av.avi"), folder + "/a good.avi"));
    QFile source(path("av.avi"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray video = source.readAll();
    // Appends two bytes that are not valid UTF-8 to the folder's encoded path.
    const QByteArray raw = QFile::encodeName(folder) + "/b odd \xff\xfe.avi";
    // POSIX open takes the raw bytes as they are, so the file's name holds exactly those bytes.
    // O_EXCL makes the call fail if the name already exists.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, video.constData(), video.size()), video.size());
    ::close(fd);

    // Each invalid byte is expected to appear as U+FFFD in the listed name.
    const QString odd = QStringLiteral("b odd \uFFFD\uFFFD.avi");
    // The odd file is listed beside the good one rather than dropped.
    QCOMPARE(listInputFiles(folder, {".avi"}), QStringList({"a good.avi", odd}));
    QCOMPARE(ProbeMedia(folder + "/a good.avi").frameSizeText, QStringLiteral("160x120"));
    try {
        // Probing by the listed name must raise an error that names the file and the UTF-8 reason.
        ProbeMedia(folder + "/" + odd);
        QFAIL("no error raised");
    } catch (const AppError& e) {
        QVERIFY2(e.message().startsWith("\"" + odd +
                                        "\" cannot be read as a video: its name is "
                                        "not valid UTF-8 text"),
                 qPrintable(e.message()));
    }
}

void TestMediaProbe::probeOnceReadsAChangedFileAgain_data() {
    QTest::addColumn<QString>("change");  // "replaced", "rewritten" (in place), "damaged"
    QTest::newRow("replaced under the same name") << "replaced";
    QTest::newRow("rewritten in place") << "rewritten";
    QTest::newRow("now unreadable") << "damaged";
}

// A job reuses what the list read of its rows; a file changed since must be read afresh, or the
// job would measure a file that is no longer there.
void TestMediaProbe::probeOnceReadsAChangedFileAgain() {
    QFETCH(QString, change);
    const QString file = path("changing-" + change + ".avi");
    QVERIFY(QFile::copy(path("av.avi"), file));
    // Probed twice before any change; both calls must give the first clip's length of about 2
    // seconds.
    QVERIFY(std::abs(probeMediaOnce(file).durationSec - 2.0) < 0.05);
    QVERIFY(std::abs(probeMediaOnce(file).durationSec - 2.0) < 0.05);

    QFile other(path(QString::fromUtf8("clip with blanks ÄÖü ñ é.avi")));
    QVERIFY(other.open(QIODevice::ReadOnly));
    // The damaged case writes a short line of text; the other cases take the bytes of the 1-second
    // 176x144 clip.
    const QByteArray bytes =
        change == "damaged" ? QByteArray("not a video at all\n") : other.readAll();
    // replaced removes the file and copies a new one under the same name; the other cases truncate
    // and rewrite the existing file in place.
    if (change == "replaced") {
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::copy(other.fileName(), file));
    } else {
        QFile in(file);
        QVERIFY(in.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(in.write(bytes), bytes.size());
    }
    if (change == "damaged") {
        QVERIFY_THROWS_EXCEPTION(AppError, probeMediaOnce(file));
        return;
    }
    // A result held from before the change would still say 2 seconds and 160x120.
    const MediaProbeResult again = probeMediaOnce(file);
    QVERIFY2(std::abs(again.durationSec - 1.0) < 0.05,
             qPrintable(QString::number(again.durationSec)));
    QCOMPARE(again.frameSizeText, QStringLiteral("176x144"));
}

// No application object is made, since these tests only use files and the probe.
QTEST_APPLESS_MAIN(TestMediaProbe)
#include "tst_media_probe.moc"

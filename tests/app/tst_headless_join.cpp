/*
 * Runs the built program as a separate process on generated clips and checks its command-line
 * join: the files that ffprobe and ffmpeg read back, the exit code, what goes to standard output
 * and standard error, and that the temp folder is left empty. AppCopy gives each test a private
 * copy of the program folder. The copy holds either the real encoder library or the test encoder,
 * which is driven by rules in the environment and whose log shows whether a conversion started.
 * initTestCase makes the shared clips once, among them a named pipe and a hard link. Several tests
 * also write into that folder, so some remove their results or remake what they need first.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <tuple>

#include "../support/test_clips.h"
#include "app/headless_join.h"

namespace {

// Named in most tests and expected first in --list-profiles; plan() also picks the .avi output
// name when this profile is used.
const QString FirstProfile = QStringLiteral("AVI - MPEG-4 and MP3");

// What a finished run left. The exit code is -1 when the process did not exit normally, so such a
// run fails every exit-code check.
struct Run {
    int exitCode = -1;
    QString out, err;
};

// A copy of the application folder, so the command's own folder (preferences, temp) is private,
// with the real encoder or, given rules, the stand-in encoder of tests/support in its place (see
// its FAKE_ENCODER_RULES; "=fail" fails every run). The stand-in logs each of its runs.
struct AppCopy {
    // Removed with the object, taking the copied program, its preferences and its temp folder with
    // it.
    QTemporaryDir dir;
    QString standInRules;  // null: the real encoder
    explicit AppCopy(const QString& rules = QString()) : standInRules(rules) {
        // builtAppFile with an empty name gives the folder of the built program. The names below
        // are appended to it directly, so it ends in a separator.
        const QString bin = TestClips::builtAppFile(QString());
        // The Profiles folder must exist before the profile files are copied into it, because
        // QFile::copy does not make folders.
        QDir().mkpath(path("Profiles"));
        QFile::copy(bin + "orvane-video-joiner", path("orvane-video-joiner"));
        for (const QString& p : QDir(bin + "Profiles").entryList(QDir::Files))
            QFile::copy(bin + "Profiles/" + p, path("Profiles/" + p));
        // The encoder library in the copy is the real one or the test encoder built at
        // FAKE_ENCODER_PATH. Which one depends on whether rules were given; a null string, not an
        // empty one, means none.
        QFile::copy(rules.isNull() ? bin + "asapi.dll" : QStringLiteral(FAKE_ENCODER_PATH),
                    path("asapi.dll"));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // The stand-in has started a run.
    bool encoderRan() const { return QFile::exists(path("encoder-runs")); }

    // Starts the program without waiting. The caller owns the returned process and must wait for
    // it and delete it, as run() and interruptStopsTheJobAndCleansUp do.
    QProcess* start(const QStringList& args) {
        auto* p = new QProcess;
        p->setProgram(path("orvane-video-joiner"));
        p->setArguments(args);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display variables the program must run without a window platform;
        // versionAndNoDisplay relies on this to see its no-display refusal.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");  // no GUI platform may be needed
        // Only the test encoder reads these: its rules, and the log file whose existence
        // encoderRan() checks.
        if (!standInRules.isNull()) {
            env.insert("FAKE_ENCODER_RULES", standInRules);
            env.insert("FAKE_ENCODER_LOG", path("encoder-runs"));
        }
        p->setProcessEnvironment(env);
        p->start();
        return p;
    }
    // Waits up to 240 s for the whole join, then reads both channels in full once the process is
    // done.
    Run run(const QStringList& args) {
        std::unique_ptr<QProcess> p(start(args));
        p->waitForFinished(240000);
        return {p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1,
                QString::fromUtf8(p->readAllStandardOutput()),
                QString::fromUtf8(p->readAllStandardError())};
    }
    // Anything left of a job in the temp folder.
    QStringList leftovers() const {
        // Hidden entries count too, so a file whose name starts with a dot still fails the
        // empty-folder checks.
        return QDir(path("temp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

// Prints only the values of the asked entries, one per line, with keys and section wrappers left
// out. The tests split the result on newlines and compare the first lines.
QString probe(const QString& file, const QString& entries) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", file});
    // A probe that fails or hangs leaves an empty text, which fails the comparisons instead of
    // stopping the test.
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The pictures a file decodes to, one checksum each, in order; and ffmpeg's complaints.
struct Decoded {
    QStringList pictures;
    QString errors;
};
Decoded decodePictures(const QString& file) {
    QProcess p;
    // framemd5 writes one line per decoded picture of the first video stream to standard output;
    // -v error leaves only real complaints on standard error.
    p.start("ffmpeg", {"-v", "error", "-i", file, "-map", "0:v:0", "-f", "framemd5", "-"});
    p.waitForFinished(60000);
    Decoded d;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (!line.startsWith('#') && !line.trimmed().isEmpty()) d.pictures << line.section(',', 5);
    d.errors = QString::fromUtf8(p.readAllStandardError());
    return d;
}

// A stand-in that fails every run; its log tells whether it ran at all.
const QString FailingEncoder = QStringLiteral("=fail");
// Reports progress and waits to be stopped once it has converted.
const QString HangingEncoder = QStringLiteral("=hang");

}  // namespace

class TestHeadlessJoin : public QObject {
    Q_OBJECT
private:
    // Shared by every test of the run: filled once in initTestCase, and some tests add files to
    // it.
    QTemporaryDir clips;
    QString clip(const QString& name) const { return clips.filePath(name); }

private slots:
    void initTestCase() {
        // The AVIs differ in frame size (160x120 against 176x144) and the MP4 in frame rate (30
        // against 25), as the plan rows expect.
        QVERIFY(TestClips::makeClip(clip("one.avi"), 1.0, 160, 120, 25));
        QVERIFY(TestClips::makeClip(clip("two with blanks.avi"), 1.0, 176, 144, 25));
        QVERIFY(TestClips::makeClip(clip("three ü.mp4"), 1.0, 160, 120, 30, false));
        // Two inputs that are not video. One has an extension the program does not accept; the
        // other has an accepted extension but text inside. refusals() expects a different message
        // for each.
        for (const char* name : {"notes.txt", "text.mp4"}) {
            QFile f(clip(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a video\n");
        }
        // one.avi with a French second sound track and English subtitles.
        QFile subs(clip("subs.srt"));
        QVERIFY(subs.open(QIODevice::WriteOnly));
        subs.write("1\n00:00:00,200 --> 00:00:00,800\nBonjour\n\n");
        subs.close();
        // Builds tracks.mkv from one.avi's picture and sound (both copied), a second sound track
        // made from a 900 Hz tone and encoded as mono MP3, and the subtitles. Their languages are
        // eng, fra and eng; plan() expects exactly these tracks to be listed.
        QVERIFY(TestClips::ffmpeg({"-i",
                                   clip("one.avi"),
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=f=900:d=1:sample_rate=44100",
                                   "-i",
                                   clip("subs.srt"),
                                   "-map",
                                   "0:v",
                                   "-map",
                                   "0:a",
                                   "-map",
                                   "1:a",
                                   "-map",
                                   "2",
                                   "-c:v",
                                   "copy",
                                   "-c:a:0",
                                   "copy",
                                   "-c:a:1",
                                   "libmp3lame",
                                   "-ac",
                                   "1",
                                   "-c:s",
                                   "srt",
                                   "-metadata:s:a:0",
                                   "language=eng",
                                   "-metadata:s:a:1",
                                   "language=fra",
                                   "-metadata:s:s:0",
                                   "language=eng",
                                   clip("tracks.mkv")}));
        // A named pipe with a video extension, which the program must refuse by its file type.
        // 0600 lets only the test's user open it.
        QCOMPARE(::mkfifo(QFile::encodeName(clip("pipe.avi")).constData(), 0600), 0);
        // A hard link gives the same file a second name. It is used where the output must be
        // recognised as an input under another name, and where a plan lists the same file twice.
        QCOMPARE(::link(QFile::encodeName(clip("one.avi")).constData(),
                        QFile::encodeName(clip("link to one.avi")).constData()),
                 0);
    }

    // Both Copy profiles join an AVI, an MP4 and an MPG without sound: the clip formats differ,
    // so the first one's is kept and the others are converted into it.
    void copyProfiles_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("ext");
        QTest::newRow("MKV") << "MKV - Original video and audio (no re-encoding)"
                             << ".mkv";
        QTest::newRow("MP4") << "MP4 - Original video and audio (no re-encoding)"
                             << ".mp4";
    }
    void copyProfiles() {
        QFETCH(QString, profile);
        QFETCH(QString, ext);
        // Remade for each row as the third format of the join. Its 128x96 differs from the first
        // clip's frame size, so it too must be converted.
        QVERIFY(TestClips::makeClip(clip("quiet.mpg"), 1.0, 128, 96, 25, false));
        // The real encoder, so the conversions of the second and third inputs actually run.
        AppCopy app;
        const QString out = clip("copied" + ext);
        // In this order one.avi is the reference: its MPEG-4 picture and MP3 sound at 160x120 are
        // what the output keeps.
        const Run r = app.run({"--join", "--profile", profile, "--output", out, clip("one.avi"),
                               clip("three ü.mp4"), clip("quiet.mpg")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains("Joined 3 videos into " + out), qPrintable(r.err));
        // An MP4's chapters come as a text track after the picture and the sound.
        QCOMPARE(probe(out, "stream=codec_name").split('\n').mid(0, 2),
                 QStringList({"mpeg4", "mp3"}));
        // Three one-second clips must give 3 s, within 0.3 s.
        QCOMPARE(probe(out, "stream=width,height").split('\n').mid(0, 2),
                 QStringList({"160", "120"}));
        QVERIFY(qAbs(probe(out, "format=duration").toDouble() - 3.0) < 0.3);
        // Each input becomes a chapter titled with its file name without the extension, in input
        // order.
        QCOMPARE(probe(out, "chapter_tags=title").split('\n'),
                 QStringList({"one", "three ü", "quiet"}));
        // The intermediate files of the conversions are gone once the join succeeds.
        QVERIFY(app.leftovers().isEmpty());
    }

    // --plan prints what the join would do with each input, after the same checks, and writes
    // nothing; a refusal is still a refusal.
    void plan_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");  // standard output, or the refusal
        const QString copy = "MKV - Original video and audio (no re-encoding)";
        // "link to one.avi" is the same file under a second name, and it is planned as a copy just
        // like the original.
        QTest::newRow("copy profile")
            << copy << QStringList{"one.avi", "three ü.mp4", "link to one.avi"} << 0
            << QStringList{"Reference format: MPEG-4 160x120 25 fps, MP3 44.1 kHz mono",
                           "1. <one.avi>: Copy", "2. <three ü.mp4>: Convert: 30 → 25 fps",
                           "3. <link to one.avi>: Copy", "Output: <planned.mkv>"};
        // An encoding profile converts every input and states its own output format instead of a
        // reference format.
        QTest::newRow("encoding profile")
            << FirstProfile << QStringList{"one.avi", "three ü.mp4"} << 0
            << QStringList{
                   "Output format: MPEG-4 (DivX and Xvid compatible) 640x480, 30 fps, "
                   "1000 kbit/s; MP3 44.1 kHz stereo; the profile \"" +
                       FirstProfile + "\" encodes every video",
                   "1. <one.avi>: Convert: the profile encodes it",
                   "2. <three ü.mp4>: Convert: the profile encodes it", "Output: <planned.avi>"};
        // The profile named by a few of its words.
        QTest::newRow("copy profile by its words")
            << "mkv copy" << QStringList{"one.avi", "link to one.avi"} << 0
            << QStringList{"Reference format: MPEG-4 160x120 25 fps, MP3 44.1 kHz mono",
                           "1. <one.avi>: Copy", "2. <link to one.avi>: Copy",
                           "Output: <planned.mkv>"};
        // Every track is named, and where a row lacks one.
        QTest::newRow("copy profile, further tracks")
            << copy << QStringList{"tracks.mkv", "one.avi"} << 0
            << QStringList{"Reference format: MPEG-4 160x120 25 fps, MP3 44.1 kHz mono",
                           "Tracks: picture, 2 sound tracks (eng, fra), subtitles (eng)",
                           "1. <tracks.mkv>: Copy",
                           "2. <one.avi>: Copy; no sound track 2: silence there; no subtitle "
                           "track 1: nothing there",
                           "Output: <planned.mkv>"};
        // A single input is refused with the join's sentence and exit code 1.
        QTest::newRow("refused") << copy << QStringList{"one.avi"} << 1
                                 << QStringList{"At least 2 videos are needed for joining."};
    }
    void plan() {
        QFETCH(QString, profile);
        QFETCH(QStringList, inputs);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        // The failing encoder would log any run it made; the plan must not run it at all, as
        // encoderRan() checks below.
        AppCopy app(FailingEncoder);
        // The output name must match the one in the expected lines: planned.avi for the encoding
        // profile, planned.mkv otherwise.
        const QString ext = profile == FirstProfile ? ".avi" : ".mkv";
        QStringList args{"--plan", "--profile", profile, "--output", clip("planned" + ext)};
        for (const QString& input : inputs) args << clip(input);
        const Run r = app.run(args);
        QCOMPARE(r.exitCode, exitCode);
        QStringList expected;
        // Each <name> in an expected line becomes the clip's full path, because the arguments
        // passed are full paths.
        for (QString line : lines) {
            for (const QString name : {"one.avi", "three ü.mp4", "link to one.avi", "tracks.mkv",
                                       "planned.mkv", "planned.avi"})
                line.replace("<" + name + ">", clip(name));
            expected << line;
        }
        // A plan goes to standard output and is compared line by line. A refusal goes to standard
        // error, where only its sentence is looked for.
        if (exitCode == 0)
            QCOMPARE(r.out.trimmed().split('\n'), expected);
        else
            QVERIFY2(r.err.contains(expected.first()), qPrintable(r.err));
        // Nothing was written: no output file, no encoder run and nothing in the temp folder.
        QVERIFY(!QFile::exists(clip("planned" + ext)));
        QVERIFY(!app.encoderRan());
        QCOMPARE(app.leftovers(), QStringList());
    }

    void joinsClipsWithAwkwardNames() {
        AppCopy app;
        const QString out = clip("joined.avi");
        // Names with blanks and a non-ASCII letter are passed as single arguments, and the join
        // must read each one whole.
        const Run r = app.run({"--join", "--profile", FirstProfile, "--output", out,
                               clip("one.avi"), clip("two with blanks.avi"), clip("three ü.mp4")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains("Joined 3 videos into " + out), qPrintable(r.err));
        // Messages and progress go to standard error; standard output is for what was asked.
        QCOMPARE(r.out, QString());
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            // Each progress line names its phase and file, or the phase alone.
            QVERIFY2(!line.contains(":  "), qPrintable(line));
            QVERIFY2(!line.startsWith("Error"), qPrintable(line));
        }
        QCOMPARE(probe(out, "stream=codec_name").split('\n'), QStringList({"mpeg4", "mp3"}));
        // The encoding profile sets 640x480 whatever the inputs' sizes, as its plan line states.
        QCOMPARE(probe(out, "stream=width,height").split('\n').mid(0, 2),
                 QStringList({"640", "480"}));
        // Three one-second inputs must give 3 s, within 0.5 s.
        QVERIFY(qAbs(probe(out, "format=duration").toDouble() - 3.0) < 0.5);
        QCOMPARE(app.leftovers(), QStringList());
        // Removed so that later tests writing into the shared clip folder find no earlier output.
        QFile::remove(out);
    }

    // A card folder of three takes: two are written, one file each, named after their first
    // parts; the one missing a chapter is refused naming it, and the command fails for it.
    void takesJoinedOneFilePerTake() {
        // A card of its own, so the take files never mix with the shared clips.
        QTemporaryDir card;
        const QString folder = card.filePath("DCIM/100GOPRO");
        QVERIFY(QDir().mkpath(folder));
        // Three takes by number: 0042 in two parts (2 s and 1 s), 0043 in one part, and 0050 with
        // parts 01 and 03 but no 02. Each part gets its own creation time.
        const QList<std::tuple<QString, double, QString>> parts = {
            {"GX010042.MP4", 2.0, "2024-05-01T10:00:00Z"},
            {"GX020042.MP4", 1.0, "2024-05-01T10:00:02Z"},
            {"GX010043.MP4", 1.0, "2024-05-01T10:05:00Z"},
            {"GX010050.MP4", 1.0, "2024-05-01T11:00:00Z"},
            {"GX030050.MP4", 1.0, "2024-05-01T11:00:02Z"}};
        for (const auto& [name, seconds, time] : parts) {
            const QString dur = QString::number(seconds);
            // Each part holds H.264 picture and AAC sound of its given length, with its creation
            // time stored in the metadata.
            QVERIFY(TestClips::ffmpeg(
                {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=" + dur, "-f",
                 "lavfi", "-i", "sine=frequency=440:duration=" + dur, "-c:v", "libx264", "-c:a",
                 "aac", "-metadata", "creation_time=" + time, folder + "/" + name}));
        }
        // An empty proxy file beside the parts. The plan lines, matched up to the newline, show it
        // joins no take.
        QFile proxy(folder + "/GL010042.LRV");
        QVERIFY(proxy.open(QIODevice::WriteOnly));

        AppCopy app;
        const QString out = card.filePath("takes");
        const QString profile = "MP4 - Original video and audio (no re-encoding)";
        // The plan exits 1 because take 0050 is refused, yet it still lists the takes it would
        // write, and it writes nothing.
        const Run plan = app.run({"--plan", "--takes", "--profile", profile, "--output", out,
                                  card.filePath("DCIM/100GOPRO")});
        QCOMPARE(plan.exitCode, 1);
        QVERIFY2(plan.out.contains("Take GX010042: GX010042.MP4 + GX020042.MP4\n"),
                 qPrintable(plan.out));
        QVERIFY2(plan.out.contains("Take GX010043: GX010043.MP4\n"), qPrintable(plan.out));
        QVERIFY(!QFile::exists(out + "/GX010042.mp4"));

        // The join writes the takes it can and still fails for the refused one: exit code 1, and
        // exactly two files in the output folder.
        const Run r = app.run({"--join", "--takes", "--profile", profile, "--output", out,
                               card.filePath("DCIM/100GOPRO")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Take 0050 lacks chapter 02 (GX020050.MP4)"), qPrintable(r.err));
        // Each file is named after its take's first part, with the extension in lower case.
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({"GX010042.mp4", "GX010043.mp4"}));
        // Take 0042 is 2 s + 1 s = 3 s and take 0043 is 1 s, each within 0.2 s.
        QVERIFY(qAbs(probe(out + "/GX010042.mp4", "format=duration").toDouble() - 3.0) < 0.2);
        QVERIFY(qAbs(probe(out + "/GX010043.mp4", "format=duration").toDouble() - 1.0) < 0.2);
        for (const char* file : {"GX010042.mp4", "GX010043.mp4"}) {
            const Decoded d = decodePictures(out + "/" + QLatin1String(file));
            QVERIFY2(d.errors.isEmpty(), qPrintable(d.errors));
        }
        // 3 s at 25 fps is 75 pictures, so no picture of either part is lost or doubled at the
        // seam.
        QCOMPARE(decodePictures(out + "/GX010042.mp4").pictures.size(), 75);
        QVERIFY(app.leftovers().isEmpty());
    }

    // A drone's take: the parts' subtitle files become one beside the joined file, the second
    // part's cues moved to where it starts; a file of that name is never replaced.
    void droneSubtitlesJoinedBesideTheTake_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("written") << false;
        QTest::newRow("a file of that name is kept") << true;
    }
    void droneSubtitlesJoinedBesideTheTake() {
        QFETCH(bool, existing);
        QTemporaryDir card;
        const QString folder = card.filePath("DCIM/100MEDIA");
        QVERIFY(QDir().mkpath(folder));
        // Two parts, each 2 s long, with creation times two seconds apart. Each has its own
        // subtitle file of two one-second cues, written with CRLF line ends.
        const QList<std::tuple<QString, QString>> parts = {{"DJI_0001", "2024-05-01T10:00:00Z"},
                                                           {"DJI_0002", "2024-05-01T10:00:02Z"}};
        for (const auto& [name, time] : parts) {
            QVERIFY(TestClips::ffmpeg(
                {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "libx264",
                 "-metadata", "creation_time=" + time, folder + "/" + name + ".MP4"}));
            QFile srt(folder + "/" + name + ".SRT");
            QVERIFY(srt.open(QIODevice::WriteOnly));
            srt.write("1\r\n00:00:00,000 --> 00:00:01,000\r\n" + name.toUtf8() +
                      " first\r\n\r\n2\r\n00:00:01,000 --> 00:00:02,000\r\n" + name.toUtf8() +
                      " second\r\n\r\n");
        }
        const QString out = card.filePath("takes");
        const QString srtOut = out + "/DJI_0001.srt";
        // In the second row a file already stands at the subtitle output name, so the join must
        // leave it alone.
        if (existing) {
            QVERIFY(QDir().mkpath(out));
            QFile mine(srtOut);
            QVERIFY(mine.open(QIODevice::WriteOnly));
            mine.write("mine");
        }
        AppCopy app;
        // The join succeeds in both rows: a subtitle file that is kept is reported, not treated as
        // a failure.
        const Run r = app.run({"--join", "--takes", "--profile",
                               "MP4 - Original video and audio (no re-encoding)", "--output", out,
                               card.filePath("DCIM/100MEDIA")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains("Take DJI_0001: DJI_0001.MP4 + DJI_0002.MP4\n"), qPrintable(r.out));
        QFile joined(srtOut);
        QVERIFY(joined.open(QIODevice::ReadOnly));
        const QByteArray text = joined.readAll();
        // The existing file still holds exactly what the test wrote, and standard error says why
        // it was left.
        if (existing) {
            QCOMPARE(text, QByteArray("mine"));
            QVERIFY2(r.err.contains("exists already"), qPrintable(r.err));
            return;
        }
        QVERIFY2(r.err.contains("Subtitles of take DJI_0001 written"), qPrintable(r.err));
        // The output uses LF line ends and numbers the cues 1 to 4 straight through. The second
        // part's cues are shifted by the first part's 2 s, so 0–1 s becomes 2–3 s.
        QCOMPARE(text, QByteArray("1\n00:00:00,000 --> 00:00:01,000\nDJI_0001 first\n\n"
                                  "2\n00:00:01,000 --> 00:00:02,000\nDJI_0001 second\n\n"
                                  "3\n00:00:02,000 --> 00:00:03,000\nDJI_0002 first\n\n"
                                  "4\n00:00:03,000 --> 00:00:04,000\nDJI_0002 second\n\n"));
        // The sidecars are never rows of the take: its video is the two parts, 4 s.
        QVERIFY(qAbs(probe(out + "/DJI_0001.mp4", "format=duration").toDouble() - 4.0) < 0.2);
    }

    // A camcorder's recording cut in two inside a group of pictures (B-frames, a transport
    // packet boundary) is read as the one stream it is: the joined take decodes to exactly the
    // pictures of the uncut recording, without an error.
    void byteSplitTakeKeepsEveryPicture() {
        QTemporaryDir work;
        const QString card = work.filePath("card");
        // The folder layout of the camcorder card, under which the join finds the two stream
        // parts.
        const QString stream = card + "/PRIVATE/AVCHD/BDMV/STREAM";
        QVERIFY(QDir().mkpath(stream));
        const QString whole = work.filePath("whole.ts");
        // A 4 s transport stream of H.264 with groups of 25 pictures and two B-frames, plus AC-3
        // sound; -shortest ends it with the shorter input.
        QVERIFY(TestClips::ffmpeg(
            {"-f",        "lavfi",   "-i",     "testsrc2=size=160x120:rate=25:duration=4",
             "-f",        "lavfi",   "-i",     "sine=frequency=440:duration=4",
             "-c:v",      "libx264", "-g",     "25",
             "-bf",       "2",       "-c:a",   "ac3",
             "-shortest", "-f",      "mpegts", whole}));
        // Splits the stream's bytes into two part files at a point inside a group of pictures, so
        // the second part begins mid-group.
        QVERIFY(TestClips::cutInsideGroupOfPictures(whole, stream + "/00000.MTS",
                                                    stream + "/00001.MTS"));
        const Decoded uncut = decodePictures(whole);
        // 4 s at 25 fps is 100 pictures, the checksums the joined take must match.
        QCOMPARE(uncut.pictures.size(), 100);
        // Read alone, the second part starts without its reference pictures.
        QVERIFY(!decodePictures(stream + "/00001.MTS").errors.isEmpty());

        AppCopy app;
        const QString out = work.filePath("takes");
        const Run r =
            app.run({"--join", "--takes", "--profile",
                     "MKV - Original video and audio (no re-encoding)", "--output", out, card});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        // The plan line marks the take as one stream; the text is matched only up to the words
        // that start that note.
        QVERIFY2(r.out.contains("Take 00000: 00000.MTS + 00001.MTS (one stream"),
                 qPrintable(r.out));
        // One take gives one file, named after its first part, with the MKV profile's extension.
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({"00000.mkv"}));
        const Decoded joined = decodePictures(out + "/00000.mkv");
        QVERIFY2(joined.errors.isEmpty(), qPrintable(joined.errors));
        // The same checksums in the same order: no picture lost, added or altered at the cut.
        QCOMPARE(joined.pictures, uncut.pictures);
        QVERIFY(app.leftovers().isEmpty());
    }

    void listsProfilesInCatalogueOrder() {
        AppCopy app;
        const Run r = app.run({"--list-profiles"});
        QCOMPARE(r.exitCode, 0);
        // One profile name per line on standard output.
        QStringList names = r.out.trimmed().split('\n');
        QCOMPARE(names.first(), FirstProfile);
        QStringList sorted = names;
        // Catalogue order is checked as case-insensitive alphabetical order, with the first
        // profile first.
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        QCOMPARE(names, sorted);
        // --help goes to standard output and names the --overwrite and --plan options.
        const Run help = app.run({"--help"});
        QVERIFY(help.out.contains("--overwrite"));
        QVERIFY(help.out.contains("--plan"));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // Refused while the options are read, before any profile or file is looked at.
        QTest::newRow("unknown option")
            << QStringList{"--join", "--fast"} << "Unknown option --fast";
        // The inputs "a" and "b" do not exist. The profile refusal comes first, so their absence
        // is never reported.
        QTest::newRow("missing profile")
            << QStringList{"--join", "--profile", "Nope", "--output", "/tmp/x.avi", "a", "b"}
            << "No profile named \"Nope\". See --list-profiles.";
        // A name that matches no single profile is refused, and the closest names are offered.
        QTest::newRow("unknown profile: the closest names")
            << QStringList{"--join", "--profile", "mp4", "--output", "/tmp/x.avi", "a", "b"}
            << "Did you mean:\n  MP4 - H264 and AAC";
        // The count of inputs is checked with a valid profile and a named output.
        QTest::newRow("no inputs")
            << QStringList{"--join", "--profile", FirstProfile, "--output", "/tmp/x.avi"}
            << "At least 2 videos are needed for joining.";
        QTest::newRow("one input") << QStringList{"--join",   "--profile",  FirstProfile,
                                                  "--output", "/tmp/x.avi", "<one.avi>"}
                                   << "At least 2 videos are needed for joining.";
        // The named inputs are checked one by one; the missing one, in the middle, is the one
        // named.
        QTest::newRow("a named input is missing")
            << QStringList{"--join",     "--profile", FirstProfile,    "--output",
                           "/tmp/x.avi", "<one.avi>", "<no such.avi>", "<three ü.mp4>"}
            << "no such.avi\": no such file or folder.";
        QTest::newRow("a named input that is a pipe")
            << QStringList{"--join",     "--profile", FirstProfile, "--output",
                           "/tmp/x.avi", "<one.avi>", "<pipe.avi>", "<three ü.mp4>"}
            << "pipe.avi\" is a named pipe (FIFO), not a video file.";
        // "h264" matches two profiles, so the command refuses to choose and lists both.
        QTest::newRow("several profiles match")
            << QStringList{"--join", "--profile", "h264", "--output", "/tmp/x.avi", "a", "b"}
            << "\"h264\" names more than one profile. Did you mean:\n  MOV - QuickTime H264 and "
               "AAC\n  MP4 - H264 and AAC";
        // Without --output the program falls back to the window's saved output. This private copy
        // has no preferences, so nothing is saved.
        QTest::newRow("no output, none saved")
            << QStringList{"--join", "--profile", FirstProfile, "<one.avi>", "<three ü.mp4>"}
            << "No output file is given, and the window has none saved. Please name one with "
               "--output FILE.";
        QTest::newRow("a named input of another type")
            << QStringList{"--join",     "--profile", FirstProfile,  "--output",
                           "/tmp/x.avi", "<one.avi>", "<notes.txt>", "<three ü.mp4>"}
            << "notes.txt\" is not a video of an accepted type";
        QTest::newRow("a text file named .mp4")
            << QStringList{"--join",     "--profile", FirstProfile, "--output",
                           "/tmp/x.avi", "<one.avi>", "<text.mp4>", "<three ü.mp4>"}
            << "text.mp4\" cannot be read as a video";
        QTest::newRow("missing folder")
            << QStringList{"--join",         "--profile", FirstProfile,           "--output",
                           "/no/such/x.avi", "<one.avi>", "<two with blanks.avi>"}
            << "The output folder \"/no/such/\" does not exist.";
        // The output may not be one of the inputs, whether by the same name or, in the next row,
        // by a hard link to the same file.
        QTest::newRow("output is an input")
            << QStringList{"--join",    "--profile", FirstProfile,           "--output",
                           "<one.avi>", "<one.avi>", "<two with blanks.avi>"}
            << "is the input video";
        QTest::newRow("output is a hard link of an input") << QStringList{"--join",
                                                                          "--profile",
                                                                          FirstProfile,
                                                                          "--output",
                                                                          "<link to one.avi>",
                                                                          "<one.avi>",
                                                                          "<two with blanks.avi>"}
                                                           << "is the input video";
        // A --temp folder under a path that does not exist cannot be made; the message shows it
        // with a trailing separator.
        QTest::newRow("explicit temp folder that cannot be made")
            << QStringList{"--join",     "--profile",          FirstProfile,
                           "--temp",     "/no/such/deep/temp", "--output",
                           "/tmp/x.avi", "<one.avi>",          "<two with blanks.avi>"}
            << "The temp folder \"/no/such/deep/temp/\" cannot be created";
        // Under ask, an existing output file is refused, and the message names the mode that
        // allows it.
        QTest::newRow("existing output under ask") << QStringList{"--join",
                                                                  "--profile",
                                                                  FirstProfile,
                                                                  "--overwrite",
                                                                  "ask",
                                                                  "--output",
                                                                  "<two with blanks.avi>",
                                                                  "<one.avi>",
                                                                  "<three ü.mp4>"}
                                                   << "exists. Use --overwrite overwrite";
        // Only ask, overwrite and rename are accepted as modes.
        QTest::newRow("bad overwrite mode")
            << QStringList{"--join",   "--profile",  FirstProfile, "--overwrite",  "maybe",
                           "--output", "/tmp/x.avi", "<one.avi>",  "<three ü.mp4>"}
            << "--overwrite takes ask, overwrite or rename";
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // An argument written as <name> is the shared clip of that name: the brackets are cut off
        // and the full path put in.
        for (QString& a : args)
            if (a.startsWith('<')) a = clip(a.mid(1, a.size() - 2));
        AppCopy app;
        const Run r = app.run(args);
        // Every refusal exits with 1 and writes to standard error only.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // One form: the program's sentences, no "Error:" before some, no FFmpeg log lines.
        QVERIFY2(!r.err.contains("Error") && !r.err.contains(" @ 0x"), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        // one.avi survives even in the rows that name it as the output.
        QVERIFY(QFile::exists(clip("one.avi")));
        // A refusal leaves nothing in the temp folder.
        QCOMPARE(app.leftovers(), QStringList());
    }

    // A profile value the encoder would reject stops the command before the first conversion,
    // naming the value and where it comes from.
    void badProfileRefusedBeforeAnyConversion_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("message");
        // Each row's text holds whole INI sections. They are placed before the base profile's, so
        // these values are the ones read.
        QTest::newRow("MP2 bitrate not a whole number")
            << QByteArray(
                   "[Audio Codec]\nItems=1\nCaption0=MP2\nvalue0=mp2\nIndex=0\n"
                   "[Audio Bitrate]\nItems=1\nCaption0=64k\nIndex=0\n")
            << "The MP2 audio bitrate \"64k\" of the profile";
        QTest::newRow("video bitrate not a number")
            << QByteArray("[Video Bitrate]\nItems=1\nCaption0=fast\nIndex=0\n")
            << "The video bitrate \"fast\" of the profile";
        // A Type holding separators and ".." is refused as not a file extension.
        QTest::newRow("type with a folder in it")
            << QByteArray("[Main]\nType=avi/../../x\n") << "is not a file extension";
    }
    void badProfileRefusedBeforeAnyConversion() {
        QFETCH(QByteArray, section);
        QFETCH(QString, message);
        // The failing encoder logs any run, so encoderRan() shows whether the check came before
        // the first conversion.
        AppCopy app(FailingEncoder);
        // The first profile's file is the base that the broken profile copies.
        QFile base(app.path("Profiles/" + FirstProfile + ".bpf"));
        QVERIFY(base.open(QIODevice::ReadOnly));
        // The sections given replace the profile's: the first section of a name is the one read.
        QFile f(app.path("Profiles/Broken.bpf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(section + base.readAll());
        f.close();
        // "broken" names Broken.bpf by its word, in another letter case.
        const Run r = app.run({"--join", "--profile", "broken", "--output", clip("broken.avi"),
                               clip("one.avi"), clip("two with blanks.avi")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(!app.encoderRan());
        QCOMPARE(app.leftovers(), QStringList());
    }

    // Names Start can already tell are wrong stop the command before the first conversion.
    void unusableNamesRefusedBeforeAnyConversion_data() {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("message");
        // A --temp that names an existing file, so no folder can be made there.
        QTest::newRow("named temp folder that is a file")
            << QStringList{"--temp", "<notes.txt>"} << "<fresh.avi>"
            << "The temp folder \"<notes.txt>/\" is a file, not a folder.";
        // Under ask, a link to a missing target counts as an existing output.
        QTest::newRow("output a link whose target is gone, under ask")
            << QStringList{"--overwrite", "ask"} << "<dangling.avi>"
            << "The output file \"<dangling.avi>\" exists.";
    }
    void unusableNamesRefusedBeforeAnyConversion() {
        QFETCH(QStringList, extra);
        QFETCH(QString, output);
        QFETCH(QString, message);
        // Turns each <name> into the clip's full path, in the output, in the extra options and in
        // the expected message alike.
        const auto expand = [this](QString s) {
            for (const QString name : {"notes.txt", "fresh.avi", "dangling.avi"})
                s.replace("<" + name + ">", clip(name));
            return s;
        };
        // The link is made fresh for each row and points at gone.avi, which no test creates.
        QFile::remove(clip("dangling.avi"));
        QVERIFY(QFile::link(clip("gone.avi"), clip("dangling.avi")));
        AppCopy app(FailingEncoder);
        QStringList args = {"--join", "--profile", FirstProfile, "--output", expand(output)};
        for (const QString& a : extra) args << expand(a);
        const Run r = app.run(args << clip("one.avi") << clip("two with blanks.avi"));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(expand(message)), qPrintable(r.err));
        QVERIFY(!app.encoderRan());
        QCOMPARE(app.leftovers(), QStringList());
        // The refusal left the link itself untouched.
        QVERIFY(QFileInfo(clip("dangling.avi")).isSymLink());
    }

    // Under "overwrite" a link whose target is gone is a name like any other: the joined file
    // takes its place, and the target is not made.
    void danglingLinkIsReplacedUnderOverwrite() {
        // Remade here too, so this test does not depend on the order in which the tests run.
        QFile::remove(clip("dangling.avi"));
        QVERIFY(QFile::link(clip("gone.avi"), clip("dangling.avi")));
        AppCopy app;
        const Run r =
            app.run({"--join", "--profile", FirstProfile, "--overwrite", "overwrite", "--output",
                     clip("dangling.avi"), clip("one.avi"), clip("two with blanks.avi")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains("Joined 2 videos into " + clip("dangling.avi")), qPrintable(r.err));
        const QFileInfo joined(clip("dangling.avi"));
        // The link itself is replaced by a regular file; following it instead would have created
        // gone.avi.
        QVERIFY(!joined.isSymLink());
        QVERIFY(joined.isFile());
        QVERIFY(!QFile::exists(clip("gone.avi")));
        // Two one-second inputs must give 2 s, within 0.5 s.
        QVERIFY(qAbs(probe(clip("dangling.avi"), "format=duration").toDouble() - 2.0) < 0.5);
        // Removed so the next test that remakes the link starts from an empty name.
        QFile::remove(clip("dangling.avi"));
    }

    void progressLineFitsTheTerminal_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("estimated");
        QTest::addColumn<QString>("expected");
        // The title is a phase with its state in brackets.
        const QString title = QStringLiteral("Prepare (Converting):");
        // With no width limit every label is kept. Without an estimate no time left is shown.
        QTest::newRow("no limit, no estimate yet")
            << 0 << false << title + " a 50%2.avi  current 7%  total 3%  elapsed 00:00:04";
        QTest::newRow("no limit, estimated") << 0 << true
                                             << title +
                                                    " a 50%2.avi  current 7%  total 3%  "
                                                    "elapsed 00:00:04, 00:02:09 left";
        // At 80 columns the labels "current" and "elapsed" are dropped so that the line fits.
        QTest::newRow("80 columns")
            << 80 << true << title + " a 50%2.avi  7%  total 3%  00:00:04, 00:02:09 left";
        // At 40 columns the title is dropped as well, and the file name moves to the end, cut to
        // what is left.
        QTest::newRow("40 columns") << 40 << true << "7%  total 3%  00:00:04, 00:02:09 left a";
    }
    void progressLineFitsTheTerminal() {
        QFETCH(int, width);
        QFETCH(bool, estimated);
        QFETCH(QString, expected);
        // The arguments are the title, the file name, current 7 %, total 3 %, 4 s elapsed
        // (00:00:04), 129 s left (00:02:09) or none, and the width, 0 meaning no limit. The "%2"
        // in the file name must come out as written.
        const QString line = HeadlessJoin::progressLine(
            QStringLiteral("Prepare (Converting):"), "a 50%2.avi", 7, 3, 4,
            estimated ? std::optional<int>(129) : std::nullopt, width);
        QCOMPARE(line, expected);
        // The line must be strictly shorter than the width.
        if (width > 0) QVERIFY(line.size() < width);
    }

    void versionAndNoDisplay() {
        AppCopy app;
        const Run version = app.run({"--version"});
        QCOMPARE(version.exitCode, 0);
        // The program prints its name and version, nothing else.
        QCOMPARE(version.out.trimmed(), QStringLiteral("Orvane Video Joiner 1.5"));
        // No display and no --join: a sentence that points to --join, not Qt's abort.
        const Run window = app.run({clip("one.avi")});
        QCOMPARE(window.exitCode, 1);
        QVERIFY2(window.err.contains("no display") && window.err.contains("--join"),
                 qPrintable(window.err));
    }

    void failedEncoderIsAFailure() {
        AppCopy app(FailingEncoder);
        const Run r = app.run({"--join", "--profile", FirstProfile, "--output", clip("failed.avi"),
                               clip("one.avi"), clip("two with blanks.avi")});
        QCOMPARE(r.exitCode, 1);
        // The failure names the first input, whose conversion the failing encoder refused.
        QVERIFY2(r.err.contains("one.avi") && r.err.contains("cannot decode this input"),
                 qPrintable(r.err));
        // The encoder did run, so this failure comes from the conversion, not from a check before
        // it.
        QVERIFY(app.encoderRan());
        QVERIFY(!r.out.contains("completed successfully"));
        // A failed conversion leaves no output and no temp files.
        QVERIFY(!QFile::exists(clip("failed.avi")));
        QCOMPARE(app.leftovers(), QStringList());
    }

    // Every output cut short, and every run says it succeeded: what a broken encoder could do.
    void truncatedJoinIsAFailure() {
        const QString cut = clip("cut.avi");
        // A 0.3 s clip, made once and kept in the shared clips for later runs.
        if (!QFile::exists(cut)) QVERIFY(TestClips::makeClip(cut, 0.3));
        // The rules hand this short clip back as each output while every run reports success.
        AppCopy app("=copy:" + cut);
        const Run r = app.run({"--join", "--profile", FirstProfile, "--output", clip("short.avi"),
                               clip("one.avi"), clip("two with blanks.avi")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.out.contains("completed successfully"));
        // The message names the output file.
        QVERIFY2(r.err.contains("short.avi"), qPrintable(r.err));
        QCOMPARE(app.leftovers(), QStringList());
        // Removed in case the failed join left it behind.
        QFile::remove(clip("short.avi"));
    }

    // Ctrl+C, a closed terminal (SIGHUP) and a closed output pipe (SIGPIPE) stop the job like
    // Stop: nothing of it is left behind.
    void interruptStopsTheJobAndCleansUp_data() {
        QTest::addColumn<int>("signal");
        // Each row sends this signal to the running program.
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGPIPE") << SIGPIPE;
    }
    void interruptStopsTheJobAndCleansUp() {
        QFETCH(int, signal);
        // The hanging encoder keeps the first conversion running until the process is stopped.
        AppCopy app(HangingEncoder);
        std::unique_ptr<QProcess> p(
            app.start({"--join", "--profile", FirstProfile, "--output", clip("stopped.avi"),
                       clip("one.avi"), clip("two with blanks.avi")}));
        QVERIFY(p->waitForStarted());
        // Stopped while the first conversion runs.
        QTRY_VERIFY_WITH_TIMEOUT(app.encoderRan(), 20000);
        // Temp files exist at this point, so their absence afterwards shows that the cleanup ran.
        QVERIFY(!app.leftovers().isEmpty());
        ::kill(static_cast<pid_t>(p->processId()), signal);
        QVERIFY(p->waitForFinished(10000));
        // The program exits normally after each signal, and the exit code 130 is expected for all
        // four.
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 130);
        QVERIFY(QString::fromUtf8(p->readAllStandardError()).contains("Stopped"));
        QCOMPARE(app.leftovers(), QStringList());
        // The stopped job leaves no output file.
        QVERIFY(!QFile::exists(clip("stopped.avi")));
    }
};

// A test main without a GUI application; the program under test runs in its own processes.
QTEST_GUILESS_MAIN(TestHeadlessJoin)
#include "tst_headless_join.moc"

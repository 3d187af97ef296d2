// What a joined file carries besides its pictures and sound, for jobs with the real encoder:
// a chapter where each listed file starts (and that file's own chapters, moved with it), the
// earliest recording time of the files, their streams' languages, and an MP4/MOV index before
// the media data. Copy and re-encoding profiles, into each file type that holds chapters.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/join_job.h"
#include "profiles/profile_file.h"
#include "support/test_clips.h"

namespace {

// The files of the join, with their lengths: each part's chapter must start where the ones
// before it end, so they differ.
const QStringList kNames{"Beach day", "Ålesund – zwei", "Café 'noon'"};
// Part lengths in seconds, matched by index to kNames; each expected chapter start is a sum of the
// lengths before it, e.g. 1.0 for the second file and 1.0 + 1.6 = 2.6 for the third.
const QList<double> kSeconds{1.0, 1.6, 1.2};
// The middle file's own chapters.
constexpr double kOwnChapter = 0.6;
// One picture at 25 fps (0.04 s); with 1 ms more, it is how far a chapter's start may lie from its
// expected time.
constexpr double kFrame = 1.0 / 25;

// Path of a shipped .bpf profile under the folder named by ORVANE_SOURCE_DIR; if the variable is
// unset, the path starts at "/data/Profiles/".
QString shippedProfile(const QString& name) {
    return QProcessEnvironment::systemEnvironment().value("ORVANE_SOURCE_DIR") + "/data/Profiles/" +
           name + ".bpf";
}

// A shipped profile with another file type and, optionally, more in [Main].
QString userProfile(const QString& folder, const QString& shipped, const QString& type,
                    const QByteArray& extra = {}) {
    // An unreadable shipped profile gives an empty path, which the data row then carries as its
    // profile.
    QFile in(shippedProfile(shipped));
    if (!in.open(QIODevice::ReadOnly)) return {};
    QByteArray text = in.readAll();
    // Only the first "Type=" is changed: everything from it up to its newline is replaced by the
    // new type, a newline and `extra`, so `extra` lands in the same section and the old newline
    // follows it (a blank line when `extra` is empty).
    const qsizetype at = text.indexOf("Type=");
    const qsizetype end = text.indexOf('\n', at);
    text.replace(at, end - at, "Type=" + type.toLatin1() + "\n" + extra);
    // The name comes from the new type and a hash of the content, e.g. "MKV - <hash>.bpf":
    // different edits get separate files, and identical content is written again to the same one.
    const QString path =
        folder + "/" + type.toUpper() + " - " + QString::number(qHash(text)) + ".bpf";
    QFile out(path);
    // A short write also counts as failure and returns an empty path.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) return {};
    return path;
}

// Asks ffprobe for chapters, container and streams as JSON and waits up to 60 s; if there is no
// valid JSON the object is empty, so every later lookup gives an empty value.
QJsonObject probe(const QString& file) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_chapters", "-show_format", "-show_streams", "-of",
                        "json", file});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A chapter as ffprobe reports it: its start in seconds and its title tag.
struct Chapter {
    double start;
    QString title;
};

QList<Chapter> chaptersOf(const QJsonObject& probed) {
    QList<Chapter> list;
    for (const QJsonValue& v : probed["chapters"].toArray()) {
        const QJsonObject c = v.toObject();
        list << Chapter{c["start_time"].toString().toDouble(), c["tags"]["title"].toString()};
    }
    return list;
}

// The tag of the first stream whose codec_type matches, e.g. "audio"; later streams of that type
// are ignored, and no match gives an empty string.
QString streamTag(const QJsonObject& probed, const QString& type, const QString& tag) {
    for (const QJsonValue& v : probed["streams"].toArray())
        if (v["codec_type"].toString() == type) return v["tags"][tag].toString();
    return {};
}

}  // namespace

class TestJoinMetadata : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Path of the built encoder, set in initTestCase and handed to every job.
    QString encoder_;

    // A path inside the temporary folder, which is removed together with the test object.
    QString clip(const QString& name) const { return dir_.filePath(name); }

    // The three files, each with the recording time given (none when empty).
    bool makeClips(const QString& folder, const QStringList& recorded) {
        // For each name, encodes a 160x90, 25 fps test picture with a sine tone, then copies it
        // under its final name with its metadata added; the first failing step returns false.
        if (!QDir().mkpath(folder)) return false;
        for (int i = 0; i < kNames.size(); ++i) {
            // An intermediate encode, deleted once its final copy exists.
            const QString raw = folder + "/raw" + QString::number(i) + ".mp4";
            if (!TestClips::ffmpeg(
                    {"-f", "lavfi", "-i",
                     QString("testsrc2=size=160x90:rate=25:duration=%1").arg(kSeconds[i]), "-f",
                     "lavfi", "-i", QString("sine=sample_rate=48000:duration=%1").arg(kSeconds[i]),
                     "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                     "-shortest", raw}))
                return false;
            QStringList args{"-i", raw};
            // Only the middle file (index 1) gets chapters of its own.
            if (i == 1) {
                // Chapters of its own: one at its start (which gives way to the part's) and one
                // inside.
                const QString meta = folder + "/chapters.txt";
                QFile m(meta);
                if (!m.open(QIODevice::WriteOnly)) return false;
                // Times are in milliseconds: with kOwnChapter 0.6 and a length of 1.6 s this gives
                // "Arrival" from 0 to 600 and "Harbour" from 600 to 1600.
                m.write(QString(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=%1\n"
                                "title=Arrival\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\n"
                                "title=Harbour\n")
                            .arg(kOwnChapter * 1000)
                            .arg(kSeconds[1] * 1000)
                            .toUtf8());
                m.close();
                // "-map 0" takes the streams from the clip alone, and "-map_chapters 1" takes the
                // chapters from the metadata file, the second input.
                args << "-i" << meta << "-map"
                     << "0"
                     << "-map_chapters"
                     << "1";
            }
            args << "-c"
                 << "copy";
            // value() gives an empty string past the list's end, so an empty `recorded` list
            // leaves all three files without creation_time.
            if (!recorded.value(i).isEmpty())
                args << "-metadata"
                     << "creation_time=" + recorded[i];
            // Only the first file's sound is tagged German; the joined file must still report
            // "ger" for its sound.
            if (i == 0)
                args << "-metadata:s:a:0"
                     << "language=ger";
            // The names hold non-ASCII letters, an en dash, an apostrophe and spaces; each is
            // passed as a single argument.
            if (!TestClips::ffmpeg(args << folder + "/" + kNames[i] + ".mp4")) return false;
            QFile::remove(raw);
        }
        return true;
    }

    // Joins the three files of `folder` in kNames order into `output` plus `ext`, placed directly
    // in the temporary folder.
    JoinJobSettings settings(const QString& folder, const QString& profile, const QString& ext,
                             const QString& output) const {
        JoinJobSettings s;
        for (const QString& name : kNames) s.rows << JobRow{folder + "/" + name + ".mp4", 1.0};
        s.tempDir = dir_.filePath("temp");
        s.appDir = dir_.path() + "/";
        s.outputExt = ext;
        s.outputPath = dir_.filePath(output + ext);
        s.profilePath = profile;
        s.choices = presetChoices(ProfileFile(profile));
        s.choices.videoSize = 0;  // the smallest listed size keeps the encoding jobs quick
        s.encoderPath = encoder_;
        s.programName = "Orvane Video Joiner";
        return s;
    }

    // Waits up to five minutes for finished, unless start() already finished the job, in which
    // case the signal would not come again; the result is returned either way.
    JobResult run(const JoinJobSettings& s) {
        JoinJob job(s);
        QSignalSpy finished(&job, &JoinJob::finished);
        job.start();
        if (!job.isFinished()) finished.wait(300000);
        return job.result();
    }

    // Shared data rows: three copy and three re-encoding profiles across MKV, MP4 and MOV;
    // combinations the shipped set lacks are made by userProfile changing the type.
    void profiles() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("ext");
        const QString copy = "MKV - Original video and audio (no re-encoding)";
        const QString encode = "MP4 - H264 and AAC";
        QTest::newRow("Copy, MKV") << shippedProfile(copy) << ".mkv";
        QTest::newRow("Copy, MP4")
            << shippedProfile("MP4 - Original video and audio (no re-encoding)") << ".mp4";
        QTest::newRow("Copy, MOV") << userProfile(dir_.path(), copy, "mov") << ".mov";
        QTest::newRow("H264 and AAC, MKV") << userProfile(dir_.path(), encode, "mkv") << ".mkv";
        QTest::newRow("H264 and AAC, MP4") << shippedProfile(encode) << ".mp4";
        QTest::newRow("QuickTime H264 and AAC, MOV")
            << shippedProfile("MOV - QuickTime H264 and AAC") << ".mov";
    }

private slots:
    // Skips the whole test case if the encoder is not built, then makes one set of clips with
    // recording times and one without.
    void initTestCase() {
        encoder_ = TestClips::builtAppFile("asapi.dll");
        if (!QFileInfo(encoder_).isExecutable()) QSKIP("the encoder asapi.dll is not built");
        QVERIFY(dir_.isValid());
        // The second file's time is the earliest, and the joined file must carry it.
        QVERIFY(makeClips(clip("recorded"), {"2021-06-02T10:00:00Z", "2021-06-01T08:30:00Z",
                                             "2022-01-01T00:00:00Z"}));
        QVERIFY(makeClips(clip("unrecorded"), {}));
    }

    void joinedFileCarries_data() { profiles(); }
    void joinedFileCarries() {
        QFETCH(QString, profile);
        QFETCH(QString, ext);
        // The data tag names the output, e.g. "Copy, MKV.mkv".
        const JoinJobSettings s = settings(clip("recorded"), profile, ext, QTest::currentDataTag());
        const JobResult r = run(s);
        QVERIFY2(r.outcome == JobResult::Outcome::Success, qPrintable(r.message + r.lastOutput));
        QVERIFY2(r.message.isEmpty(), qPrintable(r.message));  // no fallback

        const QJsonObject probed = probe(s.outputPath);
        // A chapter where each file starts, named after it, and the middle file's own one
        // inside it; the one at its very start gives way to the file's.
        const double second = kSeconds[0];
        const double third = kSeconds[0] + kSeconds[1];
        const QList<Chapter> expected{{0, kNames[0]},
                                      {second, kNames[1]},
                                      {second + kOwnChapter, "Harbour"},
                                      {third, kNames[2]}};
        const QList<Chapter> got = chaptersOf(probed);
        // Sizes are compared first so that expected[i] is in range in the loop.
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].title, expected[i].title);
            QVERIFY2(qAbs(got[i].start - expected[i].start) <= kFrame + 0.001,
                     qPrintable(QString("%1 starts at %2, not %3")
                                    .arg(got[i].title)
                                    .arg(got[i].start)
                                    .arg(expected[i].start)));
        }
        // The earliest of the three recording times.
        QCOMPARE(QDateTime::fromString(probed["format"]["tags"]["creation_time"].toString(),
                                       Qt::ISODateWithMs),
                 QDateTime::fromString("2021-06-01T08:30:00Z", Qt::ISODate));
        QCOMPARE(streamTag(probed, "audio", "language"), QString("ger"));
        // MKV has no boxes; for MP4 and MOV the index (moov) must appear at the top level before
        // the media data (mdat).
        if (ext != ".mkv") {
            const QStringList boxes = TestClips::topBoxes(s.outputPath);
            QVERIFY2(boxes.contains("moov") && boxes.contains("mdat") &&
                         boxes.indexOf("moov") < boxes.indexOf("mdat"),
                     qPrintable(boxes.join(' ')));
        }
    }

    // Files that carry no recording time: the joined file has the time of the join.
    void timeOfTheJoin_data() { profiles(); }
    void timeOfTheJoin() {
        QFETCH(QString, profile);
        QFETCH(QString, ext);
        const JoinJobSettings s = settings(clip("unrecorded"), profile, ext,
                                           QString("unrecorded ") + QTest::currentDataTag());
        // A one-second margin on each side of the run bounds the time the job may write.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const JobResult r = run(s);
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        QVERIFY2(r.outcome == JobResult::Outcome::Success, qPrintable(r.message + r.lastOutput));
        const QJsonObject probed = probe(s.outputPath);
        const QDateTime written = QDateTime::fromString(
            probed["format"]["tags"]["creation_time"].toString(), Qt::ISODateWithMs);
        QVERIFY2(written >= before && written <= after, qPrintable(written.toString(Qt::ISODate)));
    }

    // "Chapters=0" in a profile's [Main]: no chapters, the rest as ever.
    void chaptersTurnedOff_data() {
        // Two rows: a copy into MP4 and a re-encode written as MKV.
        QTest::addColumn<QString>("shipped");
        QTest::addColumn<QString>("type");
        QTest::newRow("Copy, MP4") << "MP4 - Original video and audio (no re-encoding)"
                                   << "mp4";
        QTest::newRow("H264 and AAC, MKV") << "MP4 - H264 and AAC"
                                           << "mkv";
    }
    void chaptersTurnedOff() {
        QFETCH(QString, shipped);
        QFETCH(QString, type);
        const QString profile = userProfile(dir_.path(), shipped, type, "Chapters=0\n");
        // Checks that the edited profile really reads with chapters off, so a failure here points
        // at the profile edit rather than at the join.
        QVERIFY(!ProfileFile(profile).Chapters());
        const JoinJobSettings s = settings(clip("recorded"), profile, "." + type,
                                           QString("no chapters ") + QTest::currentDataTag());
        const JobResult r = run(s);
        QVERIFY2(r.outcome == JobResult::Outcome::Success, qPrintable(r.message + r.lastOutput));
        const QJsonObject probed = probe(s.outputPath);
        // A missing "chapters" key also gives an empty array, so both an absent and an empty list
        // pass.
        QVERIFY(probed["chapters"].toArray().isEmpty());
        // With chapters off, the recording time must still be written.
        QVERIFY(!probed["format"]["tags"]["creation_time"].toString().isEmpty());
    }
};

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestJoinMetadata)
#include "tst_join_metadata.moc"

// The join job with the real encoder and every shipped profile.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include "engine/join_job.h"
#include "platform/ini_file.h"
#include "support/test_clips.h"

namespace {

// Reads the source tree root from the environment. When the variable is unset the result is empty,
// the profile folder becomes "/data/Profiles", and the profile test is skipped if no profile is
// found there.
QString sourceDir() { return QProcessEnvironment::systemEnvironment().value("ORVANE_SOURCE_DIR"); }

// What the Output Settings window holds right after loading a profile, with the smallest listed
// picture size so the test stays quick.
OutputChoices loadedChoices(const QString& profile) {
    // Each choice is the section's "Index" key, or -1 when it is missing. A caption is read from
    // "Caption<index>", so Index 2 reads "Caption2".
    const IniFile ini(profile);
    const auto index = [&](const QString& section) {
        return ini.readInteger(section, "Index", -1);
    };
    const auto caption = [&](const QString& section) {
        return ini.readString(section, "Caption" + QString::number(index(section)), "");
    };
    OutputChoices c;
    c.vcodec = index("Video Codec");
    c.aspect = index("Aspect");
    c.acodec = index("Audio Codec");
    c.channels = index("Channels");
    c.encodeTo = index("MP3 Encode");
    c.quality = index("VBR Quality");
    c.bitrate = index("ABR CBR Bitrate");
    c.vbitrateText = caption("Video Bitrate");
    c.abitrateText = caption("Audio Bitrate");
    c.srateText = caption("Sample Rate");
    c.acodecCaption = caption("Audio Codec");
    // Picture size is chosen from the list entry videoSize. The job tests set this to false and
    // give width and height as text instead.
    c.selectSize = true;
    // Each "valueN" reads "width:height". Among "320:240" (76800) and "160:120" (19200), the
    // second is picked. The strict < keeps the first of equal areas. A value without ':' gives
    // area 0 and so counts as smallest.
    int smallest = -1;
    for (int i = 0; i < ini.readInteger("Video Size", "Items", 0); ++i) {
        const QStringList wh =
            ini.readString("Video Size", "value" + QString::number(i), "").split(':');
        const int area = wh.value(0).toInt() * wh.value(1).toInt();
        if (smallest < 0 || area < smallest) {
            smallest = area;
            c.videoSize = i;
        }
    }
    return c;
}

// Turns a profile's codec value into the name ffprobe reports, for example libx264 into h264.
// Values not listed are returned as they are, for example "mpeg4".
QString expectedVideoCodec(const QString& value) {
    static const QMap<QString, QString> names{
        {"libx264", "h264"}, {"flv", "flv1"}, {"msmpeg4", "msmpeg4v3"}};
    return names.value(value, value);
}

// The caption decides first. The result is matched with startsWith, so "pcm" also accepts ffprobe
// names such as "pcm_s16le".
QString expectedAudioCodec(const QString& caption, const QString& value) {
    if (caption == "MP3") return "mp3";
    if (caption == "PCM") return "pcm";
    static const QMap<QString, QString> names{{"libmp3lame", "mp3"}};
    return names.value(value, value);
}

// Returns an empty object if ffprobe is still running after 60 s. The streams array is then empty,
// video stays empty, and the codec comparisons fail.
QJsonObject probe(const QString& path) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries",
                        "format=duration:stream=codec_type,codec_name,width,height,r_frame_rate",
                        "-of", "json", path});
    if (!p.waitForFinished(60000)) return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

}  // namespace

// The clips are made once in initTestCase and shared by every profile's data row; each row writes
// joined.<ext> into the same folder.
class TestJoinEndToEnd : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QList<JobRow> rows_;
    QString encoder_;

    // The extension comes from the profile's Main/Type, "avi" by default. Any earlier joined file
    // of that name is removed, so every row starts with no output there.
    JoinJobSettings settingsFor(const QString& profile, const QList<JobRow>& rows) const {
        const IniFile ini(profile);
        const QString ext = "." + ini.readString("Main", "Type", "avi");
        JoinJobSettings s;
        s.rows = rows;
        s.tempDir = dir_.filePath("temp");
        s.appDir = dir_.path() + "/";
        s.outputPath = dir_.filePath("joined" + ext);
        s.outputExt = ext;
        s.profilePath = profile;
        s.choices = loadedChoices(profile);
        s.encoderPath = encoder_;
        s.programName = "Orvane Video Joiner";
        QFile::remove(s.outputPath);
        return s;
    }

    // Only each row's latest status is kept. isFinished() covers a job that finished inside
    // start(), since wait() only sees a later signal. A failed QVERIFY here returns from this
    // helper only, but the test is still marked failed.
    static void runToEnd(JoinJob& job, QMap<int, QString>& statuses) {
        QObject::connect(&job, &JoinJob::rowStatusChanged,
                         [&](int row, const QString& status) { statuses[row] = status; });
        QSignalSpy finished(&job, &JoinJob::finished);
        job.start();
        QVERIFY(job.isFinished() || finished.wait(120000));
    }

private slots:
    // Skips every test when the encoder is not built. Three 1 s clips at 25 fps, each of a
    // different size, with b.mp4 silent, become rows of 1.0 s.
    void initTestCase() {
        encoder_ = TestClips::builtAppFile("asapi.dll");
        if (!QFileInfo(encoder_).isExecutable()) QSKIP("the encoder asapi.dll is not built");
        QVERIFY(dir_.isValid());
        // Different sizes, one without audio.
        const struct {
            const char* name;
            int w, h;
            bool audio;
        } clips[] = {
            {"a.avi", 160, 120, true}, {"b.mp4", 176, 144, false}, {"c.mpg", 128, 96, true}};
        for (const auto& clip : clips) {
            const QString path = dir_.filePath(clip.name);
            QVERIFY(TestClips::makeClip(path, 1.0, clip.w, clip.h, 25, clip.audio));
            rows_ << JobRow{path, 1.0};
        }
    }

    // One data row per .bpf profile in the source tree's data/Profiles folder.
    void everyShippedProfile_data() {
        QTest::addColumn<QString>("profile");
        const QDir profiles(sourceDir() + "/data/Profiles");
        const QStringList names = profiles.entryList({"*.bpf"}, QDir::Files);
        if (names.isEmpty()) QSKIP("no shipped profiles");
        for (const QString& name : names) {
            QTest::newRow(qPrintable(name)) << profiles.filePath(name);
        }
    }
    void everyShippedProfile() {
        QFETCH(QString, profile);
        const IniFile ini(profile);
        const OutputChoices choices = loadedChoices(profile);
        // A profile whose chosen video codec is "copy" gets different checks below.
        const bool copy =
            ini.readString("Video Codec", "value" + QString::number(choices.vcodec), "") == "copy";
        const JoinJobSettings s = settingsFor(profile, rows_);

        JoinJob job(s);
        QMap<int, QString> statuses;
        runToEnd(job, statuses);
        QVERIFY2(job.result().outcome == JobResult::Outcome::Success,
                 qPrintable(job.result().message));
        // Every row must end "Complete", and the temp folder must be empty after the job.
        for (int i = 0; i < rows_.size(); ++i) QCOMPARE(statuses.value(i), QString("Complete"));
        QVERIFY(QDir(dir_.filePath("temp"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());

        const QJsonObject info = probe(s.outputPath);
        QString video, audio, frameRate;
        int width = 0, height = 0;
        // Only the first video stream and the first audio stream are read.
        for (const QJsonValue& v : info["streams"].toArray()) {
            const QJsonObject stream = v.toObject();
            if (stream["codec_type"] == "video" && video.isEmpty()) {
                video = stream["codec_name"].toString();
                width = stream["width"].toInt();
                height = stream["height"].toInt();
                frameRate = stream["r_frame_rate"].toString();
            } else if (stream["codec_type"] == "audio" && audio.isEmpty()) {
                audio = stream["codec_name"].toString();
            }
        }
        if (copy) {
            // Every clip is as long as the others: the first one's format is the reference
            // (MPEG-4 160x120 and MP3), the others are converted into it.
            QCOMPARE(video, QString("mpeg4"));
            QCOMPARE(audio, QString("mp3"));
            QCOMPARE(width, 160);
            QCOMPARE(height, 120);
        } else {
            // "mpeg4" is assumed when the profile has no value for the chosen codec.
            const QString vcodec =
                ini.readString("Video Codec", "value" + QString::number(choices.vcodec), "mpeg4");
            QCOMPARE(video, expectedVideoCodec(vcodec));
            const QString acodec =
                ini.readString("Audio Codec", "value" + QString::number(choices.acodec), "ac3");
            QVERIFY2(audio.startsWith(expectedAudioCodec(choices.acodecCaption, acodec)),
                     qPrintable(audio));
            // The expected size is the smallest listed one, which loadedChoices picked.
            const QStringList size =
                ini.readString("Video Size", "value" + QString::number(choices.videoSize), "")
                    .split(':');
            QCOMPARE(width, size.value(0).toInt());
            QCOMPARE(height, size.value(1).toInt());
            // Video CDs and DVDs allow only their standard's rate, not the intermediates' 30.
            if (vcodec == "mpeg1video" || vcodec == "mpeg2video")
                QCOMPARE(frameRate,
                         height == 576 || height == 288 ? QString("25/1") : QString("30000/1001"));
        }
        // ffprobe gives the duration as text. Three 1 s clips make 3 s, and up to 0.5 s either way
        // is accepted; a missing duration reads as 0 and fails.
        const double duration = info["format"].toObject()["duration"].toString().toDouble();
        QVERIFY2(qAbs(duration - 3.0) <= 0.5, qPrintable(QString::number(duration)));
    }

    // Stop during the join, with Overwrite: the user's previous file under the output name is
    // exactly as it was, and nothing unfinished is left beside it.
    void stopDuringTheJoinKeepsThePreviousOutput() {
        // Long enough that the join is still writing when Stop comes.
        QList<JobRow> rows;
        // 12 s clips at 320x240 keep the join writing long enough for the stop to land in it.
        for (const char* name : {"long1.avi", "long2.avi"}) {
            const QString path = dir_.filePath(name);
            QVERIFY(TestClips::makeClip(path, 12.0, 320, 240, 25));
            rows << JobRow{path, 12.0};
        }
        JoinJobSettings s =
            settingsFor(sourceDir() + "/data/Profiles/AVI - MPEG-4 and MP3.bpf", rows);
        const QByteArray previous = "the user's previous join\n";
        {
            QFile f(s.outputPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(previous);
        }
        // Overwrite chosen at Start for a file that was there.
        s.outputExistedAtStart = true;
        JoinJob job(s);
        // Conversions report positions too. The flag limits the stop to the first "Pos:" seen
        // after the Join phase has begun.
        bool joining = false;
        QObject::connect(&job, &JoinJob::phaseStarted,
                         [&](JoinJob::Phase phase) { joining = phase == JoinJob::Phase::Join; });
        // The first position the join reports: the encoder runs and writes.
        QObject::connect(&job, &JoinJob::outputChunk, [&](const QString& text) {
            if (joining && text.contains("Pos:")) job.stop();
        });
        QMap<int, QString> statuses;
        runToEnd(job, statuses);
        QCOMPARE(job.result().outcome, JobResult::Outcome::CancelledJoin);
        QFile f(s.outputPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), previous);
        // Matches ".*" with Hidden, which catches the hidden join file or an unfinished encoder
        // file if either were left.
        const QStringList hidden = QDir(dir_.path()).entryList({".*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(hidden, QStringList());
        QFile::remove(s.outputPath);
    }

    // A file that turns up under the output's name during the join (there was none at Start) is
    // never replaced: rename takes the next free name, otherwise the job fails and says where
    // the finished join is kept.
    void outputAppearsDuringTheJoin_data() {
        QTest::addColumn<bool>("rename");
        QTest::newRow("rename") << true;
        QTest::newRow("ask or overwrite") << false;
    }
    void outputAppearsDuringTheJoin() {
        QFETCH(bool, rename);
        JoinJobSettings s =
            settingsFor(sourceDir() + "/data/Profiles/AVI - MPEG-4 and MP3.bpf", rows_);
        // The file is written when the Join phase starts, after Start has recorded that no output
        // existed.
        s.renameExisting = rename;
        s.outputExistedAtStart = false;
        const QByteArray other = "another job's result\n";
        JoinJob job(s);
        QObject::connect(&job, &JoinJob::phaseStarted, [&](JoinJob::Phase phase) {
            if (phase != JoinJob::Phase::Join) return;
            QFile f(s.outputPath);
            if (f.open(QIODevice::WriteOnly)) f.write(other);
        });
        QMap<int, QString> statuses;
        runToEnd(job, statuses);

        QFile f(s.outputPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), other);
        const JobResult& result = job.result();
        // With rename the join lands under the next free name; otherwise it is kept aside and
        // named in keptFile.
        const QString joined = rename ? result.outputPath : result.keptFile;
        if (rename) {
            QVERIFY2(result.outcome == JobResult::Outcome::Success, qPrintable(result.message));
            QCOMPARE(joined, dir_.filePath("joined_1.avi"));
        } else {
            QCOMPARE(result.outcome, JobResult::Outcome::Failed);
            QVERIFY2(result.message.contains("appeared while joining and was not replaced") &&
                         result.message.contains(joined),
                     qPrintable(result.message));
            QVERIFY2(QFileInfo(joined).fileName().startsWith("joined (joined "),
                     qPrintable(joined));
        }
        // The finished join, whole, under a name the user sees.
        const MediaProbeResult probe = ProbeMedia(joined);
        QVERIFY2(qAbs(probe.videoSec - 3.0) <= 0.3, qPrintable(QString::number(probe.videoSec)));
        QCOMPARE(QDir(dir_.path()).entryList({".*"}, QDir::Files | QDir::Hidden), QStringList());
        QFile::remove(joined);
        QFile::remove(s.outputPath);
    }

    // Inputs the real encoder reads less of than their files claim, or more sound than picture.
    void inputLengths_data() {
        QTest::addColumn<QString>("second");  // the second of two inputs; the first is a.avi
        QTest::addColumn<bool>("joins");
        QTest::newRow("sound a second longer than the picture") << "long audio.avi" << true;
        // The first 60 % of a 3-second AVI, without its index: it claims 3 s and holds 1.8 s.
        // Its RIFF header tells at once; with that size mended to the bytes there, only the
        // read of the whole file does.
        QTest::newRow("AVI cut off") << "cut.avi" << false;
        QTest::newRow("AVI cut off, its size mended") << "cut mended.avi" << false;
    }
    void inputLengths() {
        QFETCH(QString, second);
        QFETCH(bool, joins);
        const QString whole = dir_.filePath("whole three.avi");
        // dir_ is shared by the data rows, so the cut files and the long-sound clip are made only
        // on the first row.
        if (!QFileInfo::exists(dir_.filePath("cut.avi"))) {
            QVERIFY(TestClips::makeClip(whole, 3.0, 160, 120));
            QFile in(whole);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QFile cut(dir_.filePath("cut.avi"));
            QVERIFY(cut.open(QIODevice::WriteOnly));
            // The first 60 % of the file's bytes; a 100000-byte file gives a 60000-byte head.
            const QByteArray head = in.read(in.size() * 6 / 10);
            cut.write(head);
            QFile mended(dir_.filePath("cut mended.avi"));
            QVERIFY(mended.open(QIODevice::WriteOnly));
            QByteArray bytes = head;
            // The RIFF size field at byte offset 4 counts the bytes after the first 8. A
            // 60000-byte head gets 59992, so only reading the whole file shows that it is cut off.
            qToLittleEndian<quint32>(quint32(bytes.size() - 8), bytes.data() + 4);
            mended.write(bytes);
            // 1 s of picture and 2 s of sine sound.
            QVERIFY(
                TestClips::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1",
                                   "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "mpeg4", "-c:a",
                                   "libmp3lame", dir_.filePath("long audio.avi")}));
        }
        // a.avi (1 s) first, then the second input with the length ffprobe gives for it, as the
        // task list would.
        QList<JobRow> rows{rows_.first()};
        const QString file = dir_.filePath(second);
        rows << JobRow{file, ProbeMedia(file).durationSec};
        const JoinJobSettings s =
            settingsFor(sourceDir() + "/data/Profiles/AVI - MPEG-4 and MP3.bpf", rows);
        JoinJob job(s);
        QMap<int, QString> statuses;
        runToEnd(job, statuses);
        QVERIFY(QDir(dir_.filePath("temp"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
        // 1 s from a.avi plus 1 s of picture from "long audio.avi" is 2 s. The sound must be
        // trimmed to 2 s as well, not 1 + 2 = 3 s.
        if (joins) {
            QVERIFY2(job.result().outcome == JobResult::Outcome::Success,
                     qPrintable(job.result().message));
            const MediaProbeResult joined = ProbeMedia(s.outputPath);
            QVERIFY2(qAbs(joined.videoSec - 2.0) <= 0.2,
                     qPrintable(QString::number(joined.videoSec)));
            QVERIFY2(qAbs(joined.audioSec - 2.0) <= 0.2,
                     qPrintable(QString::number(joined.audioSec)));
            return;
        }
        QCOMPARE(job.result().outcome, JobResult::Outcome::Failed);
        QCOMPARE(job.result().failedFile, file);
        QCOMPARE(statuses.value(1), QString("Failed"));
        const QString& message = job.result().message;
        // The plain cut file fails at once on its header, and no output is created.
        if (second == "cut.avi") {
            QVERIFY2(message.startsWith("\"cut.avi\" cannot be read as a video: it is cut off"),
                     qPrintable(message));
            QVERIFY(!QFileInfo::exists(s.outputPath));
            return;
        }
        // The mended file fails only after a full read: about 1.8 s of it could be read, against
        // the 3 s its header reports.
        QVERIFY2(
            message.startsWith("Only 00:00:01.") &&
                message.contains(" of \"" + file + "\" could be read, though it reports 00:00:03"),
            qPrintable(message));
        QVERIFY(!QFileInfo::exists(s.outputPath));
    }
};

QTEST_GUILESS_MAIN(TestJoinEndToEnd)
#include "tst_join_e2e.moc"

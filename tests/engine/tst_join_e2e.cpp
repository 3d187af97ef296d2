// The join job with the real encoder and every shipped profile.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/join_job.h"
#include "platform/ini_file.h"
#include "support/test_clips.h"

namespace {

QString sourceDir() { return QProcessEnvironment::systemEnvironment().value("ORVANE_SOURCE_DIR"); }

// What the Output Settings window holds right after loading a profile, with the smallest listed
// picture size so the test stays quick.
OutputChoices loadedChoices(const QString& profile) {
    const IniFile ini(profile);
    const auto index = [&](const QString& section) {
        return ini.ReadInteger(section, "Index", -1);
    };
    const auto caption = [&](const QString& section) {
        return ini.ReadString(section, "Caption" + QString::number(index(section)), "");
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
    c.selectSize = true;
    int smallest = -1;
    for (int i = 0; i < ini.ReadInteger("Video Size", "Items", 0); ++i) {
        const QStringList wh =
            ini.ReadString("Video Size", "value" + QString::number(i), "").split(':');
        const int area = wh.value(0).toInt() * wh.value(1).toInt();
        if (smallest < 0 || area < smallest) {
            smallest = area;
            c.videoSize = i;
        }
    }
    return c;
}

QString expectedVideoCodec(const QString& value) {
    static const QMap<QString, QString> names{
        {"libx264", "h264"}, {"flv", "flv1"}, {"msmpeg4", "msmpeg4v3"}};
    return names.value(value, value);
}

QString expectedAudioCodec(const QString& caption, const QString& value) {
    if (caption == "MP3") return "mp3";
    if (caption == "PCM") return "pcm";
    static const QMap<QString, QString> names{{"libmp3lame", "mp3"}};
    return names.value(value, value);
}

QJsonObject probe(const QString& path) {
    QProcess p;
    p.start("ffprobe",
            {"-v", "error", "-show_entries",
             "format=duration:stream=codec_type,codec_name,width,height", "-of", "json", path});
    if (!p.waitForFinished(60000)) return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

}  // namespace

class TestJoinEndToEnd : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QList<JobRow> rows_;
    QString encoder_;

private slots:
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
        const QString ext = "." + ini.ReadString("Main", "Type", "avi");
        const bool copy =
            ini.ReadString("Video Codec", "value" + QString::number(choices.vcodec), "") == "copy";

        JoinJobSettings s;
        s.rows = rows_;
        s.tempDir = dir_.filePath("temp");
        s.appDir = dir_.path() + "/";
        s.outputPath = dir_.filePath("joined" + ext);
        s.outputExt = ext;
        s.profilePath = profile;
        s.choices = choices;
        s.encoderPath = encoder_;
        s.programName = "Orvane Video Joiner";
        QFile::remove(s.outputPath);

        JoinJob job(s);
        QMap<int, QString> statuses;
        connect(&job, &JoinJob::rowStatusChanged,
                [&](int row, const QString& status) { statuses[row] = status; });
        QSignalSpy finished(&job, &JoinJob::finished);
        job.start();
        QVERIFY(job.isFinished() || finished.wait(120000));
        QVERIFY2(job.result().outcome == JobResult::Outcome::Success,
                 qPrintable(job.result().message));
        for (int i = 0; i < rows_.size(); ++i) QCOMPARE(statuses.value(i), QString("Complete"));
        QVERIFY(QDir(dir_.filePath("temp"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());

        const QJsonObject info = probe(s.outputPath);
        QString video, audio;
        int width = 0, height = 0;
        for (const QJsonValue& v : info["streams"].toArray()) {
            const QJsonObject stream = v.toObject();
            if (stream["codec_type"] == "video" && video.isEmpty()) {
                video = stream["codec_name"].toString();
                width = stream["width"].toInt();
                height = stream["height"].toInt();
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
            const QString vcodec =
                ini.ReadString("Video Codec", "value" + QString::number(choices.vcodec), "mpeg4");
            QCOMPARE(video, expectedVideoCodec(vcodec));
            const QString acodec =
                ini.ReadString("Audio Codec", "value" + QString::number(choices.acodec), "ac3");
            QVERIFY2(audio.startsWith(expectedAudioCodec(choices.acodecCaption, acodec)),
                     qPrintable(audio));
            const QStringList size =
                ini.ReadString("Video Size", "value" + QString::number(choices.videoSize), "")
                    .split(':');
            QCOMPARE(width, size.value(0).toInt());
            QCOMPARE(height, size.value(1).toInt());
        }
        const double duration = info["format"].toObject()["duration"].toString().toDouble();
        QVERIFY2(qAbs(duration - 3.0) <= 0.5, qPrintable(QString::number(duration)));
    }
};

QTEST_GUILESS_MAIN(TestJoinEndToEnd)
#include "tst_join_e2e.moc"

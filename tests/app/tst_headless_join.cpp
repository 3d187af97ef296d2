#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "../support/test_clips.h"

namespace {

const QString FirstProfile = QStringLiteral("AVI - MPEG-4 and MP3");

struct Run {
    int exitCode = -1;
    QString out, err;
};

// A copy of the application folder, so the command's own folder (preferences, temp) is private,
// with the real encoder or a script in its place.
struct AppCopy {
    QTemporaryDir dir;
    explicit AppCopy(const QByteArray& encoderScript = QByteArray()) {
        const QString bin = TestClips::builtAppFile(QString());
        QDir().mkpath(path("Profiles"));
        QFile::copy(bin + "orvane-video-joiner", path("orvane-video-joiner"));
        for (const QString& p : QDir(bin + "Profiles").entryList(QDir::Files))
            QFile::copy(bin + "Profiles/" + p, path("Profiles/" + p));
        if (encoderScript.isNull()) {
            QFile::copy(bin + "asapi.dll", path("asapi.dll"));
        } else {
            QFile f(path("asapi.dll"));
            f.open(QIODevice::WriteOnly);
            f.write(encoderScript);
            f.close();
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        }
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QProcess* start(const QStringList& args) {
        auto* p = new QProcess;
        p->setProgram(path("orvane-video-joiner"));
        p->setArguments(args);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");  // no GUI platform may be needed
        p->setProcessEnvironment(env);
        p->start();
        return p;
    }
    Run run(const QStringList& args) {
        std::unique_ptr<QProcess> p(start(args));
        p->waitForFinished(240000);
        return {p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1,
                QString::fromUtf8(p->readAllStandardOutput()),
                QString::fromUtf8(p->readAllStandardError())};
    }
    // Anything left of a job in the temp folder.
    QStringList leftovers() const {
        return QDir(path("temp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

QString probe(const QString& file, const QString& entries) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", file});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Cuts every output short and says it succeeded: what a broken encoder could do.
const QByteArray TruncatingEncoder =
    "#!/bin/sh\nin=; out=\n"
    "while [ $# -gt 0 ]; do case \"$1\" in -o) out=$2; shift 2;; -*) shift 2;; *) [ -z \"$in\" ] "
    "&& in=$1; shift;; esac; done\n"
    "ffmpeg -nostdin -y -loglevel error -i \"$in\" -t 0.3 -c copy \"$out\"\nexit 0\n";
const QByteArray FailingEncoder = "#!/bin/sh\necho 'Error: cannot decode this input' >&2\nexit 1\n";
const QByteArray HangingEncoder = "#!/bin/sh\nwhile :; do echo 'Pos:   1.0s'; sleep 0.1; done\n";

}  // namespace

class TestHeadlessJoin : public QObject {
    Q_OBJECT
private:
    QTemporaryDir clips;
    QString clip(const QString& name) const { return clips.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(TestClips::makeClip(clip("one.avi"), 1.0, 160, 120, 25));
        QVERIFY(TestClips::makeClip(clip("two with blanks.avi"), 1.0, 176, 144, 25));
        QVERIFY(TestClips::makeClip(clip("three ü.mp4"), 1.0, 160, 120, 30, false));
    }

    void joinsClipsWithAwkwardNames() {
        AppCopy app;
        const QString out = clip("joined.avi");
        const Run r = app.run({"--join", "--profile", FirstProfile, "--output", out,
                               clip("one.avi"), clip("two with blanks.avi"), clip("three ü.mp4")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.out.contains("The joining is completed successfully"));
        QCOMPARE(probe(out, "stream=codec_name").split('\n'), QStringList({"mpeg4", "mp3"}));
        QCOMPARE(probe(out, "stream=width,height").split('\n').mid(0, 2),
                 QStringList({"640", "480"}));
        QVERIFY(qAbs(probe(out, "format=duration").toDouble() - 3.0) < 0.5);
        QCOMPARE(app.leftovers(), QStringList());
        QFile::remove(out);
    }

    void listsProfilesInCatalogueOrder() {
        AppCopy app;
        const Run r = app.run({"--list-profiles"});
        QCOMPARE(r.exitCode, 0);
        QStringList names = r.out.trimmed().split('\n');
        QCOMPARE(names.first(), FirstProfile);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        QCOMPARE(names, sorted);
        QVERIFY(app.run({"--help"}).out.contains("--overwrite"));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option")
            << QStringList{"--join", "--fast"} << "Unknown option --fast";
        QTest::newRow("missing profile")
            << QStringList{"--join", "--profile", "Nope", "--output", "/tmp/x.avi", "a", "b"}
            << "No profile named \"Nope\"";
        QTest::newRow("no inputs")
            << QStringList{"--join", "--profile", FirstProfile, "--output", "/tmp/x.avi"}
            << "Please add at least 2 videos to the task for joining.";
        QTest::newRow("one input") << QStringList{"--join",   "--profile",  FirstProfile,
                                                  "--output", "/tmp/x.avi", "<one.avi>"}
                                   << "Add More Videos";
        QTest::newRow("missing folder")
            << QStringList{"--join",         "--profile", FirstProfile,           "--output",
                           "/no/such/x.avi", "<one.avi>", "<two with blanks.avi>"}
            << "The output path does not exist. Please specify another one.";
        QTest::newRow("output is an input")
            << QStringList{"--join",    "--profile", FirstProfile,           "--output",
                           "<one.avi>", "<one.avi>", "<two with blanks.avi>"}
            << "The output file is one of the input videos.";
        QTest::newRow("existing output under ask") << QStringList{"--join",
                                                                  "--profile",
                                                                  FirstProfile,
                                                                  "--overwrite",
                                                                  "ask",
                                                                  "--output",
                                                                  "<two with blanks.avi>",
                                                                  "<one.avi>",
                                                                  "<three ü.mp4>"}
                                                   << "File Exists";
        QTest::newRow("bad overwrite mode")
            << QStringList{"--join",   "--profile",  FirstProfile, "--overwrite",  "maybe",
                           "--output", "/tmp/x.avi", "<one.avi>",  "<three ü.mp4>"}
            << "--overwrite takes ask, overwrite or rename";
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        for (QString& a : args)
            if (a.startsWith('<')) a = clip(a.mid(1, a.size() - 2));
        AppCopy app;
        const Run r = app.run(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(QFile::exists(clip("one.avi")));
        QCOMPARE(app.leftovers(), QStringList());
    }

    void failedEncoderIsAFailure() {
        AppCopy app(FailingEncoder);
        const Run r = app.run({"--join", "--profile", FirstProfile, "--output", clip("failed.avi"),
                               clip("one.avi"), clip("two with blanks.avi")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("one.avi") && r.err.contains("cannot decode this input"),
                 qPrintable(r.err));
        QVERIFY(!r.out.contains("completed successfully"));
        QVERIFY(!QFile::exists(clip("failed.avi")));
        QCOMPARE(app.leftovers(), QStringList());
    }

    void truncatedJoinIsAFailure() {
        AppCopy app(TruncatingEncoder);
        const Run r = app.run({"--join", "--profile", FirstProfile, "--output", clip("short.avi"),
                               clip("one.avi"), clip("two with blanks.avi")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.out.contains("completed successfully"));
        QVERIFY2(r.err.contains("short.avi"), qPrintable(r.err));
        QCOMPARE(app.leftovers(), QStringList());
        QFile::remove(clip("short.avi"));
    }

    void interruptStopsTheJobAndCleansUp() {
        AppCopy app(HangingEncoder);
        std::unique_ptr<QProcess> p(
            app.start({"--join", "--profile", FirstProfile, "--output", clip("stopped.avi"),
                       clip("one.avi"), clip("two with blanks.avi")}));
        QVERIFY(p->waitForStarted());
        // Wait until the job folder exists, i.e. the first conversion runs.
        QTRY_VERIFY_WITH_TIMEOUT(!app.leftovers().isEmpty(), 20000);
        QTest::qWait(300);
        ::kill(static_cast<pid_t>(p->processId()), SIGINT);
        QVERIFY(p->waitForFinished(10000));
        QCOMPARE(p->exitCode(), 130);
        QVERIFY(
            QString::fromUtf8(p->readAllStandardError()).contains("The Coversion is canceled."));
        QCOMPARE(app.leftovers(), QStringList());
        QVERIFY(!QFile::exists(clip("stopped.avi")));
    }
};

QTEST_GUILESS_MAIN(TestHeadlessJoin)
#include "tst_headless_join.moc"

// The file under the output's name is either what was there before or the complete output:
// stopped, killed, failing and write-error runs leave the previous file as it was and no
// temporary file behind; -noclobber never replaces a file that appeared meanwhile.

#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "transcoder_fixture.h"

using namespace TranscoderFixture;

class TstTranscoderOutput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void signalLeavesThePreviousOutput_data();
    void signalLeavesThePreviousOutput();
    void killedEncoderLeavesThePreviousOutput();
    void writeErrorLeavesThePreviousOutput();
    void failureBeforeWritingLeavesThePreviousOutput();
    void successReplacesThePreviousOutput();

private:
    // Starts a slow run into `out` and waits until it reports progress (the file is being written).
    bool startSlowRun(QProcess& p, const QString& out);
    void writePrevious(const QString& path);
    QStringList hiddenFiles() const;

    QTemporaryDir dir_;
    QString slowClip_;  // long enough to be stopped while it is written
    QString shortClip_;
    QString outDir_;
    const QByteArray previous_ = "the user's previous output\n";
};

void TstTranscoderOutput::initTestCase() {
    QVERIFY(dir_.isValid());
    slowClip_ = dir_.filePath("slow.avi");
    shortClip_ = dir_.filePath("short.avi");
    QVERIFY(TestClips::makeClip(slowClip_, 8.0, 320, 240, 25));
    QVERIFY(TestClips::makeClip(shortClip_, 1.0, 160, 120, 25));
}

void TstTranscoderOutput::init() {
    // A fresh output folder for each case, so leftovers are seen.
    outDir_ = dir_.filePath(QStringLiteral("out-%1").arg(QTest::currentTestFunction()) +
                            QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(outDir_));
}

bool TstTranscoderOutput::startSlowRun(QProcess& p, const QString& out) {
    p.start(program(), {slowClip_, "-o", out, "-ovc", "lavc", "-lavcopts", "vcodec=mpeg4:mbd=2",
                        "-oac", "mp3lame", "-vf", "scale=1280:720"});
    QString text;
    while (!text.contains(QLatin1String("Pos:")) && p.waitForReadyRead(30000))
        text += QString::fromUtf8(p.readAllStandardOutput());
    return text.contains(QLatin1String("Pos:")) && p.state() == QProcess::Running;
}

void TstTranscoderOutput::writePrevious(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(previous_);
}

QStringList TstTranscoderOutput::hiddenFiles() const {
    return QDir(outDir_).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\."));
}

static QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void TstTranscoderOutput::signalLeavesThePreviousOutput_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
    QTest::newRow("SIGTERM (stopped)") << int(SIGTERM);
    QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP);
    QTest::newRow("SIGPIPE (reader gone)") << int(SIGPIPE);
}

void TstTranscoderOutput::signalLeavesThePreviousOutput() {
    QFETCH(int, signal);
    const QString out = outDir_ + "/joined.mkv";
    writePrevious(out);
    QProcess p;
    if (!startSlowRun(p, out)) QSKIP("the run ended before it could be stopped");
    QCOMPARE(hiddenFiles().size(), 1);  // the output is being written beside the name
    ::kill(static_cast<pid_t>(p.processId()), signal);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(
        QString::fromUtf8(p.readAllStandardError()).contains(QLatin1String("Error: interrupted")));
    QCOMPARE(contents(out), previous_);
    QCOMPARE(hiddenFiles(), QStringList());
}

// SIGKILL cannot be handled: a stale temporary file may stay, but the name is untouched.
void TstTranscoderOutput::killedEncoderLeavesThePreviousOutput() {
    const QString out = outDir_ + "/joined.avi";
    writePrevious(out);
    QProcess p;
    if (!startSlowRun(p, out)) QSKIP("the run ended before it could be killed");
    p.kill();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(contents(out), previous_);
    QCOMPARE(QDir(outDir_).entryList(QDir::Files), QStringList{"joined.avi"});
}

// A file-size limit fails the writes as a full disk does.
void TstTranscoderOutput::writeErrorLeavesThePreviousOutput() {
    const QString out = outDir_ + "/joined.avi";
    writePrevious(out);
    QProcess p;
    p.setChildProcessModifier([] {
        const rlimit limit{200000, 200000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(program(),
            {slowClip_, "-o", out, "-ovc", "lavc", "-oac", "mp3lame", "-vf", "scale=640:480"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.startsWith(QLatin1String("Error: ")) && err.contains(QLatin1String("too large")),
             qPrintable(err));
    QCOMPARE(contents(out), previous_);
    QCOMPARE(hiddenFiles(), QStringList());
}

void TstTranscoderOutput::failureBeforeWritingLeavesThePreviousOutput() {
    const QString out = outDir_ + "/joined.avi";
    writePrevious(out);
    // The encoder refuses this size once the output is set up.
    const Run r = runEncoder({shortClip_, "-o", out, "-ovc", "lavc", "-vf", "scale=8192:16"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QLatin1String("Error: cannot open the mpeg4 encoder")),
             qPrintable(r.err));
    QCOMPARE(contents(out), previous_);
    QCOMPARE(hiddenFiles(), QStringList());
}

void TstTranscoderOutput::successReplacesThePreviousOutput() {
    const QString out = outDir_ + "/joined.avi";
    writePrevious(out);
    QVERIFY(QFile::setPermissions(
        out, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    const Run r = runEncoder({shortClip_, "-o", out, "-ovc", "lavc", "-oac", "mp3lame"});
    verifyGoodRun(r, probe(out), inputSeconds(shortClip_));
    QCOMPARE(hiddenFiles(), QStringList());
    // The replaced file's permissions stay; a new file gets the usual ones.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(out).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0640u);

    const QString fresh = outDir_ + "/fresh.avi";
    QProcess p;
    p.setChildProcessModifier([] { ::umask(022); });
    p.start(program(), {shortClip_, "-o", fresh, "-ovc", "lavc", "-oac", "mp3lame"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0644u);
}

QTEST_GUILESS_MAIN(TstTranscoderOutput)
#include "tst_transcoder_output.moc"

// The file under the output's name is either what was there before or the complete output:
// stopped, killed, failing and write-error runs leave the previous file as it was and no
// temporary file behind; -noclobber never replaces a file that appeared meanwhile. Encoding and
// stream-copy joins end their output the same way.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "transcoder_fixture.h"

using namespace TranscoderFixture;

namespace {
// The stream options of an encoding join and of a stream-copy join.
const QStringList kEncode{"-ovc", "lavc", "-oac", "mp3lame"};
const QStringList kCopy{"-ovc", "copy", "-oac", "copy"};
}  // namespace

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
    void noClobberWritesAFreeName();
    void helpDescribesNoClobber();
    void noClobberKeepsTheJoinWhenTheNameIsTaken_data();
    void noClobberKeepsTheJoinWhenTheNameIsTaken();

private:
    // Starts a run that reads its input from a pipe fed by the test: it gets the first part of
    // the stream and waits for more once it has reported progress, so the test acts while the
    // output is half written. feedRest() or endFeed() lets it go on. `options` follow the input
    // and the output.
    bool startFedRun(QProcess& p, const QString& out, const QStringList& options = kEncode);
    void feedRest();
    void endFeed();
    void writePrevious(const QString& path);
    QStringList hiddenFiles() const;

    QTemporaryDir dir_;
    QString slowClip_;   // long enough for a write error
    QByteArray stream_;  // MPEG-TS fed through the pipe
    QString fifo_;
    int feed_ = -1;
    QString shortClip_;
    QString outDir_;
    const QByteArray previous_ = "the user's previous output\n";
};

void TstTranscoderOutput::initTestCase() {
    // A stopped encoder closes the pipe while the rest of the stream is written to it.
    ::signal(SIGPIPE, SIG_IGN);
    QVERIFY(dir_.isValid());
    slowClip_ = dir_.filePath("slow.avi");
    shortClip_ = dir_.filePath("short.avi");
    QVERIFY(TestClips::makeClip(slowClip_, 8.0, 320, 240, 25));
    QVERIFY(TestClips::makeClip(shortClip_, 1.0, 160, 120, 25));
    const QString ts = dir_.filePath("fed.ts");
    QVERIFY(TestClips::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=12",
                               "-f", "lavfi", "-i", "sine=sample_rate=44100:duration=12", "-c:v",
                               "mpeg2video", "-c:a", "mp2", "-f", "mpegts", ts}));
    QFile f(ts);
    QVERIFY(f.open(QIODevice::ReadOnly));
    stream_ = f.readAll();
    fifo_ = dir_.filePath("feed.ts");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo_).constData(), 0600), 0);
}

bool TstTranscoderOutput::startFedRun(QProcess& p, const QString& out, const QStringList& options) {
    p.start(program(), QStringList{fifo_, "-o", out} + options);
    // The writing end opens once the encoder opens the reading end.
    for (int i = 0; i < 3000 && feed_ < 0 && p.state() != QProcess::NotRunning; ++i) {
        feed_ = ::open(QFile::encodeName(fifo_).constData(), O_WRONLY | O_NONBLOCK);
        if (feed_ < 0) p.waitForFinished(10);
    }
    if (feed_ < 0) return false;
    ::fcntl(feed_, F_SETFL, 0);
    // More than the probe reads before it starts: the first 9 of 12 seconds.
    const qsizetype part = stream_.size() * 3 / 4;
    for (qsizetype done = 0; done < part;) {
        const ssize_t n = ::write(feed_, stream_.constData() + done, part - done);
        if (n <= 0) return false;
        done += n;
    }
    if (options.contains(QLatin1String("copy"))) {
        // Copying the fed part may be over before the first status line: the hidden file being
        // written is the sign.
        for (int i = 0; i < 3000 && hiddenFiles().isEmpty() && p.state() == QProcess::Running; ++i)
            p.waitForFinished(10);
        return !hiddenFiles().isEmpty() && p.state() == QProcess::Running;
    }
    QString text;
    while (!text.contains(QLatin1String("Pos:")) && p.waitForReadyRead(30000))
        text += QString::fromUtf8(p.readAllStandardOutput());
    return text.contains(QLatin1String("Pos:")) && p.state() == QProcess::Running;
}

void TstTranscoderOutput::feedRest() {
    const qsizetype part = stream_.size() * 3 / 4;
    for (qsizetype done = part; done < stream_.size();) {
        const ssize_t n = ::write(feed_, stream_.constData() + done, stream_.size() - done);
        if (n <= 0) break;
        done += n;
    }
    endFeed();
}

void TstTranscoderOutput::endFeed() {
    if (feed_ >= 0) ::close(feed_);
    feed_ = -1;
}

void TstTranscoderOutput::init() {
    // A fresh output folder for each case, so leftovers are seen.
    endFeed();
    outDir_ = dir_.filePath(QStringLiteral("out-%1").arg(QTest::currentTestFunction()) +
                            QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(outDir_));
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
    QTest::addColumn<QStringList>("options");
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT) << kEncode;
    QTest::newRow("SIGTERM (stopped)") << int(SIGTERM) << kEncode;
    QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP) << kEncode;
    QTest::newRow("SIGPIPE (reader gone)") << int(SIGPIPE) << kEncode;
    QTest::newRow("SIGTERM, streams copied") << int(SIGTERM) << kCopy;
}

void TstTranscoderOutput::signalLeavesThePreviousOutput() {
    QFETCH(int, signal);
    QFETCH(QStringList, options);
    const QString out = outDir_ + "/joined.mkv";
    writePrevious(out);
    QProcess p;
    QVERIFY(startFedRun(p, out, options));
    QCOMPARE(hiddenFiles().size(), 1);  // the output is being written beside the name
    ::kill(static_cast<pid_t>(p.processId()), signal);
    feedRest();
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
    QVERIFY(startFedRun(p, out));
    p.kill();
    QVERIFY(p.waitForFinished(30000));
    endFeed();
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

void TstTranscoderOutput::noClobberWritesAFreeName() {
    const QString out = outDir_ + "/joined.avi";
    const Run r =
        runEncoder({shortClip_, "-o", out, "-noclobber", "-ovc", "lavc", "-oac", "mp3lame"});
    verifyGoodRun(r, probe(out), inputSeconds(shortClip_));
    QCOMPARE(hiddenFiles(), QStringList());
}

void TstTranscoderOutput::helpDescribesNoClobber() {
    const Run r = runEncoder({"-help"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QRegularExpression("-noclobber +never replace a file at OUTPUT")),
             qPrintable(r.out));
}

void TstTranscoderOutput::noClobberKeepsTheJoinWhenTheNameIsTaken_data() {
    QTest::addColumn<bool>("appearsWhileJoining");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("appears while joining") << true << kEncode;
    QTest::newRow("there from the start") << false << kEncode;
    QTest::newRow("appears while copying") << true << kCopy;
}

// Another job's file at the name stays; the finished join stays under its temporary name, and
// the two lines say where (the join job reads them).
void TstTranscoderOutput::noClobberKeepsTheJoinWhenTheNameIsTaken() {
    QFETCH(bool, appearsWhileJoining);
    QFETCH(QStringList, options);
    const QString out = outDir_ + "/joined.avi";
    const QByteArray other = "another job's result\n";
    const auto writeOther = [&] {
        QFile f(out);
        QVERIFY(f.open(QIODevice::NewOnly));
        f.write(other);
    };
    if (!appearsWhileJoining) writeOther();
    QProcess p;
    QVERIFY(startFedRun(p, out, options + QStringList{"-noclobber"}));
    if (appearsWhileJoining) writeOther();
    feedRest();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 3);

    QCOMPARE(contents(out), other);
    const QStringList hidden = hiddenFiles();
    QCOMPARE(hidden.size(), 1);
    const QString kept = outDir_ + "/" + hidden.first();
    QVERIFY2(hidden.first().startsWith(".joined.avi.partial-"), qPrintable(hidden.first()));
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardOutput()).split(QRegularExpression("[\r\n]"));
    QCOMPARE(lines.filter(QRegularExpression("^Kept: ")), QStringList{"Kept: " + kept});
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             QStringLiteral("Error: \"%1\" appeared while joining; the joined file is kept as "
                            "\"%2\".\n")
                 .arg(out, kept));
    // The kept file is the whole join, in the container the output's name asked for.
    const MediaFacts f = probe(kept);
    QVERIFY(f.format.contains(QLatin1String("avi")));
    QVERIFY2(qAbs(f.video.duration() - 12.0) < 0.15,
             qPrintable(QString::number(f.video.duration())));
}

QTEST_GUILESS_MAIN(TstTranscoderOutput)
#include "tst_transcoder_output.moc"

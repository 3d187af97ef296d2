/*
 * Tests the join job against a fake encoder, and also tests the length checks and output naming
 * helpers on their own. The fake encoder is steered through environment variables: each run is
 * logged as one line, rules pick runs by the end of their output path, and chunk count, step and
 * delay shape the progress it reports. init() gives every test function and data row a fresh root
 * holding app/, temp/, out/ and in/, with three one- to three-second rows copied from clips made
 * once. run() records every signal into a JobRecord and waits for finished. Tests then check
 * statuses, phases, progress, encoder arguments, and what is left in the temp and output folders.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/job_checks.h"
#include "engine/job_folders.h"
#include "engine/join_job.h"
#include "engine/output_placement.h"
#include "platform/process_owner.h"
#include "tasks/time_text.h"
#include "tests/support/test_clips.h"

namespace {

// A file that cannot be opened reads as empty, so comparing it against any non-empty content fails
// instead of erroring.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opened and every byte was written; a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Every name in a folder, hidden ones too, sorted.
QStringList entries(const QString& folder) {
    // System is included so that special files, such as a dangling link left beside the output,
    // are counted too.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Everything one job reported.
struct JobRecord {
    // Appended in the order reported, so a row goes through, for example, Converting, Waiting for
    // joining, Joining, Complete.
    QMap<int, QStringList> statuses;  // every status each row went through
    // Each pair is (current, total) as the job emits it; successfulJob expects both values to stay
    // within 0..100.
    QList<QPair<int, int>> progress;
    QList<JoinJob::Phase> phases;
    QStringList titles;
    QStringList files;
    QString lastChunk;
    // Taken while the job runs, so a test can check afterwards that the folder was removed.
    QString jobFolder;

    // Empty for a row that never reported. failedRun uses this: its "" entries mean the row was
    // never started.
    QString finalStatus(int row) const {
        return statuses.value(row).isEmpty() ? QString() : statuses.value(row).last();
    }
};

}  // namespace

// Runs each JoinJob to its end against the fake encoder in a private folder tree, then checks the
// job's signals, its result and the files left on disk.
class TestJoinJob : public QObject {
    Q_OBJECT
    QTemporaryDir clips_;  // real clips, made once
    // Remade in init(). Dropping the previous QTemporaryDir deletes its tree, so every test and
    // data row starts with empty folders.
    std::unique_ptr<QTemporaryDir> root_;
    QString appDir_, tempDir_, outDir_, log_;
    QList<JobRow> rows_;

    QString path(const QString& relative) const { return root_->filePath(relative); }

    // The profile path points at a file that is not there; every choice the job needs is set
    // directly here instead.
    JoinJobSettings settings() const {
        JoinJobSettings s;
        s.rows = rows_;
        s.tempDir = tempDir_;
        s.appDir = appDir_;
        s.outputPath = outDir_ + "joined.avi";
        s.outputExt = ".avi";
        s.profilePath = path("none.bpf");
        s.choices.acodecCaption = "MP3";
        s.choices.vbitrateText = "1000";
        s.choices.srateText = "44100";
        // The stand-in hands the work to the real encoder: small pictures keep its runs short.
        s.choices.selectSize = false;
        s.choices.widthText = "96";
        s.choices.heightText = "64";
        s.encoderPath = QStringLiteral(FAKE_ENCODER_PATH);
        s.programName = "Orvane Video Joiner";
        return s;
    }

    // Runs a job to its end; `during` is called with the job once it has started.
    JobRecord run(JoinJob& job, const std::function<void(JoinJob&)>& during = {}) {
        JobRecord rec;
        connect(&job, &JoinJob::rowStatusChanged, this,
                [&rec](int row, const QString& status) { rec.statuses[row] << status; });
        connect(&job, &JoinJob::progressChanged, this,
                [&rec](int c, int t) { rec.progress << qMakePair(c, t); });
        connect(&job, &JoinJob::phaseStarted, this, [&rec, &job](JoinJob::Phase p) {
            rec.phases << p;
            if (rec.jobFolder.isEmpty()) rec.jobFolder = job.jobFolder();
        });
        connect(&job, &JoinJob::processTitleChanged, this,
                [&rec](const QString& t) { rec.titles << t; });
        connect(&job, &JoinJob::convertingFileChanged, this,
                [&rec](const QString& f) { rec.files << f; });
        connect(&job, &JoinJob::outputChunk, this,
                [&rec](const QString& text) { rec.lastChunk = text; });
        QSignalSpy finished(&job, &JoinJob::finished);
        job.start();
        if (rec.jobFolder.isEmpty()) rec.jobFolder = job.jobFolder();
        if (during) during(job);
        if (!job.isFinished()) finished.wait(20000);
        return rec;
    }

    // The fake encoder appends one line per run, with its arguments separated by character 0x1f.
    // Paths holding spaces and quotes therefore come back whole. Example: {input, "-o", jobFolder
    // + "0.avi", ...} for the first conversion.
    QList<QStringList> loggedRuns() const {
        QList<QStringList> runs;
        for (const QByteArray& line : readAll(log_).split('\n')) {
            if (!line.isEmpty()) runs << QString::fromUtf8(line).split(QChar(0x1f));
        }
        return runs;
    }

    // Waits until the fake encoder says it hangs, i.e. the run is under way.
    static bool waitForHang(JoinJob& job) {
        if (job.isFinished()) return false;
        QString seen;
        QMetaObject::Connection c =
            connect(&job, &JoinJob::outputChunk, [&seen](const QString& t) { seen += t; });
        const bool ok = QTest::qWaitFor([&] { return seen.contains("HANGING"); }, 10000);
        QObject::disconnect(c);
        return ok;
    }

    QString clip(const QString& name) const { return clips_.filePath(name); }

    // A row as the task list makes it: the file's length as its Length text reads back.
    static JobRow rowOf(const QString& path) { return {path, ProbeMedia(path).durationSec}; }

    // Whether a file is a readable video as long as the three standard rows joined.
    static bool isJoinOfTheRows(const QString& file) {
        return qAbs(JobChecks::keptSeconds(ProbeMedia(file)) - 6.0) < 0.3;
    }

private slots:
    // The clips are 96x64 at 25 fps, encoded as MPEG-4, with MP3 sound only when audio > 0. For
    // example, "no sound.avi" has 2 s of picture and no audio stream, and "long audio.avi" has 1 s
    // of picture with 2.5 s of sound.
    void initTestCase() {
        QVERIFY(clips_.isValid());
        const auto make = [&](const QString& name, double video, double audio) {
            QStringList args{"-f", "lavfi", "-i",
                             QString("testsrc2=size=96x64:rate=25:duration=%1").arg(video)};
            if (audio > 0)
                args << "-f"
                     << "lavfi"
                     << "-i" << QString("sine=duration=%1").arg(audio);
            args << "-c:v"
                 << "mpeg4";
            if (audio > 0)
                args << "-c:a"
                     << "libmp3lame";
            return TestClips::ffmpeg(args << clip(name));
        };
        QVERIFY(make("plain.avi", 1, 1));
        QVERIFY(make("long audio.avi", 1, 2.5));
        QVERIFY(make("three.avi", 3, 3));
        QVERIFY(make("joined two.avi", 2, 2));
        QVERIFY(make("joined two short sound.avi", 2, 0.8));
        QVERIFY(make("no sound.avi", 2, 0));
        // The standard rows: one to three seconds, in three containers.
        QVERIFY(TestClips::makeClip(clip("row a.avi"), 1, 96, 64));
        QVERIFY(TestClips::makeClip(clip("row b.mpg"), 2, 96, 64));
        QVERIFY(TestClips::makeClip(clip("row c.mp4"), 3, 96, 64));
    }

    // Every fake encoder variable is set again here, so rules or chunk counts set by one test
    // never carry into the next. The second row's name holds spaces and quotes, which checks that
    // paths reach the encoder intact.
    void init() {
        root_ = std::make_unique<QTemporaryDir>();
        QVERIFY(root_->isValid());
        appDir_ = path("app/");
        tempDir_ = path("temp/");
        outDir_ = path("out/");
        log_ = path("runs.log");
        for (const QString& d : {appDir_, tempDir_, outDir_, path("in")}) QVERIFY(QDir().mkpath(d));
        rows_ = {
            {path("in/a.avi"), 1}, {path("in/my \"odd\" clip b.mpg"), 2}, {path("in/c.mp4"), 3}};
        const QStringList made{"row a.avi", "row b.mpg", "row c.mp4"};
        for (int i = 0; i < rows_.size(); ++i) QVERIFY(QFile::copy(clip(made[i]), rows_[i].path));
        qputenv("FAKE_ENCODER_LOG", log_.toUtf8());
        qputenv("FAKE_ENCODER_RULES", "");
        qputenv("FAKE_ENCODER_CHUNKS", "30");
        // Positions in step with the one- to three-second rows: the 30 chunks reach 1.5 s.
        qputenv("FAKE_ENCODER_STEP", "0.05");
        qputenv("FAKE_ENCODER_DELAY_MS", "2");
        qputenv("FAKE_ENCODER_COPY_INPUT", "");
    }

    // A file named like an intermediate sits in the temp folder itself. The job writes its
    // intermediates inside its own job-... folder, so this file must survive unchanged.
    void successfulJob() {
        // Files of the same names in the temp folder itself belong to someone else.
        QVERIFY(writeFile(tempDir_ + "0.avi", "not ours"));
        JoinJob job(settings());
        const JobRecord rec = run(job);

        QCOMPARE(job.result().outcome, JobResult::Outcome::Success);
        QCOMPARE(job.state(), JobState::Idle);
        QCOMPARE(job.result().outputPath, outDir_ + "joined.avi");
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rec.statuses.value(i),
                     QStringList({"Converting", "Waiting for joining", "Joining", "Complete"}));
        }
        QCOMPARE(rec.phases,
                 QList<JoinJob::Phase>({JoinJob::Phase::Conversion, JoinJob::Phase::Join}));
        QCOMPARE(rec.titles,
                 QStringList({"Prepare (Converting):", "Final Step: Joining all files..."}));
        // The first report is an empty name, sent before any conversion. The later reports are
        // bare file names in row order.
        QCOMPARE(rec.files, QStringList({"", "a.avi", "my \"odd\" clip b.mpg", "c.mp4"}));

        // The intermediates lived in a folder of the job's own inside the temp folder.
        QVERIFY(rec.jobFolder.startsWith(tempDir_ + "job-"));
        QVERIFY(!QFileInfo::exists(rec.jobFolder));
        QCOMPARE(readAll(tempDir_ + "0.avi"), QByteArray("not ours"));
        QCOMPARE(QDir(tempDir_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"0.avi"}));

        // Every path reached the encoder whole, in list order.
        const QList<QStringList> runs = loggedRuns();
        // Three conversions and one join.
        QCOMPARE(runs.size(), 4);
        for (int i = 0; i < 3; ++i) {
            // rec.jobFolder ends with a separator, because the intermediate's name is appended to
            // it directly, giving for example ".../job-XXXX/0.avi".
            QCOMPARE(runs[i].mid(0, 3), QStringList({rows_[i].path, "-o",
                                                     rec.jobFolder + QString::number(i) + ".avi"}));
        }
        // The join takes the intermediates in row order; the path of its hidden target follows
        // "-o", at index 4.
        QCOMPARE(runs[3].mid(0, 4), QStringList({rec.jobFolder + "0.avi", rec.jobFolder + "1.avi",
                                                 rec.jobFolder + "2.avi", "-o"}));
        // Nothing proves an encoded join: the encoder writes it through to the disk itself.
        QVERIFY(!runs[3].contains("-nosync"));
        // The join wrote a hidden file of its own beside the output, then put it in place.
        const QFileInfo joining(runs[3].value(4));
        QCOMPARE(joining.absolutePath() + "/", outDir_);
        QVERIFY2(joining.fileName().startsWith(".joining-") &&
                     joining.fileName().endsWith(".joined.avi"),
                 qPrintable(joining.fileName()));
        QVERIFY(isJoinOfTheRows(outDir_ + "joined.avi"));
        QCOMPARE(entries(outDir_), QStringList{"joined.avi"});

        // The total bar covers 0..50 while converting and 50..100 while joining; it ends full.
        bool convertingSeen = false;
        bool joiningSeen = false;
        // Both ranges have to be seen strictly inside, for example a total of 30 while converting
        // and 70 while joining; only the end reaches (100, 100).
        for (const auto& [current, total] : rec.progress) {
            QVERIFY(current >= 0 && current <= 100 && total >= 0 && total <= 100);
            convertingSeen |= total > 0 && total < 50;
            joiningSeen |= total > 50 && total < 100;
        }
        QVERIFY(convertingSeen);
        QVERIFY(joiningSeen);
        QCOMPARE(rec.progress.last(), qMakePair(100, 100));
        QVERIFY(rec.lastChunk.contains("End of file"));
    }

    // Runs too short to get past the skipped chunks still move the total as each one ends.
    void shortRunsMoveTheTotal() {
        // Five chunks of 0.05 s reach only 0.25 s, short of every row, so the total moves only as
        // each run ends.
        qputenv("FAKE_ENCODER_CHUNKS", "5");
        JoinJob job(settings());
        const JobRecord rec = run(job);
        QCOMPARE(job.result().outcome, JobResult::Outcome::Success);
        QList<int> totals;
        for (const auto& [current, total] : rec.progress) {
            if (totals.isEmpty() || totals.last() != total) totals << total;
        }
        // Rows of 1, 2 and 3 seconds: a sixth, a half and all of the conversion half.
        QCOMPARE(totals, QList<int>({0, 8, 25, 50, 100}));
    }

    // A folder left by a job whose process died goes with the next job in that temp folder; the
    // folder of a job still running stays.
    void abandonedJobFolderRemovedByNextJob() {
        // The process has exited by the time its id is used, so an owner record naming it
        // describes a gone owner.
        QProcess ended;
        ended.start("true", QStringList());
        QVERIFY(ended.waitForStarted());
        const qint64 deadPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        const QByteArray self = QByteArray::fromStdString(ProcessOwner::current());
        const QByteArray boot = self.split('.').last();
        for (const QString d : {"job-dead", "job-live"}) QVERIFY(QDir().mkpath(tempDir_ + d));
        QVERIFY(writeFile(tempDir_ + "job-dead/0.avi", "left behind"));
        // Same boot as this process, but a pid that has ended; the trailing newline must not stop
        // the record from being read.
        QVERIFY(writeFile(tempDir_ + "job-dead/owner",
                          QByteArray::number(deadPid) + ".42." + boot + "\n"));
        QVERIFY(writeFile(tempDir_ + "job-live/0.avi", "in use"));
        QVERIFY(writeFile(tempDir_ + "job-live/owner", self + "\n"));

        // The first conversion hangs, which keeps the job running while the owner file is read.
        // The dead folder must already be gone by then, because the job cleans up before it
        // converts anything.
        qputenv("FAKE_ENCODER_RULES", "/0.avi=hang");
        JoinJob job(settings());
        QByteArray ownerWhileRunning;
        const JobRecord rec = run(job, [&](JoinJob& j) {
            QVERIFY(waitForHang(j));
            ownerWhileRunning = readAll(j.jobFolder() + "owner");
            j.stop();
        });
        QCOMPARE(ownerWhileRunning, self + "\n");
        QVERIFY(!QFileInfo::exists(tempDir_ + "job-dead"));
        QCOMPARE(readAll(tempDir_ + "job-live/0.avi"), QByteArray("in use"));
        QVERIFY(!QFileInfo::exists(rec.jobFolder));
        QCOMPARE(QDir(tempDir_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"job-live"});
    }

    // Row 1's conversion hangs. Row 0 has been converted and keeps "Waiting for joining", row 1
    // becomes "Stop", and row 2 never reports. The state stays StopRequested after finished, the
    // encoder ran exactly twice, and the earlier output is untouched.
    void stopDuringConversionOfSecondRow() {
        qputenv("FAKE_ENCODER_RULES", "/1.avi=hang");
        QVERIFY(writeFile(outDir_ + "joined.avi", "earlier output"));
        JoinJob job(settings());
        bool stopped = false;
        const JobRecord rec = run(job, [&](JoinJob& j) {
            QVERIFY(waitForHang(j));
            QCOMPARE(j.state(), JobState::Running);
            QSignalSpy finished(&j, &JoinJob::finished);
            j.stop();
            QCOMPARE(j.state(), JobState::StopRequested);
            // The stand-in hangs until it is stopped: finishing at all is the proof.
            QVERIFY(finished.wait(20000));
            stopped = true;
        });
        QVERIFY(stopped);
        QCOMPARE(job.result().outcome, JobResult::Outcome::CancelledConversion);
        QCOMPARE(job.state(), JobState::StopRequested);
        QCOMPARE(rec.finalStatus(0), QString("Waiting for joining"));
        QCOMPARE(rec.finalStatus(1), QString("Stop"));
        QVERIFY(!rec.statuses.contains(2));
        QCOMPARE(loggedRuns().size(), 2);  // no join
        QVERIFY(!QFileInfo::exists(rec.jobFolder));
        QVERIFY(QFileInfo(tempDir_).isDir());
        QCOMPARE(readAll(outDir_ + "joined.avi"), QByteArray("earlier output"));
    }

    // Only the join hangs. Stopping it marks every row "Stop" and leaves the job Idle. The hidden
    // file the encoder was writing goes, and the previous joined.avi remains the only entry in
    // out/.
    void stopDuringJoin() {
        qputenv("FAKE_ENCODER_RULES", "joined.avi=hang");
        QVERIFY(writeFile(outDir_ + "joined.avi", "earlier output"));
        JoinJobSettings s = settings();
        s.outputExistedAtStart = true;
        JoinJob job(s);
        const JobRecord rec = run(job, [&](JoinJob& j) {
            QVERIFY(waitForHang(j));
            j.stop();
        });
        QCOMPARE(job.result().outcome, JobResult::Outcome::CancelledJoin);
        QCOMPARE(job.state(), JobState::Idle);
        for (int i = 0; i < 3; ++i) QCOMPARE(rec.finalStatus(i), QString("Stop"));
        QVERIFY(!QFileInfo::exists(rec.jobFolder));
        // What the encoder wrote goes; the user's file is as it was.
        QCOMPARE(readAll(outDir_ + "joined.avi"), QByteArray("earlier output"));
        QCOMPARE(entries(outDir_), QStringList{"joined.avi"});
    }

    // A job that goes away mid-join (the window closed) takes its unfinished file with it.
    void destroyedDuringJoin() {
        qputenv("FAKE_ENCODER_RULES", "joined.avi=hang");
        QVERIFY(writeFile(outDir_ + "joined.avi", "earlier output"));
        JoinJobSettings s = settings();
        s.outputExistedAtStart = true;
        auto job = std::make_unique<JoinJob>(s);
        job->start();
        const QString jobFolder = job->jobFolder();
        QVERIFY(waitForHang(*job));
        QCOMPARE(entries(outDir_).size(), 2);  // the output and the hidden join
        job.reset();
        QCOMPARE(entries(outDir_), QStringList{"joined.avi"});
        QCOMPARE(readAll(outDir_ + "joined.avi"), QByteArray("earlier output"));
        QVERIFY(!QFileInfo::exists(jobFolder));
    }

    // stop() before start() and after the job has finished leaves the state Idle, and does not
    // keep the job from running.
    void stopActsOnlyWhileRunning() {
        JoinJob job(settings());
        job.stop();
        QCOMPARE(job.state(), JobState::Idle);
        run(job);
        QCOMPARE(job.result().outcome, JobResult::Outcome::Success);
        job.stop();
        QCOMPARE(job.state(), JobState::Idle);
    }

    // Each rule reads "<path ending>=<action>"; for example "/1.avi=exit3" makes the second
    // conversion exit with code 3. In that row, row 0 ends "Waiting for joining", row 1 "Failed",
    // row 2 never reports, and the encoder ran twice. When the join fails, every row ends
    // "Failed", the failed file is the output, and the encoder ran four times.
    void failedRun_data() {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<QStringList>("finalStatuses");
        QTest::addColumn<int>("failedRow");  // -1: the join
        QTest::addColumn<QString>("lastWords");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("said");  // in the message; empty: nothing more in particular
        const QString w = "Waiting for joining";
        const QString abnormal = "failed: the encoder ended abnormally (killed or crashed)";
        QTest::newRow("conversion exits with 3")
            << QByteArray("/1.avi=exit3") << QStringList({w, "Failed", ""}) << 1
            << "cannot encode this" << 2 << "";
        QTest::newRow("conversion crashes")
            << QByteArray("/0.avi=crash") << QStringList({"Failed", "", ""}) << 0
            << "giving up with a signal" << 1 << abnormal;
        QTest::newRow("conversion killed")
            << QByteArray("/1.avi=killed") << QStringList({w, "Failed", ""}) << 1 << "" << 2
            << abnormal;
        QTest::newRow("conversion writes nothing")
            << QByteArray("/2.avi=nooutput") << QStringList({w, w, "Failed"}) << 2 << "End of file"
            << 3 << "";
        QTest::newRow("join exits with 3")
            << QByteArray("joined.avi=exit3") << QStringList({"Failed", "Failed", "Failed"}) << -1
            << "cannot encode this" << 4 << "";
        QTest::newRow("join writes nothing")
            << QByteArray("joined.avi=nooutput") << QStringList({"Failed", "Failed", "Failed"})
            << -1 << "End of file" << 4 << "";
    }
    // The message names the failed file, contains the expected phrase and the encoder's last
    // output. Progress never ends at (100, 100), the job folder is removed, and nothing is left in
    // out/, hidden or not.
    void failedRun() {
        QFETCH(QByteArray, rules);
        QFETCH(QStringList, finalStatuses);
        QFETCH(int, failedRow);
        QFETCH(QString, lastWords);
        QFETCH(int, runs);
        QFETCH(QString, said);
        qputenv("FAKE_ENCODER_RULES", rules);
        JoinJob job(settings());
        const JobRecord rec = run(job);

        const JobResult& result = job.result();
        QCOMPARE(result.outcome, JobResult::Outcome::Failed);
        QCOMPARE(job.state(), JobState::Idle);
        for (int i = 0; i < 3; ++i) QCOMPARE(rec.finalStatus(i), finalStatuses[i]);
        const QString file = failedRow < 0 ? outDir_ + "joined.avi" : rows_[failedRow].path;
        QCOMPARE(result.failedFile, file);
        QVERIFY2(result.message.contains(file), qPrintable(result.message));
        QVERIFY2(result.message.contains(said), qPrintable(result.message));
        QVERIFY2(result.lastOutput.contains(lastWords), qPrintable(result.lastOutput));
        QVERIFY(result.message.contains(result.lastOutput));
        QVERIFY(rec.progress.isEmpty() || rec.progress.last() != qMakePair(100, 100));
        QCOMPARE(loggedRuns().size(), runs);
        QVERIFY(!QFileInfo::exists(rec.jobFolder));
        QVERIFY(QFileInfo(tempDir_).isDir());
        QCOMPARE(entries(outDir_), QStringList());  // no partial join, hidden or not
    }

    void existingOutput_data() {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("written");
        QTest::newRow("overwrite") << false << QStringList({"joined.avi"}) << "joined.avi";
        QTest::newRow("rename to _1") << true << QStringList({"joined.avi"}) << "joined_1.avi";
        QTest::newRow("rename to first free")
            << true << QStringList({"joined.avi", "joined_1.avi", "joined_2.avi"})
            << "joined_3.avi";
        QTest::newRow("rename, nothing there") << true << QStringList() << "joined.avi";
    }
    // Every file already there holds its own name as content, so any overwrite or rename of it
    // shows up in the final comparison.
    void existingOutput() {
        QFETCH(bool, rename);
        QFETCH(QStringList, existing);
        QFETCH(QString, written);
        for (const QString& name : existing) QVERIFY(writeFile(outDir_ + name, name.toUtf8()));
        JoinJobSettings s = settings();
        s.renameExisting = rename;
        JoinJob job(s);
        run(job);
        QCOMPARE(job.result().outcome, JobResult::Outcome::Success);
        QCOMPARE(job.result().outputPath, outDir_ + written);
        QVERIFY(isJoinOfTheRows(outDir_ + written));
        for (const QString& name : existing) {
            if (name != written) QCOMPARE(readAll(outDir_ + name), name.toUtf8());
        }
    }

    // What a job keeps of an input, and when a joined file holds less than that.
    void keptSeconds_data() {
        // Rows show the rule: a video stream's own length when it has one (10 s of a 12.5 s file),
        // and otherwise the whole file's duration (7 s or 9 s).
        QTest::addColumn<bool>("hasVideo");
        QTest::addColumn<double>("videoSec");
        QTest::addColumn<double>("durationSec");
        QTest::addColumn<double>("kept");
        QTest::newRow("video: its stream") << true << 10.0 << 12.5 << 10.0;
        QTest::newRow("no video: the whole file") << false << -1.0 << 7.0 << 7.0;
        QTest::newRow("video without a length") << true << -1.0 << 9.0 << 9.0;
    }
    void keptSeconds() {
        QFETCH(bool, hasVideo);
        QFETCH(double, videoSec);
        QFETCH(double, durationSec);
        QFETCH(double, kept);
        MediaProbeResult probe;
        probe.hasVideo = hasVideo;
        probe.videoSec = videoSec;
        probe.durationSec = durationSec;
        QCOMPARE(JobChecks::keptSeconds(probe), kept);
    }

    // A stream length of -1 marks the stream as missing, and hasVideo or hasAudio is derived from
    // that sign. Expected is the sum of the rows' lengths.
    void joinedShortfall_data() {
        QTest::addColumn<double>("videoSec");  // -1: no such stream
        QTest::addColumn<double>("audioSec");
        QTest::addColumn<double>("durationSec");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("problem");  // empty: whole
        QTest::newRow("whole") << 60.0 << 60.0 << 60.0 << 60.0 << "";
        QTest::newRow("a second short is rounding") << 59.0 << 59.5 << 59.5 << 60.0 << "";
        QTest::newRow("sound longer than picture") << 60.0 << 62.0 << 62.0 << 60.0 << "";
        QTest::newRow("no sound at all") << 60.0 << -1.0 << 60.0 << 60.0 << "";
        QTest::newRow("picture short")
            << 50.0 << 60.0 << 60.0 << 60.0
            << "The picture of the joined file \"out.avi\" lasts only 00:00:50, but the videos "
               "add up to 00:01:00.";
        QTest::newRow("sound short, container whole")
            << 60.0 << 30.0 << 60.0 << 60.0
            << "The sound of the joined file \"out.avi\" lasts only 00:00:30, but the videos add "
               "up to 00:01:00.";
        QTest::newRow("no stream lengths: the file's")
            << -1.0 << -1.0 << 40.0 << 60.0
            << "The joined file \"out.avi\" lasts only 00:00:40, but the videos add up to "
               "00:01:00.";
        // 3530 s is 70 s (about 1.9 %) short of an hour and passes; 3520 s is 80 s (about 2.2 %)
        // short and fails. Likewise 59 of 60 s passes. Sound longer than the picture is never
        // flagged.
        QTest::newRow("an hour, within 2 %") << 3530.0 << 3600.0 << 3600.0 << 3600.0 << "";
        QTest::newRow("an hour, beyond 2 %")
            << 3520.0 << 3600.0 << 3600.0 << 3600.0
            << "The picture of the joined file \"out.avi\" lasts only 00:58:40, but the videos "
               "add up to 01:00:00.";
    }
    void joinedShortfall() {
        QFETCH(double, videoSec);
        QFETCH(double, audioSec);
        QFETCH(double, durationSec);
        QFETCH(double, expected);
        QFETCH(QString, problem);
        MediaProbeResult joined;
        joined.hasVideo = videoSec >= 0;
        joined.videoSec = videoSec;
        joined.hasAudio = audioSec >= 0;
        joined.audioSec = audioSec;
        joined.durationSec = durationSec;
        // The result tests true when the joined file is whole; otherwise its failure text must
        // equal the expected message word for word.
        const Result<void> whole = JobChecks::joinedShortfall(joined, expected, "out.avi");
        QCOMPARE(whole ? QString() : whole.failure().text, problem);
    }

    // Whole jobs on real clips: each conversion copies its input, the join writes a prepared file.
    void lengthsChecked_data() {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("rules");    // "@" stands for the clips' folder
        QTest::addColumn<QString>("problem");  // empty: success
        QTest::addColumn<int>("failedRow");    // -1: the join
        QTest::addColumn<int>("runs");
        QTest::newRow("sound longer than picture is trimmed, not a failure")
            << QStringList{"long audio.avi", "plain.avi"} << "joined.avi=copy:@joined two.avi"
            << "" << -1 << 3;
        QTest::newRow("an input without sound")
            << QStringList{"plain.avi", "plain.avi"} << "joined.avi=copy:@no sound.avi"
            << "" << -1 << 3;
        QTest::newRow("joined sound stops early") << QStringList{"long audio.avi", "plain.avi"}
                                                  << "joined.avi=copy:@joined two short sound.avi"
                                                  << "The sound of the joined file" << -1 << 3;
        QTest::newRow("joined picture holds one input")
            << QStringList{"plain.avi", "long audio.avi"} << "joined.avi=copy:@plain.avi"
            << "The picture of the joined file" << -1 << 3;
        // The conversion of the 3-second input gives one second: told at once, nothing joined.
        QTest::newRow("an input cut off")
            << QStringList{"plain.avi", "three.avi", "plain.avi"} << "/1.avi=copy:@plain.avi"
            << "Only 00:00:01 of \"" << 1 << 2;
        QTest::newRow("an intermediate that cannot be read")
            << QStringList{"plain.avi", "three.avi"} << "/0.avi=copy:@../none.avi"
            << "The conversion of \"" << 0 << 1;
        // Every input is read before the first conversion: nothing is converted in vain.
        QTest::newRow("an input that is no video")
            << QStringList{"plain.avi", "notes.avi"} << ""
            << "\"notes.avi\" cannot be read as a video: its format is not recognised." << 1 << 0;
        // A file cut off shows it in its header or index: told before anything is converted.
        QTest::newRow("a Matroska file cut off")
            << QStringList{"plain.avi", "cut.mkv"} << ""
            << "\"cut.mkv\" cannot be read as a video: it is cut off (it holds " << 1 << 0;
        QTest::newRow("an MP4 file cut off with its index in front")
            << QStringList{"plain.avi", "cut.mp4"} << ""
            << "\"cut.mp4\" cannot be read as a video: it is cut off (it holds " << 1 << 0;
        QTest::newRow("an AVI file cut off")
            << QStringList{"plain.avi", "cut.avi"} << ""
            << "\"cut.avi\" cannot be read as a video: it is cut off (it holds " << 1 << 0;
    }
    void lengthsChecked() {
        QFETCH(QStringList, inputs);
        QFETCH(QString, rules);
        QFETCH(QString, problem);
        QFETCH(int, failedRow);
        QFETCH(int, runs);
        // Written for every row; only the row that lists notes.avi uses it.
        QVERIFY(writeFile(path("in/notes.avi"), "not a video"));
        // A cut file is made only for the row that names it. It is the first 60 % of a 3 s H.264
        // file, and for MP4 "+faststart" puts the index in front, so the truncated file still
        // claims the full length.
        for (const QString ext : {"mkv", "mp4", "avi"}) {
            const QString cut = path("in/cut." + ext);
            if (!inputs.contains("cut." + ext) || QFileInfo::exists(cut)) continue;
            const QString whole = path("in/whole." + ext);
            QStringList args{"-f",   "lavfi",  "-i", "testsrc2=size=160x120:rate=25:duration=3",
                             "-c:v", "libx264"};
            if (ext == "mp4")
                args << "-movflags"
                     << "+faststart";  // the index in front
            QVERIFY(TestClips::ffmpeg(args << whole));
            QFile source(whole);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QVERIFY(writeFile(cut, source.read(source.size() * 6 / 10)));
        }
        rows_.clear();
        for (const QString& name : inputs) {
            const QString file = path("in/" + name);
            if (!QFileInfo::exists(file)) QVERIFY(QFile::copy(clip(name), file));
            // The text file cannot be probed, so it is given a length of 1 s directly.
            rows_ << (name == "notes.avi" ? JobRow{file, 1.0} : rowOf(file));
        }
        qputenv("FAKE_ENCODER_COPY_INPUT", "1");
        // replace() changes rules itself, so "joined.avi=copy:@joined two.avi" becomes a full path
        // under the clips folder. That full path is then read back after "=copy:" below.
        qputenv("FAKE_ENCODER_RULES", rules.replace("@", clips_.path() + "/").toUtf8());
        // Overwrite chosen for a file that is there: only a joined file that passed may replace it.
        const QByteArray previous = "the previous join\n";
        QVERIFY(writeFile(outDir_ + "joined.avi", previous));
        JoinJobSettings s = settings();
        s.outputExistedAtStart = true;
        JoinJob job(s);
        const JobRecord rec = run(job);

        QCOMPARE(loggedRuns().size(), runs);
        QVERIFY(!QFileInfo::exists(rec.jobFolder));
        // Either the checked join replaced the previous file, or the previous file stayed; no
        // other file is left in out/ in any row.
        QCOMPARE(entries(outDir_), QStringList{"joined.avi"});
        if (problem.isEmpty()) {
            QVERIFY2(job.result().outcome == JobResult::Outcome::Success,
                     qPrintable(job.result().message));
            // The join's rule names the file it writes.
            QCOMPARE(readAll(outDir_ + "joined.avi"), readAll(rules.section("=copy:", 1)));
            return;
        }
        QCOMPARE(readAll(outDir_ + "joined.avi"), previous);
        QCOMPARE(job.result().outcome, JobResult::Outcome::Failed);
        QVERIFY2(job.result().message.startsWith(problem), qPrintable(job.result().message));
        const QString file = failedRow < 0 ? outDir_ + "joined.avi" : rows_[failedRow].path;
        QCOMPARE(job.result().failedFile, file);
        // A join failure marks row 0 "Failed"; an input failure marks that row, and the rows after
        // it never report.
        QCOMPARE(rec.finalStatus(failedRow < 0 ? 0 : failedRow), QString("Failed"));
        if (failedRow >= 0) {
            QVERIFY2(job.result().message.contains(QFileInfo(file).fileName()),
                     qPrintable(job.result().message));
            QVERIFY(!rec.statuses.contains(failedRow + 1));
        }
    }

    // Start decided whether the output name may be replaced; the checked joined file keeps to
    // that decision even when a file turns up under the name meanwhile.
    void outputDecidedAtStart_data() {
        QTest::addColumn<bool>("rename");
        // -1 leaves outputExistedAtStart at its default value in JoinJobSettings.
        QTest::addColumn<int>("existedAtStart");  // -1: not recorded
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("appears");  // a name that turns up during the join
        QTest::addColumn<QString>("written");  // empty: the job fails and keeps the joined file
        QTest::newRow("overwrite an output that was there")
            << false << 1 << QStringList{"joined.avi"} << ""
            << "joined.avi";
        QTest::newRow("new output") << false << 0 << QStringList() << ""
                                    << "joined.avi";
        QTest::newRow("new output, one appears: kept aside")
            << false << 0 << QStringList() << "joined.avi"
            << "";
        QTest::newRow("rename, one appears: next free name")
            << true << 0 << QStringList() << "joined.avi"
            << "joined_1.avi";
        QTest::newRow("rename, taken names skipped")
            << true << 1 << QStringList{"joined.avi", "joined_1.avi"} << "joined_2.avi"
            << "joined_3.avi";
        QTest::newRow("not recorded: replaced as before")
            << false << -1 << QStringList{"joined.avi"} << ""
            << "joined.avi";
    }
    void outputDecidedAtStart() {
        QFETCH(bool, rename);
        QFETCH(int, existedAtStart);
        QFETCH(QStringList, existing);
        QFETCH(QString, appears);
        QFETCH(QString, written);
        // A permission set on each existing file that is unlikely to be the default, so the check
        // below can show it was kept when the file was replaced.
        const QFileDevice::Permissions rwr = QFile::ReadOwner | QFile::WriteOwner |
                                             QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup;
        for (const QString& name : existing) {
            QVERIFY(writeFile(outDir_ + name, name.toUtf8()));
            QVERIFY(QFile::setPermissions(outDir_ + name, rwr));
        }
        // The rule "joined.avi=appear:<path>" makes the join create that file during its run, with
        // the content checked further down.
        if (!appears.isEmpty())
            qputenv("FAKE_ENCODER_RULES", ("joined.avi=appear:" + outDir_ + appears).toUtf8());
        JoinJobSettings s = settings();
        s.renameExisting = rename;
        if (existedAtStart >= 0) s.outputExistedAtStart = existedAtStart == 1;
        JoinJob job(s);
        const JobRecord rec = run(job);

        // The join is never told "-noclobber": keeping a file that appears is the job's own
        // decision.
        QVERIFY(!loggedRuns().last().contains("-noclobber"));
        for (const QString& name : existing) {
            if (name != written) QCOMPARE(readAll(outDir_ + name), name.toUtf8());
        }
        if (!appears.isEmpty() && appears != written) {
            QCOMPARE(readAll(outDir_ + appears), QByteArray("appeared meanwhile\n"));
        }
        const JobResult& result = job.result();
        QStringList files = existing;
        if (!appears.isEmpty()) files << appears;
        if (!written.isEmpty()) {
            QVERIFY2(result.outcome == JobResult::Outcome::Success, qPrintable(result.message));
            QCOMPARE(result.outputPath, outDir_ + written);
            QVERIFY(isJoinOfTheRows(outDir_ + written));
            QVERIFY(result.keptFile.isEmpty());
            // A replaced file's permissions stay with its name.
            if (existing.contains(written)) QCOMPARE(QFile::permissions(outDir_ + written), rwr);
            files << written;
        } else {
            QCOMPARE(result.outcome, JobResult::Outcome::Failed);
            // Kept where the user sees it, beside the name it could not take.
            const QFileInfo kept(result.keptFile);
            QCOMPARE(kept.absolutePath() + "/", outDir_);
            QVERIFY2(
                kept.fileName().startsWith("joined (joined ") && kept.fileName().endsWith(").avi"),
                qPrintable(kept.fileName()));
            QVERIFY(isJoinOfTheRows(result.keptFile));
            // The whole message is fixed: the name that appeared, then where the finished join was
            // kept.
            QCOMPARE(result.message, "\"" + outDir_ + appears +
                                         "\" appeared while joining and was not replaced. The "
                                         "joined file is kept as \"" +
                                         result.keptFile + "\".");
            for (int i = 0; i < 3; ++i) QCOMPARE(rec.finalStatus(i), QString("Failed"));
            files << kept.fileName();
        }
        // Nothing is left over beside the output, hidden or not.
        files.removeDuplicates();
        files.sort();
        QCOMPARE(entries(outDir_), files);
    }

    // The hidden name the join writes: the output's name last, within a file name's length.
    void joiningName_data() {
        // Worked example: "/out/all.avi" with ".avi" and the tag "Ab12Cd" gives
        // "/out/.joining-Ab12Cd.all.avi". For the 250-byte name, the prefix ".joining-Ab12Cd." (16
        // bytes) would make 266 bytes, so only the extension follows the prefix.
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/out/all.avi"
                               << ".avi"
                               << "/out/.joining-Ab12Cd.all.avi";
        QTest::newRow("numbered under rename: its extension")
            << "/out/clip.mpg"
            << ".avi"
            << "/out/.joining-Ab12Cd.clip.mpg.avi";
        QTest::newRow("no extension") << "/out/all"
                                      << ""
                                      << "/out/.joining-Ab12Cd.all";
        QTest::newRow("a name of 250 bytes: the extension alone")
            << "/out/" + QString(246, 'x') + ".mkv"
            << ".mkv"
            << "/out/.joining-Ab12Cd.mkv";
    }
    void joiningName() {
        QFETCH(QString, output);
        QFETCH(QString, ext);
        QFETCH(QString, name);
        QCOMPARE(OutputPlacement::joiningName(output, ext, "Ab12Cd"), name);
    }

    // all.avi, all_1.avi and all_2.avi are taken, so the move lands on all_3.avi. A second call
    // fails with a non-empty text, because kept.tmp has already been moved away.
    void moveToFreeName() {
        for (const QString name : {"all.avi", "all_1.avi", "all_2.avi"})
            QVERIFY(writeFile(outDir_ + name, name.toUtf8()));
        QVERIFY(writeFile(outDir_ + "kept.tmp", "joined"));
        QCOMPARE(OutputPlacement::moveToFreeName(outDir_ + "kept.tmp", outDir_ + "all.avi", ".avi")
                     .value(),
                 outDir_ + "all_3.avi");
        QCOMPARE(readAll(outDir_ + "all_3.avi"), QByteArray("joined"));
        QVERIFY(!QFileInfo::exists(outDir_ + "kept.tmp"));
        for (const QString name : {"all.avi", "all_1.avi", "all_2.avi"})
            QCOMPARE(readAll(outDir_ + name), name.toUtf8());
        // A file that is gone cannot be moved: said, not looped over.
        const Result<QString> gone =
            OutputPlacement::moveToFreeName(outDir_ + "kept.tmp", outDir_ + "all.avi", ".avi");
        QVERIFY(!gone);
        QVERIFY(!gone.failure().text.isEmpty());
    }

    // "ALL.AVI" matches the extension ".avi" regardless of case, and the number goes before the
    // given extension, giving "ALL_1.avi". With "clip.mpg.avi" only ".avi" counts as the
    // extension. With an empty extension, the file's own ".mkv" is kept.
    void firstFreeName() {
        QVERIFY(writeFile(outDir_ + "ALL.AVI", "x"));
        QCOMPARE(OutputPlacement::firstFreeName(outDir_ + "ALL.AVI", ".avi"),
                 outDir_ + "ALL_1.avi");
        QCOMPARE(OutputPlacement::firstFreeName(outDir_ + "clip.mpg.avi", ".avi"),
                 outDir_ + "clip.mpg_1.avi");
        QCOMPARE(OutputPlacement::firstFreeName(outDir_ + "clip.mkv", ""), outDir_ + "clip_1.mkv");
    }

    // One row names a file that does not exist; the other names a text file, which is there but
    // cannot run.
    void encoderCannotStart_data() {
        QTest::addColumn<QString>("encoder");
        QTest::newRow("missing") << "app/asapi.dll";
        QTest::newRow("not a program") << "app/readme.txt";
    }
    // Only row 0 reaches "Converting" before it fails, and the result carries the fixed re-install
    // message. The job folder is removed, and the temp folder stays.
    void encoderCannotStart() {
        QFETCH(QString, encoder);
        QVERIFY(writeFile(appDir_ + "readme.txt", "text"));
        JoinJobSettings s = settings();
        s.encoderPath = path(encoder);
        JoinJob job(s);
        const JobRecord rec = run(job);
        QCOMPARE(job.result().outcome, JobResult::Outcome::CouldNotStart);
        QCOMPARE(job.result().message, QString("Error. Please re-install Orvane Video Joiner"));
        QCOMPARE(job.state(), JobState::Idle);
        QCOMPARE(rec.statuses.value(0), QStringList({"Converting", "Failed"}));
        QVERIFY(!rec.statuses.contains(1));
        QVERIFY(!QFileInfo::exists(rec.jobFolder));
        QVERIFY(QFileInfo(tempDir_).isDir());
    }

    // Where the job folder goes: the temp folder made one level deep if missing, else the
    // application's temp folder.
    void tempFolderChoice_data() {
        QTest::addColumn<QString>("tempDir");
        QTest::addColumn<QString>("used");
        QTest::newRow("as set") << "temp/"
                                << "temp/";
        QTest::newRow("no trailing slash") << "temp"
                                           << "temp/";
        QTest::newRow("missing, made") << "fresh"
                                       << "fresh/";
        QTest::newRow("empty: application folder") << ""
                                                   << "app/temp/";
        QTest::newRow("two levels missing") << "a/b/"
                                            << "app/temp/";
        QTest::newRow("a file") << "runs.log"
                                << "app/temp/";
    }
    void tempFolderChoice() {
        QFETCH(QString, tempDir);
        QFETCH(QString, used);
        // The log is created before the job runs, which makes sure runs.log exists as a file for
        // the "a file" row.
        QVERIFY(writeFile(log_, ""));
        JoinJobSettings s = settings();
        s.tempDir = tempDir.isEmpty() ? QString() : path(tempDir);
        JoinJob job(s);
        const JobRecord rec = run(job);
        QCOMPARE(job.result().outcome, JobResult::Outcome::Success);
        QVERIFY2(rec.jobFolder.startsWith(path(used) + "job-"), qPrintable(rec.jobFolder));
        QVERIFY(QFileInfo(path(used)).isDir());
        QVERIFY(!QFileInfo::exists(rec.jobFolder));
        QVERIFY(!QFileInfo::exists(path("a")));
    }

    // A plain file sits where both the chosen temp folder and the app folder would go, so neither
    // can be made. The job ends NoTempFolder with the fallback's path in its message, reports no
    // row and never starts the encoder.
    void noTempFolderAtAll() {
        QVERIFY(writeFile(path("blocker"), "a file where folders should be"));
        JoinJobSettings s = settings();
        s.tempDir = path("blocker/temp/");
        s.appDir = path("blocker/app/");
        JoinJob job(s);
        const JobRecord rec = run(job);
        QCOMPARE(job.result().outcome, JobResult::Outcome::NoTempFolder);
        QCOMPARE(job.result().message, JoinJob::noTempFolderMessage(path("blocker/app/temp/")));
        QCOMPARE(job.state(), JobState::Idle);
        QVERIFY(rec.statuses.isEmpty());
        QVERIFY(loggedRuns().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestJoinJob)
#include "tst_join_job.moc"

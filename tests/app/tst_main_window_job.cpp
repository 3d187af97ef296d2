/*
 * Runs the main window through whole Start jobs, from the checks Start makes to the end of the job
 * and what the window shows afterwards. For each test, create() builds an application folder in a
 * fresh temporary directory with a profile, an encoder and out/ and temp/ folders, builds the
 * windows over RecordingSeams, adds the clips made once in initTestCase and waits until every row
 * has been read. A test then presses Start and waits until startInProgress() is false. Results are
 * read from the messages, dialogs, shell opens, notifications and power-off requests the seams
 * record, from the row statuses, from the encoder runs logged in runs.log and from the files in
 * out/. The FAKE_ENCODER_* variables steer the encoder: init() resets them before each test, and a
 * test may change them before create(). Tests that need the built encoder and the shipped Copy
 * profiles skip when that encoder is not executable.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <functional>

#include "app/about_form.h"
#include "app/application_windows.h"
#include "app/main_window.h"
#include "app/settings_form.h"
#include "engine/encoder_output_parser.h"
#include "platform/app_folder.h"
#include "platform/ini_file.h"
#include "profiles/output_settings.h"
#include "support/recording_seams.h"
#include "support/test_clips.h"
#include "tasks/media_probe.h"
#include "tasks/task_list.h"
#include "tasks/time_text.h"

namespace {

// A file that cannot be opened reads as an empty array rather than failing, so callers see no
// content instead of an error.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes an avi profile in which every list section holds Items, then CaptionN and a lower-cased
// valueN for each entry, then Index 0, which chooses the first entry. For example, "Audio Codec"
// gets Items=2, Caption0=MP3, value0=mp3, Caption1=MP2 and value1=mp2.
void writeProfile(const QString& path) {
    IniFile ini(path);
    ini.writeString("Main", "Type", "avi");
    // Captures the IniFile by reference, so the lambda is only usable while writeProfile is still
    // running.
    const auto list = [&ini](const QString& section, const QStringList& captions) {
        ini.writeInteger(section, "Items", static_cast<int>(captions.size()));
        for (int i = 0; i < captions.size(); ++i) {
            ini.writeString(section, "Caption" + QString::number(i), captions[i]);
            ini.writeString(section, "value" + QString::number(i), captions[i].toLower());
        }
        ini.writeInteger(section, "Index", 0);
    };
    list("Audio Codec", {"MP3", "MP2"});
    list("Video Size", {"160:120"});
    list("Video Bitrate", {"800"});
    list("Audio Bitrate", {"128"});
    list("Sample Rate", {"44100"});
}

// Calls `step` every few milliseconds while a Start runs, until it returns true.
class Poller {
public:
    // The timer only fires while the event loop runs, which during a test is inside start()'s QTRY
    // wait. So step_ samples the window while a job is under way, and stops the timer once it
    // returns true. The lambda captures this, so the Poller must stay where it was built;
    // declaring it as a local of the test does that, and it stops when the test returns.
    explicit Poller(std::function<bool()> step) : step_(std::move(step)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (step_()) timer_.stop();
        });
        // A 3 ms interval lets several samples land within one phase of a short job.
        timer_.start(3);
    }

private:
    std::function<bool()> step_;
    QTimer timer_;
};

// Counts the events of one type a widget receives.
class EventCounter : public QObject {
public:
    // The count is a reference to the caller's int, which must outlive the counter. When the
    // counter is destroyed, Qt removes it as the widget's filter.
    EventCounter(QObject* watched, QEvent::Type type, int& count) : type_(type), count_(count) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count_;
        // Returning false lets each event go on to the widget, so painting is counted without
        // being changed.
        return false;
    }

private:
    QEvent::Type type_;
    int& count_;
};

}  // namespace

// Each test slot gets a fresh application folder, seams and windows from create(). These are torn
// down in cleanup(). The clips in clips_ are made once and shared by all tests.
class TestMainWindowJob : public QObject {
    Q_OBJECT
    QTemporaryDir clips_;
    // Holds a.avi, b.mp4 and c.avi, in that order, each 1 s at 160x120 and 25 fps. b.mp4 is made
    // with makeClip's last flag false and the other two with it true. create() adds rows from this
    // list, so it can add at most three.
    QStringList clipPaths_;
    // What the stand-in encoder writes: a real video as long as the three inputs together, so
    // the job's check of the joined file passes.
    QString whole_;
    // Compares the files byte for byte. A missing output reads as empty, and whole.avi is not
    // empty, so a missing output never counts as joined.
    bool isJoined(const QString& path) const { return readAll(path) == readAll(whole_); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RecordingSeams> seams_;
    std::unique_ptr<ApplicationWindows> windows_;
    // Not owned: it points into windows_ and is set back to null in cleanup() once the windows are
    // gone.
    TMainForm* form_ = nullptr;

    QString appDir() const { return dir_->path() + "/"; }
    QString outDir() const { return appDir() + "out/"; }
    // Each non-empty line is one encoder run, its fields split on the 0x1f separator. The size of
    // the list is therefore the number of runs: a three-row job logs 4 lines, three conversions
    // and the join. A missing log reads as empty and gives no runs.
    QList<QStringList> loggedRuns() const {
        QList<QStringList> runs;
        for (const QByteArray& line : readAll(appDir() + "runs.log").split('\n')) {
            if (!line.isEmpty()) runs << QString::fromUtf8(line).split(QChar(0x1f));
        }
        return runs;
    }
    // Reads the whole record of the row through ReadTaskRow and keeps only its status text.
    QString status(int row) const {
        ltvItemData rec;
        form_->taskList->ReadTaskRow(row, -2, rec);
        return rec.Status;
    }
    QStringList messageTexts() const {
        QStringList texts;
        for (const RecordedMessage& m : seams_->messages.shown) texts << m.caption + "|" + m.text;
        return texts;
    }
    // Checks the state the window is expected to return to after any Start, whether refused,
    // declined, stopped, failed or completed. Start is enabled and Stop disabled, the list accepts
    // input, the centre panel is back and the progress panel hidden, the elapsed-time timer has
    // stopped and no job is active.
    bool idle() const {
        return form_->tbtnStart->isEnabled() && !form_->tbtnStop->isEnabled() &&
               form_->ltvTask->isEnabled() && !form_->panBottomCenter->isHidden() &&
               form_->panBottomLeft->isHidden() && !form_->timerTime->isActive() &&
               !form_->jobActive;
    }
    // Builds a string in the same caption|text form that messageTexts() produces, so a whole
    // completed job can be compared as a one-entry list.
    static QString completed(const QString& written) {
        return "Complete|The joining is completed successfully.\nSaved as: " + written;
    }
    // Start returns at once; the window goes on until that Start has come to its end (refused,
    // declined or its job over).
    void waitForStart() const { QTRY_VERIFY_WITH_TIMEOUT(!form_->startInProgress(), 300000); }
    // Calls the handler instead of clicking the button, so it also works in tests where the button
    // might be disabled.
    void start() const {
        form_->tbtnStartClick();
        waitForStart();
    }
    // Includes hidden entries so that no job-* folder escapes the check. A temp folder that does
    // not exist also lists as empty, so successfulJob checks separately that temp/ exists.
    QStringList jobFolders() const {
        return QDir(appDir() + "temp").entryList({"job-*"}, QDir::AllEntries | QDir::Hidden);
    }

    // `realEncoder`: the built encoder and the shipped Copy profiles instead of the stand-in.
    void create(int rows = 3, bool realEncoder = false) {
        // The application folder is set and filled before the windows are built: the form finds
        // its encoder there, as the check of encoderPath below shows.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        setApplicationFolderForTests(dir_->path());
        QVERIFY(QDir().mkpath(appDir() + "Profiles"));
        QVERIFY(QDir().mkpath(outDir()));
        writeProfile(appDir() + "Profiles/Test.bpf");
        // QFile::copy does not overwrite, so the copy relies on dir_ being new for every test.
        QVERIFY(QFile::copy(
            realEncoder ? TestClips::builtAppFile("asapi.dll") : QStringLiteral(FAKE_ENCODER_PATH),
            appDir() + "asapi.dll"));
        if (realEncoder) {
            const QString shipped = TestClips::builtAppFile("Profiles/");
            // The shipped Copy profiles are only copied for the built encoder. Tests that use them
            // choose them by caption in cmbProfile.
            for (const QString kind : {"MKV", "MP4"}) {
                const QString name = kind + " - Original video and audio (no re-encoding).bpf";
                QVERIFY(QFile::copy(shipped + name, appDir() + "Profiles/" + name));
            }
        }
        seams_ = std::make_unique<RecordingSeams>();
        windows_ = createApplicationWindows({});
        form_ = windows_->MainForm.get();
        form_->show();
        QCOMPARE(form_->encoderPath, appDir() + "asapi.dll");
        TSettingForm* settings = windows_->SettingForm.get();
        // The temp folder is placed under the application folder, where jobFolders() looks. Open
        // folder, Exit and Turn off are off, and the "ask" radio is chosen, so a plain job ends
        // with only the completion message, and an existing output file brings up a question.
        settings->edtTempDir->setText(appDir() + "temp/");
        settings->chkOpenDir->setChecked(false);
        settings->chkExit->setChecked(false);
        settings->chkTurnoff->setChecked(false);
        settings->setRadio(settings->rdbAsk, true);
        // Rows are added straight into the task list rather than through the Add button. The list
        // buttons are then updated by hand, and the loop waits for every probe, so each row has
        // its length before a test presses Start.
        for (int i = 0; i < rows; ++i) form_->taskList->AddTaskFile(clipPaths_[i]);
        QCOMPARE(form_->taskList->count(), rows);
        form_->enableListButtonsWhenRowsExist();
        QTRY_VERIFY(!form_->taskList->isProbing());
        form_->edtOutputFile->setText(outDir() + "joined.avi");
        // Set after the probes have finished, so only the runs started by the job reach runs.log.
        qputenv("FAKE_ENCODER_LOG", (appDir() + "runs.log").toUtf8());
    }

private slots:
    // Makes the three 1 s inputs and whole.avi once. whole.avi lasts 3 s, as long as the three
    // inputs together.
    void initTestCase() {
        QVERIFY(clips_.isValid());
        for (const QString name : {"a.avi", "b.mp4", "c.avi"}) {
            clipPaths_ << clips_.filePath(name);
            QVERIFY(TestClips::makeClip(clipPaths_.last(), 1.0, 160, 120, 25, name[0] != 'b'));
        }
        whole_ = clips_.filePath("whole.avi");
        QVERIFY(TestClips::makeClip(whole_, 3.0, 160, 120, 25, true));
    }

    // Reset before every test, because a variable set by one test would otherwise steer the
    // encoder in the next. qputenv with an empty value leaves FAKE_ENCODER_RULES set but empty.
    void init() {
        qputenv("FAKE_ENCODER_RULES", "");
        qputenv("FAKE_ENCODER_CHUNKS", "30");
        qputenv("FAKE_ENCODER_DELAY_MS", "1");
        qputenv("FAKE_ENCODER_VIDEO", whole_.toUtf8());
    }

    // Tears down in a set order: windows first, then seams, then the application folder, then the
    // directory that held it.
    void cleanup() {
        windows_.reset();
        form_ = nullptr;
        seams_.reset();
        setApplicationFolderForTests(QString());
        dir_.reset();
    }

    // Each check stops Start with its one message; nothing runs and the window stays idle.
    void startChecks_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("output");  // "@out/", "@clip0" stand for folders and inputs
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("boxAfter");
        const QString noPath = "The output path does not exist. Please specify another one.";
        const QString isInput =
            "The output file is one of the input videos. Please specify another one.";
        // With one row, the row count is checked before the output path: the output's folder
        // exists here, yet the only message asks for more videos.
        QTest::newRow("one row") << 1 << "@out/all.avi"
                                 << "Add More Videos"
                                 << "Please add at least 2 videos to the task for joining."
                                 << "@out/all.avi";
        // A bare file name has no folder, so it gets the same "path does not exist" message as a
        // folder that is really missing.
        QTest::newRow("no folder") << 3 << "movie.avi"
                                   << "Output path does not exist" << noPath << "movie.avi";
        QTest::newRow("missing folder")
            << 3 << "@out/none/all"
            << "Output path does not exist" << noPath << "@out/none/all";
        QTest::newRow("no file name") << 3 << "@out/"
                                      << "Icorrect Filename"
                                      << "Please specify the output file."
                                      << "@out/";
        QTest::newRow("an input") << 3 << "@clip0"
                                  << "Icorrect Filename" << isInput << "@clip0";
        // The typed name has no extension. Start adds .avi, which turns it into c.avi, one of the
        // inputs, and the box is left showing that full name.
        QTest::newRow("an input once .avi is added") << 3 << "@clip2-noext"
                                                     << "Icorrect Filename" << isInput << "@clip2";
    }
    void startChecks() {
        QFETCH(int, rows);
        QFETCH(QString, output);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QString, boxAfter);
        create(rows);
        // "@clip2-noext" must be replaced before "@clip2", because "@clip2" is its prefix.
        // Replacing the shorter token first would leave "-noext" stuck to a full path. Example:
        // ".../c.avi".chopped(4) gives ".../c".
        const auto expand = [this](QString s) {
            s.replace("@clip2-noext", clipPaths_[2].chopped(4));
            s.replace("@clip0", clipPaths_[0]).replace("@clip2", clipPaths_[2]);
            return s.replace("@out/", outDir());
        };
        form_->edtOutputFile->setText(expand(output));
        start();
        // Exactly one message, an Information box owned by the main window, and no encoder run at
        // all.
        QCOMPARE(messageTexts(), QStringList({caption + "|" + text}));
        QCOMPARE(seams_->messages.shown[0].icon, QMessageBox::Information);
        QCOMPARE(seams_->messages.shown[0].owner.data(), form_);
        QCOMPARE(form_->edtOutputFile->text(), expand(boxAfter));
        QVERIFY(loggedRuns().isEmpty());
        QVERIFY(idle());
    }

    // Rows still being read have no length: Start waits for them, and the rows say why.
    void startWaitsForTheRowsToBeRead() {
        // Starts with no rows so that the adds below happen without create() waiting for the
        // probes.
        create(0);
        // The probes answer through the event loop: none has answered before it runs.
        for (const QString& clip : clipPaths_) form_->taskList->AddTaskFile(clip);
        form_->enableListButtonsWhenRowsExist();
        QVERIFY(form_->taskList->isProbing());
        QVERIFY(!form_->tbtnStart->isEnabled());
        QVERIFY(form_->tbtnClear->isEnabled());
        // Before any probe answers, every row shows the reading status, Start is disabled, and
        // Clear is still offered.
        for (int i = 0; i < 3; ++i) QCOMPARE(status(i), TaskList::readingStatus());
        // Pressing Start while rows are still being read shows nothing and runs nothing.
        // waitForStart() still returns, so that Start has come to its end.
        start();
        QVERIFY(seams_->messages.shown.isEmpty());
        QVERIFY(loggedRuns().isEmpty());

        QTRY_VERIFY(form_->tbtnStart->isEnabled());
        for (int i = 0; i < 3; ++i) {
            ltvItemData rec;
            form_->taskList->ReadTaskRow(i, -2, rec);
            // The 1 s clip's length as read (its longest stream), shown to the tenth.
            QVERIFY2(qAbs(rec.LengthSec - 1.0) < 0.1, qPrintable(QString::number(rec.LengthSec)));
            QCOMPARE(rec.Length, QString("00:00:01"));
            QCOMPARE(rec.Status, QString("OK"));
        }
        start();
        QVERIFY(isJoined(outDir() + "joined.avi"));
        QVERIFY(idle());
    }

    // A plan worked out for rows or a profile that changed meanwhile never reaches the rows.
    void copyPlanFollowsChangesMadeWhileItIsWorkedOut_data() {
        QTest::addColumn<bool>("changeProfile");
        QTest::newRow("profile changed") << true;
        QTest::newRow("rows moved") << false;
    }
    // Uses the built encoder and a 128x96 MPEG-1 clip as a third row, which the MKV Copy profile
    // has to convert while it copies the other two. The plan for MKV is started and then
    // overtaken, either by a switch back to Test or by moving the MPG row to the top. A plan
    // applied by row index after the move would write "Copy" onto row 0, which is now the MPG. The
    // recorded statuses show that this never happens.
    void copyPlanFollowsChangesMadeWhileItIsWorkedOut() {
        QFETCH(bool, changeProfile);
        if (!QFileInfo(TestClips::builtAppFile("asapi.dll")).isExecutable())
            QSKIP("the encoder asapi.dll is not built");
        const QString mpg = clips_.filePath("quiet.mpg");
        // The MPG file is kept in clips_, so it is made once and reused by later tests and data
        // rows.
        if (!QFileInfo::exists(mpg)) QVERIFY(TestClips::makeClip(mpg, 1.0, 128, 96, 25, false));
        create(2, true);
        form_->taskList->AddTaskFile(mpg);
        QTRY_VERIFY(!form_->taskList->isProbing());
        form_->cmbProfile->setCurrentText("Test");
        form_->cmbProfileChange();
        // The first plan, under Test, is allowed to settle, so the recording below only sees what
        // follows the switch to MKV.
        QTRY_VERIFY(!form_->copyPlanRunning && !form_->copyPlanQueued);
        QCOMPARE(status(2), QString("OK"));
        // Every status the MPG row ever shows.
        QStringList mpgStatuses;
        // Every model change records the current status of the row whose path is the MPG, wherever
        // that row has moved.
        connect(form_->ltvTask->model(), &QAbstractItemModel::dataChanged, this, [&] {
            for (int i = 0; i < form_->taskList->count(); ++i)
                if (form_->taskList->row(i).path == mpg) mpgStatuses << status(i);
        });
        form_->cmbProfile->setCurrentText("MKV - Original video and audio (no re-encoding)");
        form_->cmbProfileChange();
        // The plan is still running when the change below is made, so its result is computed for
        // the old profile or the old order.
        QVERIFY(form_->copyPlanRunning);
        if (changeProfile) {
            form_->cmbProfile->setCurrentText("Test");
            form_->cmbProfileChange();
        } else {
            form_->taskList->moveRowsTo({2}, 0);
        }
        QTRY_VERIFY(!form_->copyPlanRunning && !form_->copyPlanQueued);
        const QString convert("Convert: MPEG-1 \u2192 MPEG-4, 128x96 \u2192 160x120");
        const int mpgRow = changeProfile ? 2 : 0;
        // After the move, the MPG sits at row 0 with the converting status and the two other rows
        // read Copy. After the profile change, all three rows are back to OK.
        QCOMPARE(status(mpgRow), changeProfile ? QString("OK") : convert);
        for (int i = 0; i < 3; ++i)
            if (i != mpgRow) QCOMPARE(status(i), changeProfile ? QString("OK") : QString("Copy"));
        QVERIFY2(!mpgStatuses.contains("Copy"), qPrintable(mpgStatuses.join(", ")));
    }

    void mp2WithoutWholeBitrateIsRefused() {
        create();
        // The two combos are found by object name inside the Output Settings window. The second
        // codec is chosen and "12.5" is typed as the bitrate, and the test expects Start to refuse
        // before any run.
        auto* acodec = windows_->opSettingForm->findChild<QComboBox*>("cmbAcodec");
        auto* abitrate = windows_->opSettingForm->findChild<QComboBox*>("cmbAbitrate");
        QVERIFY(acodec && abitrate);
        acodec->setCurrentIndex(1);
        abitrate->setEditText("12.5");
        start();
        QCOMPARE(seams_->messages.shown.size(), 1);
        QCOMPARE(seams_->messages.shown[0].caption, QString("Audio Bitrate"));
        QVERIFY(seams_->messages.shown[0].text.contains("not a whole number"));
        QVERIFY(loggedRuns().isEmpty());
        QVERIFY(idle());
    }

    void outputExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("used");
        // ".avi" is appended unless the name already ends in it, in any case. So "movie.mpg"
        // becomes "movie.mpg.avi" and "ALL.AVI" is kept as it is. The box is rewritten to the name
        // actually used.
        QTest::newRow("added") << "all"
                               << "all.avi";
        QTest::newRow("another extension stays") << "movie.mpg"
                                                 << "movie.mpg.avi";
        QTest::newRow("case does not matter") << "ALL.AVI"
                                              << "ALL.AVI";
    }
    void outputExtension() {
        QFETCH(QString, typed);
        QFETCH(QString, used);
        create();
        form_->edtOutputFile->setText(outDir() + typed);
        start();
        QCOMPARE(form_->edtOutputFile->text(), outDir() + used);
        QVERIFY(isJoined(outDir() + used));
    }

    void existingOutputQuestion_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    // A 3-byte file already holds the output name, so the "ask" setting brings up the question.
    // The queued answer decides the outcome: Yes gives four runs and a joined file, while No gives
    // no run and leaves the old 3 bytes in place.
    void existingOutputQuestion() {
        QFETCH(bool, yes);
        create();
        QFile f(outDir() + "joined.avi");
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("old") == 3);
        f.close();
        seams_->messages.answers << (yes ? QMessageBox::Yes : QMessageBox::No);
        start();
        const RecordedMessage& q = seams_->messages.shown.first();
        QCOMPARE(q.caption, QString("File Exists"));
        QCOMPARE(q.text, QString("The output file is existent. Do you want to continue and "
                                 "overwrite it? \n\rClick \"No\" to specify another output "
                                 "filename."));
        QCOMPARE(q.icon, QMessageBox::Question);
        QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(loggedRuns().size(), yes ? 4 : 0);
        QCOMPARE(isJoined(outDir() + "joined.avi"), yes);
        QVERIFY(idle());
    }

    // Under "Not overwrite" each job takes the first free name: the message names it and Open
    // plays it, while the box and the saved name keep the name chosen, so successive jobs write
    // `joined`, `joined_1`, `joined_2` (not `joined_1_1`).
    void renameJobsNumberTheChosenName() {
        // Each pass clears the recorded messages, so each completion message is checked alone. The
        // first pass finds joined.avi free, the second takes joined_1.avi, and the third
        // joined_2.avi.
        create();
        windows_->SettingForm->setRadio(windows_->SettingForm->rdbRename, true);
        const QString chosen = outDir() + "joined.avi";
        for (const QString written : {"joined.avi", "joined_1.avi", "joined_2.avi"}) {
            seams_->messages.shown.clear();
            form_->tbtnStart->click();
            waitForStart();
            QCOMPARE(messageTexts(), QStringList({completed(outDir() + written)}));
            QCOMPARE(form_->edtOutputFile->text(), chosen);
            QVERIFY(isJoined(outDir() + written));
            seams_->shell.opened.clear();
            form_->bbtnOpen->click();
            // After each job, Open goes to the file that job wrote, not to the name in the box.
            QCOMPARE(seams_->shell.opened, QList<QUrl>({QUrl::fromLocalFile(outDir() + written)}));
        }
        QVERIFY(!QFile::exists(outDir() + "joined_1_1.avi"));
        // Once the box names another file, Open opens what the box names.
        form_->edtOutputFile->setText(chosen + "x");
        seams_->shell.opened.clear();
        form_->bbtnOpen->click();
        // The box now names a file that was never written, and Open then goes to the output
        // folder.
        QCOMPARE(seams_->shell.opened, QList<QUrl>({QUrl::fromLocalFile(outDir())}));
        form_->edtOutputFile->setText(chosen);
        QVERIFY(form_->close());
        // Closing the window saves the box's text, which is the chosen name and not the last name
        // written.
        QCOMPARE(IniFile(appDir() + "Preferences.ini").readString("Main", "Output File", ""),
                 chosen);
    }

    // With "Exit the program" nothing is left on the screen: the desktop is told which file
    // was written.
    void autoExitSaysWhichFileWasWritten() {
        // With rename on and joined.avi already present, the job writes joined_1.avi. The window
        // is hidden afterwards, so the only trace of the job is the desktop notification, which
        // holds the full path.
        create();
        windows_->SettingForm->setRadio(windows_->SettingForm->rdbRename, true);
        windows_->SettingForm->chkExit->setChecked(true);
        QFile f(outDir() + "joined.avi");
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("old") == 3);
        f.close();
        form_->tbtnStart->click();
        waitForStart();
        QVERIFY(!form_->isVisible());
        QCOMPARE(
            seams_->notifications.shown,
            QStringList({"Orvane Video Joiner|Joined 3 videos into " + outDir() + "joined_1.avi"}));
    }

    // Both Copy profiles: before Start the rows say which are copied and which converted; the
    // job then joins an AVI, an MP4 and an MPG without sound.
    void copyProfiles_data() {
        QTest::addColumn<QString>("kind");
        // When odd is false, only the two matching clips are added and the summary says nothing is
        // converted.
        QTest::addColumn<bool>("odd");  // an MPEG-1 row among the two that match
        QTest::addColumn<QString>("summary");
        QTest::newRow("MKV") << "MKV" << true << "2 videos copied, 1 converted";
        QTest::newRow("MP4") << "MP4" << true << "2 videos copied, 1 converted";
        QTest::newRow("MKV, nothing to convert")
            << "MKV" << false << "2 videos copied, none converted";
    }
    void copyProfiles() {
        QFETCH(QString, kind);
        QFETCH(bool, odd);
        QFETCH(QString, summary);
        if (!QFileInfo(TestClips::builtAppFile("asapi.dll")).isExecutable())
            QSKIP("the encoder asapi.dll is not built");
        const QString mpg = clips_.filePath("quiet.mpg");
        if (!QFileInfo::exists(mpg)) QVERIFY(TestClips::makeClip(mpg, 1.0, 128, 96, 25, false));
        create(2, true);
        if (odd) form_->taskList->AddTaskFile(mpg);
        const int rows = form_->taskList->count();
        QTRY_VERIFY(!form_->taskList->isProbing());
        // The rows were added before the profile: choosing it shows the plan.
        form_->cmbProfile->setCurrentText(kind + " - Original video and audio (no re-encoding)");
        form_->cmbProfileChange();
        if (odd)
            QTRY_COMPARE(status(2),
                         QString("Convert: MPEG-1 \u2192 MPEG-4, 128x96 \u2192 160x120"));
        QTRY_COMPARE(status(0), QString("Copy"));
        QCOMPARE(status(1), QString("Copy"));  // no sound, the same picture format
        QCOMPARE(form_->labCopyPlan->text(), summary);
        QVERIFY(form_->labCopyPlan->isVisibleTo(form_));
        QVERIFY(!form_->labCopyPlan->accessibleName().isEmpty());
        // Another profile takes the plan away again.
        form_->cmbProfile->setCurrentText("Test");
        form_->cmbProfileChange();
        QTRY_COMPARE(status(0), QString("OK"));
        // An encoding profile's line says what every video becomes.
        QVERIFY2(form_->labCopyPlan->text().startsWith("Every video is encoded into "),
                 qPrintable(form_->labCopyPlan->text()));
        QVERIFY(form_->labCopyPlan->isVisibleTo(form_));
        form_->cmbProfile->setCurrentText(kind + " - Original video and audio (no re-encoding)");
        form_->cmbProfileChange();
        QTRY_COMPARE(form_->labCopyPlan->text(), summary);

        // The bars and the times as the window shows them, all through the job.
        QList<int> totals;
        QStringList titles;
        QList<int> remainingPastHalf;  // at each tick once the bar is past half
        connect(form_->pgbTotal, &QProgressBar::valueChanged, this, [&](int v) { totals << v; });
        bool copyNamesItsFile = false;
        bool clockRan = false;  // also when nothing is converted
        const auto note = [&titles](const QString& title) {
            // Drops repeats in a row, so titles holds the order of the phases. For example,
            // Copying, Copying, Checking is kept as Copying, Checking.
            if (titles.isEmpty() || titles.last() != title) titles << title;
        };
        // The job object only exists once Start has passed its checks. On the first sample it
        // records the current title and then listens to processTitleChanged, so a phase that
        // passes between two samples is still recorded. Returning false keeps it sampling until
        // the job ends.
        Poller poll([&] {
            if (!form_->jobActive || !form_->joinJob) return false;
            clockRan |= form_->timerTime->isActive();
            if (titles.isEmpty()) {
                note(form_->labProcessTitle->text());
                connect(form_->joinJob.get(), &JoinJob::processTitleChanged, this, note);
            }
            if (form_->labProcessTitle->text() == "Copying:")
                copyNamesItsFile |= form_->labConvertingFile->isVisible() &&
                                    QStringList({"a.avi", "b.mp4", "quiet.mpg"})
                                        .contains(form_->labConvertingFile->text());
            return false;
        });
        // Runs on the window's own elapsed-time tick. Each value kept must be no larger than the
        // one before it.
        connect(form_->timerTime, &QTimer::timeout, this, [&] {
            // Blank until the job has enough to go on.
            if (form_->pgbTotal->value() >= 50 && !form_->labRemaining->text().isEmpty())
                remainingPastHalf << TimeTextToSeconds(form_->labRemaining->text());
        });
        QString remainingAtMessage, elapsedAtMessage;
        // Runs when the completion message is shown, before the window is reset to idle. It keeps
        // what the time labels showed at the end of the job.
        seams_->messages.onShow = [&](const RecordedMessage&) {
            remainingAtMessage = form_->labRemaining->text();
            elapsedAtMessage = form_->labElapsed->text();
        };
        form_->edtOutputFile->setText(outDir() + "copied." + kind.toLower());
        start();
        QCOMPARE(messageTexts(), QStringList({completed(outDir() + "copied." + kind.toLower())}));
        for (int i = 0; i < rows; ++i) QCOMPARE(status(i), QString("Complete"));
        QVERIFY(QFileInfo(outDir() + "copied." + kind.toLower()).size() > 0);

        QVERIFY(!totals.isEmpty());
        // The total bar never goes back and ends at 100. The remaining time, once the bar is past
        // half, never rises, and it reads 00:00:00 at the message.
        for (int i = 1; i < totals.size(); ++i)
            QVERIFY2(totals[i] >= totals[i - 1], qPrintable(QString::number(i)));
        QCOMPARE(totals.last(), 100);
        for (int i = 1; i < remainingPastHalf.size(); ++i)
            QVERIFY(remainingPastHalf[i] <= remainingPastHalf[i - 1]);
        QCOMPARE(remainingAtMessage, QString("00:00:00"));
        QVERIFY(clockRan);
        QVERIFY2(TimeTextToSeconds(elapsedAtMessage) >= 0, qPrintable(elapsedAtMessage));
        // Converting is said only while something is converted; the copy names its file.
        QStringList expected{"Copying:", "Checking:"};
        if (odd) expected.prepend("Prepare (Converting):");
        QCOMPARE(titles, expected);
        QVERIFY(copyNamesItsFile);

        QVERIFY(form_->labCopyPlan->isHidden());  // the rows say "Complete" now
        QVERIFY(jobFolders().isEmpty());
        QVERIFY(idle());
    }

    // Start pressed while the list's plan is still being worked out waits for it (the window
    // answers meanwhile) and then runs, once.
    void startWhileThePlanIsWorkedOut() {
        // Press Start while the MKV plan is still queued or running. The handler returns at once,
        // with startWaitsForPlan set and Start disabled. The second press is ignored, so there is
        // exactly one completion message.
        if (!QFileInfo(TestClips::builtAppFile("asapi.dll")).isExecutable())
            QSKIP("the encoder asapi.dll is not built");
        create(2, true);
        QTRY_VERIFY(!form_->taskList->isProbing());
        form_->cmbProfile->setCurrentText("MKV - Original video and audio (no re-encoding)");
        form_->cmbProfileChange();
        QVERIFY(form_->copyPlanQueued || form_->copyPlanRunning);
        form_->edtOutputFile->setText(outDir() + "waited.mkv");
        form_->tbtnStartClick();
        // Start returns and waits as state: the window answers meanwhile.
        QVERIFY(form_->startWaitsForPlan);
        QVERIFY(!form_->tbtnStart->isEnabled());
        // A second press while waiting is not a second job.
        form_->tbtnStartClick();
        waitForStart();
        QCOMPARE(messageTexts(), QStringList({completed(outDir() + "waited.mkv")}));
        QCOMPARE(status(0), QString("Complete"));
        QCOMPARE(status(1), QString("Complete"));
        QVERIFY(idle());
    }

    // Start's checks look into folders and files off the window's thread: while they wait for a
    // slow one (here the profile, a pipe nobody has written yet) the window paints and its timers
    // fire, Start is not offered again, and a second press is no second job. What the user does
    // meanwhile counts: Start goes on with the list as it is when the checks come back, and a
    // window closed meanwhile asks nothing and runs nothing.
    void windowPaintsWhileStartsChecksWait_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("runs");
        QTest::newRow("nothing") << "" << QStringList({"@completed"}) << 4;
        QTest::newRow("list cleared")
            << "clear"
            << QStringList(
                   {"Add More Videos|Please add at least 2 videos to the task for joining."})
            << 0;
        QTest::newRow("window closed") << "close" << QStringList() << 0;
    }
    void windowPaintsWhileStartsChecksWait() {
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, messages);
        QFETCH(int, runs);
        create();
        // The list's plan reads the profile on the window's thread: it is done before the pipe.
        QTRY_VERIFY(!form_->copyPlanQueued && !form_->copyPlanRunning);
        const QString profile = appDir() + "Profiles/Test.bpf";
        // The profile's text is kept so that it can be written into the pipe and then back into a
        // plain file.
        const QByteArray text = readAll(profile);
        QVERIFY(QFile::remove(profile));
        // Replaces the profile with a named pipe. Start's checks block on it until a writer opens
        // it and then closes it.
        QCOMPARE(::mkfifo(QFile::encodeName(profile).constData(), 0600), 0);
        int ticks = 0;
        QTimer tick;
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
        int paints = 0;
        // Counts paints of the list's viewport. The update() below asks for one, so a paint
        // counted while the checks wait shows that the event loop is still turning.
        EventCounter painted(form_->ltvTask->viewport(), QEvent::Paint, paints);
        tick.start();
        form_->tbtnStartClick();
        QVERIFY(form_->startChecking);
        QVERIFY(!form_->tbtnStart->isEnabled());
        form_->ltvTask->viewport()->update();
        // Three ticks of the 5 ms timer and one paint, with startChecking still true, show that
        // the window answered while the checks were blocked.
        QTRY_VERIFY(ticks >= 3 && paints >= 1);
        QVERIFY(form_->startChecking);
        // A second press while the checks wait must not start a second job. The "nothing" row
        // checks this through its single completion message and its 4 runs.
        form_->tbtnStartClick();
        // Done before the pipe is written, so that the checks are still waiting.
        if (meanwhile == "clear") form_->tbtnClearClick();
        if (meanwhile == "close") QVERIFY(form_->close());

        // The checks hold the pipe open for reading once a writer comes; from then on the
        // profile is a plain file again, for the window and the job.
        int fd = -1;
        // A non-blocking open for writing of a FIFO fails under POSIX until some process has it
        // open for reading. Retrying it therefore waits until the checks have opened the pipe. fd
        // keeps the first descriptor that succeeds.
        const auto openPipe = [&] {
            if (fd < 0) fd = ::open(QFile::encodeName(profile).constData(), O_WRONLY | O_NONBLOCK);
            return fd >= 0;
        };
        QTRY_VERIFY(openPipe());
        // Writing the text and then closing gives the reader the whole profile followed by end of
        // file.
        QCOMPARE(::write(fd, text.constData(), text.size()), ssize_t(text.size()));
        ::close(fd);
        QVERIFY(QFile::remove(profile));
        QFile plain(profile);
        QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write(text) == text.size());
        plain.close();
        waitForStart();
        messages.replaceInStrings("@completed", completed(outDir() + "joined.avi"));
        QCOMPARE(messageTexts(), messages);
        // With the list cleared, the only outcome is the "add more videos" message and no run.
        // With the window closed, there is no message and no run, and the window stays hidden.
        QCOMPARE(loggedRuns().size(), runs);  // one job: three conversions and the join
        QCOMPARE(form_->isVisible(), meanwhile != "close");
        if (meanwhile.isEmpty()) QVERIFY(idle());
    }

    // A card of camera takes added with Add Directory: one row per take, its length the parts'
    // together and its parts in its tooltip; Start offers one file per take and writes each into
    // the chosen folder, named after its first part. A take missing a chapter is refused naming
    // it, and the others are still written. A camcorder card is found down to its stream folder.
    void takesOneFilePerTake_data() {
        // Each row of the rows column is "name|parts|seconds". A take made of a single file has 0
        // parts, as GX010043.MP4 and 00002.MTS show.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("profile");
        // Each row: its file name, its parts, its length in seconds.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("refused");
        QTest::newRow("action camera")
            << "gopro"
            << "MP4 - Original video and audio (no re-encoding)"
            << QStringList({"GX010042.MP4|2|3", "GX010043.MP4|0|1", "GX010050.MP4|2|2"})
            << QStringList({"GX010042.mp4", "GX010042.srt", "GX010043.mp4"})
            << "Take 0050 lacks chapter 02 (GX020050.MP4)";
        QTest::newRow("camcorder card") << "avchd"
                                        << "MKV - Original video and audio (no re-encoding)"
                                        << QStringList({"00000.MTS|2|4", "00002.MTS|0|1"})
                                        << QStringList({"00000.mkv", "00002.mkv"}) << QString();
    }
    void takesOneFilePerTake() {
        QFETCH(QString, kind);
        QFETCH(QString, profile);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, written);
        QFETCH(QString, refused);
        if (!QFileInfo(TestClips::builtAppFile("asapi.dll")).isExecutable())
            QSKIP("the encoder asapi.dll is not built");
        create(0, true);
        const QString card = appDir() + "card";
        // Makes a clip with ffmpeg from a generated test picture and a sine tone, encoded as H.264
        // with a creation time in its metadata. format adds the audio codec and container
        // arguments. The result is true when ffmpeg succeeds.
        const auto clip = [](const QString& path, double seconds, const QString& time,
                             const QStringList& format) {
            const QString dur = QString::number(seconds);
            return TestClips::ffmpeg(
                QStringList{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=" + dur,
                            "-f", "lavfi", "-i", "sine=frequency=440:duration=" + dur, "-c:v",
                            "libx264", "-bf", "2", "-g", "25", "-metadata", "creation_time=" + time,
                            "-shortest"}
                << format << path);
        };
        if (kind == "gopro") {
            const QString folder = card + "/DCIM/100GOPRO";
            QVERIFY(QDir().mkpath(folder));
            // Take 0042 has two chapters, 2 s and 1 s, so its row lasts 3 s. Take 0043 is a single
            // file. Take 0050 has chapters 01 and 03 and no 02, so it is the refused row.
            const QList<std::tuple<QString, double, QString>> parts = {
                {"GX010042.MP4", 2.0, "2024-05-01T10:00:00Z"},
                {"GX020042.MP4", 1.0, "2024-05-01T10:00:02Z"},
                {"GX010043.MP4", 1.0, "2024-05-01T10:05:00Z"},
                {"GX010050.MP4", 1.0, "2024-05-01T11:00:00Z"},
                {"GX030050.MP4", 1.0, "2024-05-01T11:00:02Z"}};
            for (const auto& [name, seconds, time] : parts)
                QVERIFY(clip(folder + "/" + name, seconds, time, {"-c:a", "aac"}));
            // A proxy is never a row.
            QFile proxy(folder + "/GL010042.LRV");
            QVERIFY(proxy.open(QIODevice::WriteOnly));
            // Nor are subtitle files beside the parts: they become one beside the take.
            for (const QString name : {"GX010042", "GX020042"}) {
                QFile srt(folder + "/" + name + ".SRT");
                QVERIFY(srt.open(QIODevice::WriteOnly));
                srt.write("1\n00:00:00,000 --> 00:00:01,000\n" + name.toUtf8() + "\n\n");
            }
        } else {
            // One recording cut inside a group of pictures, then one of its own.
            const QString stream = card + "/PRIVATE/AVCHD/BDMV/STREAM";
            QVERIFY(QDir().mkpath(stream));
            const QStringList ts{"-c:a", "ac3", "-f", "mpegts"};
            // A 4 s recording is cut inside a group of pictures into 00000.MTS and 00001.MTS,
            // which together make the 4 s take. 00002.MTS is a separate 1 s recording.
            QVERIFY(clip(appDir() + "whole.ts", 4.0, "2024-05-01T10:00:00Z", ts));
            QVERIFY(TestClips::cutInsideGroupOfPictures(
                appDir() + "whole.ts", stream + "/00000.MTS", stream + "/00001.MTS"));
            QVERIFY(clip(stream + "/00002.MTS", 1.0, "2024-05-01T11:00:00Z", ts));
        }
        form_->cmbProfile->setCurrentText(profile);
        form_->cmbProfileChange();

        // The card's root: its recordings are found in DCIM/100GOPRO or PRIVATE/AVCHD/BDMV/STREAM.
        seams_->dialogs.folderAnswers << card;
        form_->tbtnAddDirClick();
        // The adding has to finish before the probing can be waited for.
        QTRY_VERIFY(!form_->taskList->isAdding());
        QTRY_VERIFY(!form_->taskList->isProbing());
        QCOMPARE(form_->taskList->count(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList want = rows[i].split('|');
            ltvItemData rec;
            form_->taskList->ReadTaskRow(i, -2, rec);
            const TakeRow take = form_->taskList->takeRow(i);
            QCOMPARE(QFileInfo(rec.FileName).fileName(), want[0]);
            QCOMPARE(take.parts.size(), want[1].toInt());
            QVERIFY2(qAbs(rec.LengthSec - want[2].toDouble()) < 0.2, qPrintable(rec.Length));
            const QString tip =
                form_->ltvTask->model()->index(i, 0).data(Qt::ToolTipRole).toString();
            // The tooltip of each row must name every part of its take.
            for (const QString& part : take.parts) QVERIFY2(tip.contains(part), qPrintable(tip));
        }
        // The incomplete take is still a row, and its status names the missing chapter.
        if (!refused.isEmpty()) QCOMPARE(status(rows.size() - 1), "Refused: " + refused);

        seams_->messages.shown.clear();
        // Answer Yes to the Camera Takes question, then give the folder for the output files.
        seams_->messages.answers << QMessageBox::Yes;  // one file per take
        seams_->dialogs.folderAnswers << outDir();
        start();
        QCOMPARE(seams_->messages.shown.first().caption, QString("Camera Takes"));
        // entryList sorts by name, so the expected list is in name order. Outputs are named after
        // each take's first part, with the profile's extension in lower case.
        QCOMPARE(QDir(outDir()).entryList(QDir::Files), written);
        const double firstTake = kind == "gopro" ? 3.0 : 4.0;
        QVERIFY(qAbs(ProbeMedia(outDir() + written[0]).durationSec - firstTake) < 0.2);
        if (written.contains("GX010042.srt")) {
            QFile srt(outDir() + "GX010042.srt");
            QVERIFY(srt.open(QIODevice::ReadOnly));
            // The second cue is renumbered 2 and shifted by 2 s, the length of the first chapter,
            // so it now runs from 00:00:02 to 00:00:03.
            QCOMPARE(srt.readAll(), QByteArray("1\n00:00:00,000 --> 00:00:01,000\nGX010042\n\n"
                                               "2\n00:00:02,000 --> 00:00:03,000\nGX020042\n\n"));
        }
        const RecordedMessage end = seams_->messages.shown.last();
        for (const QString& file : written)
            QVERIFY2(end.text.contains(outDir() + file), qPrintable(end.text));
        if (refused.isEmpty()) {
            QCOMPARE(end.caption, QString("Complete"));
        } else {
            QCOMPARE(end.caption, QString("Takes Not Joined"));
            QVERIFY2(end.text.contains("Not written (1):\n" + refused), qPrintable(end.text));
            QCOMPARE(status(rows.size() - 1), QString("Not joined"));
        }
        QVERIFY(idle());
        QVERIFY(jobFolders().isEmpty());
    }

    void successfulJob() {
        create();
        // Open folder is turned on so the test can check that the folder is opened only after the
        // completion message.
        windows_->SettingForm->chkOpenDir->setChecked(true);
        bool sawBusy = false;
        bool sawProgressPanel = false;
        // The log in Memo1 only gets text once the job is under way. The first sample with text
        // checks the busy state. It also presses Ctrl+Z and checks that the job's three rows are
        // still there, because undo is held back until the job ends.
        Poller poll([&] {
            if (form_->Memo1->toPlainText().isEmpty()) return false;
            sawBusy = !form_->tbtnStart->isEnabled() && form_->tbtnStop->isEnabled() &&
                      !form_->ltvTask->isEnabled() && !form_->tbtnSetting->isEnabled() &&
                      form_->timerTime->isActive() && form_->jobActive;
            // The rows a job works on stay: undo waits for its end.
            sawBusy &= form_->taskList->canUndo() && !form_->Undo1->isEnabled();
            QTest::keyClick(form_, Qt::Key_Z, Qt::ControlModifier);
            sawBusy &= form_->taskList->count() == 3;
            sawProgressPanel = form_->panBottomCenter->isHidden() &&
                               !form_->panBottomLeft->isHidden() &&
                               form_->labProcessTitle->text() == "Prepare (Converting):";
            return true;
        });
        int openedBeforeMessage = -1;
        bool panelAtMessage = false;
        QString remainingAtMessage;
        // Records the state at the moment the message is shown. No open has happened yet, the
        // progress panel is still up, and the remaining time reads 00:00:00.
        seams_->messages.onShow = [&](const RecordedMessage&) {
            openedBeforeMessage = static_cast<int>(seams_->shell.opened.size());
            panelAtMessage = !form_->panBottomLeft->isHidden();
            remainingAtMessage = form_->labRemaining->text();
        };
        start();

        QVERIFY(sawBusy);
        QVERIFY(sawProgressPanel);
        QCOMPARE(messageTexts(), QStringList({completed(outDir() + "joined.avi")}));
        QCOMPARE(seams_->messages.shown[0].icon, QMessageBox::Information);
        QCOMPARE(openedBeforeMessage, 0);
        QVERIFY(panelAtMessage);
        QCOMPARE(remainingAtMessage, QString("00:00:00"));
        // The folder is opened once, after the message, as a URL without the trailing slash that
        // outDir() has.
        QCOMPARE(seams_->shell.opened, QList<QUrl>({QUrl::fromLocalFile(outDir().chopped(1))}));
        for (int i = 0; i < 3; ++i) QCOMPARE(status(i), QString("Complete"));
        QCOMPARE(form_->pgbCurrent->value(), 100);
        QCOMPARE(form_->pgbTotal->value(), 100);
        QCOMPARE(form_->labCurProgress->text(), QString("100%"));
        QCOMPARE(form_->labTotalProgress->text(), QString("100%"));
        QVERIFY(form_->Memo1->toPlainText().contains("End of file"));
        QVERIFY(idle());
        QCOMPARE(form_->jobState(), JobState::Idle);
        QVERIFY(form_->isVisible());
        QVERIFY(jobFolders().isEmpty());
        // The temp folder exists but holds no job folder: the job removed its own folder and left
        // the temp folder in place.
        QVERIFY(QFileInfo(appDir() + "temp").isDir());
        QCOMPARE(seams_->power.powerOffRequests, 0);
        QVERIFY(form_->Undo1->isEnabled());
    }

    // A desktop without a file manager: the completion action says it could not open the folder.
    void outputFolderThatCannotBeOpenedIsSaid() {
        create();
        windows_->SettingForm->chkOpenDir->setChecked(true);
        // Make every shell open fail. The job still completes, and a second message then reports
        // the folder with its path.
        seams_->shell.opens = false;
        start();
        QCOMPARE(seams_->shell.opened, QList<QUrl>({QUrl::fromLocalFile(outDir().chopped(1))}));
        QCOMPARE(messageTexts().size(), 2);
        QCOMPARE(messageTexts()[1],
                 "Cannot Open|The output folder could not be opened: no application on this "
                 "desktop opens it. It is here:\n" +
                     outDir().chopped(1));
        QVERIFY(idle());
    }

    void completionActions_data() {
        QTest::addColumn<bool>("turnOff");
        QTest::addColumn<bool>("exit");
        QTest::addColumn<bool>("openDir");
        QTest::addColumn<bool>("message");
        // The message column is true only when no action is chosen. Every row expects no folder
        // opened, including the two with Open folder checked, because each of them also exits or
        // turns off.
        QTest::newRow("all three") << true << true << true << false;
        QTest::newRow("turn off only") << true << false << false << false;
        QTest::newRow("exit and open") << false << true << true << false;
        QTest::newRow("none") << false << false << false << true;
    }
    void completionActions() {
        QFETCH(bool, turnOff);
        QFETCH(bool, exit);
        QFETCH(bool, openDir);
        QFETCH(bool, message);
        create();
        windows_->SettingForm->chkTurnoff->setChecked(turnOff);
        windows_->SettingForm->chkExit->setChecked(exit);
        windows_->SettingForm->chkOpenDir->setChecked(openDir);
        bool visibleAtPowerOff = false;
        // Turning off is requested while the window is still visible. The window is hidden
        // afterwards whenever exit or turn off was chosen.
        seams_->power.onPowerOff = [&] { visibleAtPowerOff = form_->isVisible(); };
        start();

        QCOMPARE(seams_->power.powerOffRequests, turnOff ? 1 : 0);
        if (turnOff) QVERIFY(visibleAtPowerOff);
        QCOMPARE(seams_->messages.shown.size(), message ? 1 : 0);
        QVERIFY(seams_->shell.opened.isEmpty());
        QCOMPARE(form_->isVisible(), !(turnOff || exit));
        QVERIFY(!form_->jobActive);
        QVERIFY(!form_->tbtnStop->isEnabled());
        for (int i = 0; i < 3; ++i) QCOMPARE(status(i), QString("Complete"));
        if (turnOff || exit) {
            // The ordinary close saved the output box.
            QCOMPARE(IniFile(appDir() + "Preferences.ini").readString("Main", "Output File", ""),
                     outDir() + "joined.avi");
        }
    }

    void stop_data() {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QString>("text");
        // Which run hangs is chosen by a FAKE_ENCODER_RULES rule matched against the run. Stopping
        // during a conversion leaves the rows not yet reached with the status they had before and
        // the state at StopRequested. Stopping during the join marks every row Stop and leaves the
        // state Idle.
        QTest::addColumn<QStringList>("statuses");  // "" keeps the status from before the job
        QTest::addColumn<JobState>("stateAfter");
        QTest::newRow("conversion of the second row")
            << QByteArray("/1.avi=hang") << "The Coversion is canceled."
            << QStringList({"Waiting for joining", "Stop", ""}) << JobState::StopRequested;
        QTest::newRow("join") << QByteArray("joined.avi=hang") << "The Joining is canceled."
                              << QStringList({"Stop", "Stop", "Stop"}) << JobState::Idle;
    }
    void stop() {
        QFETCH(QByteArray, rule);
        QFETCH(QString, text);
        QFETCH(QStringList, statuses);
        QFETCH(JobState, stateAfter);
        qputenv("FAKE_ENCODER_RULES", rule);
        create();
        const QString before = status(2);
        // Presses Stop once the log shows the hanging run. That way the stop lands inside the
        // phase chosen by the rule.
        Poller poll([&] {
            if (!form_->Memo1->toPlainText().contains("HANGING")) return false;
            form_->tbtnStopClick();
            return true;
        });
        bool timerAtMessage = true;
        seams_->messages.onShow = [&](const RecordedMessage&) {
            // The elapsed-time timer must already be stopped when the Cancel message is shown.
            timerAtMessage = form_->timerTime->isActive();
        };
        start();
        QCOMPARE(messageTexts(), QStringList({"Cancel|" + text}));
        QVERIFY(!timerAtMessage);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(status(i), statuses[i].isEmpty() ? before : statuses[i]);
        }
        QCOMPARE(form_->jobState(), stateAfter);
        QVERIFY(idle());
        QVERIFY(jobFolders().isEmpty());
        QVERIFY(seams_->shell.opened.isEmpty());
    }

    void failedRun() {
        // The join run exits with code 3. Open folder and Exit are both checked, so the test can
        // show that a failed job does neither.
        qputenv("FAKE_ENCODER_RULES", "joined.avi=exit3");
        create();
        windows_->SettingForm->chkOpenDir->setChecked(true);
        windows_->SettingForm->chkExit->setChecked(true);
        start();
        QCOMPARE(seams_->messages.shown.size(), 1);
        const RecordedMessage& m = seams_->messages.shown[0];
        QCOMPARE(m.caption, QString("Error"));
        QCOMPARE(m.icon, QMessageBox::Critical);
        // The Error message is Critical, names the output file and includes the encoder's reason.
        // Every row becomes Failed.
        QVERIFY(m.text.contains(outDir() + "joined.avi"));
        QVERIFY(m.text.contains("cannot encode this"));
        for (int i = 0; i < 3; ++i) QCOMPARE(status(i), QString("Failed"));
        QVERIFY(form_->isVisible());
        QVERIFY(seams_->shell.opened.isEmpty());
        QVERIFY(idle());
        QVERIFY(jobFolders().isEmpty());
    }

    void encoderCannotStart() {
        create();
        // The encoder is removed after create(), so the window found it at start-up but cannot run
        // it when the job begins.
        QVERIFY(QFile::remove(appDir() + "asapi.dll"));
        start();
        QCOMPARE(seams_->messages.shown.size(), 1);
        QCOMPARE(seams_->messages.shown[0].caption, QString("Orvane Video Joiner"));
        QCOMPARE(seams_->messages.shown[0].text,
                 QString("Error. Please re-install Orvane Video Joiner"));
        // A single Ok message. No job state or job folder is left behind.
        QCOMPARE(seams_->messages.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(form_->jobState(), JobState::Idle);
        QVERIFY(idle());
        QVERIFY(jobFolders().isEmpty());
    }

    // The timer is driven by hand here: two ticks while converting, one while joining.
    void elapsedGoesOnAcrossPhases() {
        qputenv("FAKE_ENCODER_DELAY_MS", "8");
        create();
        // A text that the job must clear at its start, so the first check below can tell that it
        // was emptied.
        form_->labElapsed->setText("stale");
        int ticks = 0;
        bool emptiedAtStart = false;
        QString elapsedInJoin, remainingInJoin, expectedRemaining;
        // Samples the window while the job runs and drives the elapsed-time ticks by hand at two
        // moments.
        Poller poll([&] {
            if (ticks == 0 && form_->timerTime->isActive()) {
                // The ticks are the test's own: a real one-second tick on a slow machine would
                // add to them.
                form_->timerTime->setInterval(24 * 3600 * 1000);
                emptiedAtStart = form_->labElapsed->text().isEmpty();
                form_->timerTimeTimer();
                form_->timerTimeTimer();
                ticks = 2;
            } else if (ticks == 2 &&
                       form_->labProcessTitle->text() == "Final Step: Joining all files..." &&
                       form_->pgbTotal->value() > 50) {
                const int p = form_->pgbTotal->value();
                form_->timerTimeTimer();
                ticks = 3;
                elapsedInJoin = form_->labElapsed->text();
                remainingInJoin = form_->labRemaining->text();
                expectedRemaining = SecondsToTimeText(nearestEven(3 / (p / 100.0) - 3));
                return true;
            }
            return false;
        });
        start();
        QVERIFY(emptiedAtStart);
        QCOMPARE(ticks, 3);
        QCOMPARE(elapsedInJoin, QString("00:00:03"));
        QCOMPARE(remainingInJoin, expectedRemaining);
    }

    void closeDuringJob() {
        qputenv("FAKE_ENCODER_DELAY_MS", "5");
        create();
        bool visibleAfterClose = false;
        QString savedAtClose;
        QString captionAfterClose;
        Poller poll([&] {
            if (form_->Memo1->toPlainText().isEmpty()) return false;
            // Closing during the job is postponed: the window stays visible, and its caption says
            // it closes at the end.
            form_->close();
            visibleAfterClose = form_->isVisible();
            // Also once the progress has moved on.
            form_->pgbTotal->setValue(form_->pgbTotal->value() + 1);
            captionAfterClose = form_->windowTitle();
            savedAtClose =
                IniFile(appDir() + "Preferences.ini").readString("Main", "Output File", "");
            return true;
        });
        start();
        QVERIFY(visibleAfterClose);
        QVERIFY2(captionAfterClose.endsWith("closes when the job ends"),
                 qPrintable(captionAfterClose));
        QCOMPARE(savedAtClose, outDir() + "joined.avi");
        // The job went on to its end, its message included, and then the window closed.
        QCOMPARE(messageTexts(), QStringList({completed(outDir() + "joined.avi")}));
        for (int i = 0; i < 3; ++i) QCOMPARE(status(i), QString("Complete"));
        QVERIFY(!form_->isVisible());
    }

    // A secondary window shown at the end of the job disables this one, and the user's close is
    // refused then; the program's own close (a completion action, or a close asked during the
    // job) is not: the program ends, and the secondary window with it.
    void programEndsWithASecondaryWindowShown_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("ending");
        // Builds six rows, three windows by two endings, plus one row in which the close is asked
        // during the job.
        for (const QString window : {"About", "Settings", "Output Settings"}) {
            for (const QString ending : {"exit", "turn off"})
                QTest::newRow(qPrintable(window + ", " + ending)) << window << ending;
        }
        QTest::newRow("About, closed during the job") << "About"
                                                      << "close";
    }
    void programEndsWithASecondaryWindowShown() {
        QFETCH(QString, window);
        QFETCH(QString, ending);
        create();
        windows_->SettingForm->chkExit->setChecked(ending == "exit");
        windows_->SettingForm->chkTurnoff->setChecked(ending == "turn off");
        // Picks the secondary window for the row. All three are QDialogs owned by windows_.
        QDialog* secondary = window == "About" ? static_cast<QDialog*>(windows_->AboutForm.get())
                             : window == "Settings"
                                 ? static_cast<QDialog*>(windows_->SettingForm.get())
                                 : static_cast<QDialog*>(windows_->opSettingForm.get());
        bool disabledDuringJob = false;
        // Once the job is under way, shows the secondary window. In the "close" row it first asks
        // the main window to close. The test then expects the secondary window to be visible and
        // the main window disabled.
        Poller poll([&] {
            if (form_->Memo1->toPlainText().isEmpty()) return false;
            if (ending == "close") form_->close();
            // About's button stays enabled during a job; the others are shown as they would be.
            if (window == "About")
                form_->tbtnAbout->click();
            else
                secondary->show();
            disabledDuringJob = secondary->isVisible() && !form_->isEnabled();
            return true;
        });
        // A message at the end (a close asked during the job waits for it) can be answered.
        QList<bool> ownersEnabled;
        seams_->messages.onShow = [&](const RecordedMessage& m) {
            // Records whether the owner of each message is enabled when it is shown, so the test
            // can tell the message could be answered. Only the "close" row ends with a message;
            // the exit and turn-off rows show none.
            ownersEnabled << (m.owner && m.owner->isEnabled());
        };
        start();
        QVERIFY(disabledDuringJob);
        // QList(n, true) holds n copies of true: one entry for the "close" row and none for the
        // others.
        QCOMPARE(ownersEnabled, QList<bool>(ending == "close" ? 1 : 0, true));
        for (int i = 0; i < 3; ++i) QCOMPARE(status(i), QString("Complete"));
        QVERIFY(!secondary->isVisible());
        QVERIFY(!form_->isVisible());
        // No window is left shown: the application quits, as on the last window's close.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        QVERIFY(!form_->panBottomCenter->isHidden());
        QVERIFY(form_->panBottomLeft->isHidden());
        QCOMPARE(seams_->power.powerOffRequests, ending == "turn off" ? 1 : 0);
    }

    void inactiveWindowHearsOfTheEndAndShowsProgressInItsCaption() {
        create();
        const QString caption = form_->windowTitle();
        // Another window takes the focus, so the main window is inactive throughout the job.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QString captionDuringJob;
        Poller poll([&] {
            // Waits until the total bar reaches 10 and then reads the caption, which should start
            // with the percentage.
            if (form_->pgbTotal->value() < 10) return false;
            captionDuringJob = form_->windowTitle();
            return true;
        });
        start();
        // The caption during the job is the percentage followed by "% - " and the normal caption.
        // After the job, the normal caption is restored.
        QVERIFY2(captionDuringJob.endsWith("% - " + caption), qPrintable(captionDuringJob));
        QVERIFY(captionDuringJob.section('%', 0, 0).toInt() >= 10);
        QCOMPARE(form_->windowTitle(), caption);
        // Unlike the notification after an automatic exit, this one names only the output file,
        // not its full path.
        QCOMPARE(seams_->notifications.shown,
                 QStringList({"Orvane Video Joiner|Joined 3 videos into joined.avi"}));
    }
};

// Creates the application object these widget tests need and runs every slot. Including the moc
// output is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestMainWindowJob)
#include "tst_main_window_job.moc"

#pragma once

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/preferences.h"
#include "engine/job_clock.h"
#include "engine/join_job.h"
#include "engine/join_request.h"

class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class TaskList;
class TAboutForm;
class TopSettingForm;
class TSettingForm;
class BackgroundWork;

// The main window: toolbar, task list, profile and output boxes or the progress of a job.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Runs the creation steps; `arguments` is the command line without the program name.
    explicit TMainForm(const QStringList& arguments, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The secondary windows, created after this one.
    void attachWindows(TAboutForm* about, TopSettingForm* opSetting, TSettingForm* setting);

    // Control states.
    void SetBusyControls();
    void SetIdleControls();
    void setListButtonsEnabled(bool enabled);
    void enableListButtonsWhenRowsExist();
    void hideGettingStarted();

    // The open and save dialogs' filter texts ("Desc|pattern|..."). The save dialog also offers
    // each of `profileExts` (".mkv") that its usual list lacks.
    static QString openFilterText();
    static QString saveFilterText(const QStringList& profileExts = {});

    // Values held by the window.
    QString AppDir;
    QString versionText;  // "Main"/"Version" of Preferences.ini
    QString encoderPath;
    QString helpFile;

    // Windows created after this one.
    TAboutForm* AboutForm = nullptr;
    TopSettingForm* opSettingForm = nullptr;
    TSettingForm* SettingForm = nullptr;

    // Controls.
    QToolBar* Toolbar1;
    QToolButton *tbtnAddFile, *tbtnAddDir, *tbtnUp, *tbtnDown, *tbtnRemove, *tbtnClear, *tbtnStart,
        *tbtnStop, *tbtnSetting, *tbtnAbout, *tbtnHelp;
    QWidget *panMain, *panLeft, *panRight, *panBottom, *panBottomRight, *panBottomCenter,
        *panBottomLeft, *panLogo;
    QTreeView* ltvTask;
    TaskList* taskList;
    QFrame* panltvTask;
    QLabel *imgbannerbk, *image3, *labProgramName, *labGettingStart, *labStep1, *labStep2,
        *labStep3, *labCompany;
    QComboBox* cmbProfile;
    QPushButton* bbtnSetting;
    QLineEdit* edtOutputFile;
    QPushButton *bbtnBrowser, *bbtnOpen;
    QLabel *labProcessTitle, *labConvertingFile, *labElapsed, *labRemaining, *labCurProgress,
        *labTotalProgress;
    QProgressBar *pgbCurrent, *pgbTotal;
    QLabel* Image1;
    // Under the list, with a Copy profile: what the job will do with the rows, in one line.
    QLabel* labCopyPlan;
    QPlainTextEdit* Memo1;
    QTimer* timerTime;
    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialog1;
    QMenu* ppmTask;
    QAction *Open1, *AddFiles1, *AddDirectorys1, *Remove1, *Clear1, *SortByName1, *SortByDate1;
    // Undo and redo of the list's changes (Ctrl+Z, Ctrl+Shift+Z), also in the pop-up menu.
    QAction *Undo1, *Redo1;

    // Join job state (kept by the join job code in main_window_job.cpp).
    // Start never waits in a loop of its own: it waits for the list's plan as state (the plan's
    // arrival goes on with it), its checks that touch files run off the window's thread and come
    // back to ask the user's questions, and the end of its job is a slot on the job's `finished`.
    // Meanwhile the window goes on answering and painting.
    // True from a job's start to the end of its slot: closing the window then only saves the
    // preferences, and the window closes when the job's end calls finishPendingClose().
    bool jobActive = false;
    void finishPendingClose();
    // The program's own close (a completion action, a close asked during the job): unlike the
    // user's, it is never refused; a secondary window still shown is closed first.
    void closeByProgram();
    // The caption while a job runs: its total percentage, and that a close waits for its end.
    QString jobCaption(int percent) const;
    // The end of a job: the caption loses its percentage, and the desktop is told when the
    // window is not the active one, or when the program ends with the job (`programEnds`).
    void jobEnded(const JobResult& result, bool programEnds = false);
    void queueCopyPlan();
    bool copyPlanQueued = false;
    // The Copy statuses are worked out on a thread of their own, from the rows as they were when
    // asked; every change of the rows or the profile counts a generation, and a plan from an
    // older generation is dropped and asked again.
    BackgroundWork* copyPlanWorker = nullptr;
    quint64 copyPlanGeneration = 0;
    QString copyPlanTracks;   // the latest plan's tracks, for the line under the list
    QString encodingSummary;  // what an encoding profile makes of the rows, for the same line
    bool copyPlanRunning = false;
    // The latest Copy plan and the rows and output type it was worked out for: Start hands it to
    // its checks when the rows are still these, so one Start reads the rows' streams once.
    std::optional<CopyPlan> copyPlan;
    QList<JobRow> copyPlanRows;
    QString copyPlanExt;
    // Start waits for the list's plan; a second Start meanwhile is ignored.
    bool startWaitsForPlan = false;
    // Start's checks run (decideJoin, off the window's thread); a second Start is ignored.
    bool startChecking = false;
    // A Start has been pressed and has not come to its end yet.
    bool startInProgress() const { return startWaitsForPlan || startChecking || jobActive; }
    BackgroundWork* startChecks = nullptr;
    // Start's steps: the request from the window, the user's answers to what the checks found,
    // the job started with the window showing it, and its end.
    // The request's rows are the files the job reads: a take row reads its parts. `listRows`
    // gets the list row of each of them.
    JoinRequest joinRequest(const PreferenceValues& prefs, QList<int>* listRows = nullptr) const;
    // The list row each row of the running job belongs to, for the statuses the job writes.
    QList<int> jobListRows;
    // Start with camera takes listed: each take (each row) joined into a file of its own in a
    // folder the user chooses, one job after another; a take that fails does not stop the rest.
    void runTakeJobs(const PreferenceValues& prefs);
    bool confirmStart(const JoinDecision& decision);
    // Starts the job; its end comes to jobFinished().
    void startJob(const JoinJobSettings& settings);
    // The job of the latest Start and the elapsed and remaining time shown by the timer.
    std::unique_ptr<JoinJob> joinJob;
    JobClock jobClock;
    JobState jobState() const { return joinJob ? joinJob->state() : JobState::Idle; }
    // End of join job state.

public slots:
    void tbtnAddFileClick();
    void tbtnAddDirClick();
    void tbtnUpClick();
    void tbtnDownClick();
    void tbtnRemoveClick();
    void tbtnClearClick();
    void tbtnStartClick();
    void tbtnStopClick();
    void tbtnSettingClick();
    void tbtnAboutClick();
    void tbtnHelpClick();
    void bbtnSettingClick();
    void bbtnBrowserClick();
    void bbtnOpenClick();
    void cmbProfileChange();
    // With a Copy profile, each row's status says whether the job will copy or convert it.
    void showCopyPlan();
    // The line under the list counts the rows' Copy and Convert statuses; hidden without any.
    void updateCopyPlanSummary();
    // The end of the running job: its result told, the list's statuses and the buttons back.
    void jobFinished();
    void ltvTaskDblClick();
    void SortByName1Click();
    void SortByDate1Click();
    void Undo1Click();
    void Redo1Click();
    // Undo and Redo are offered when there is a step and the list may change.
    void updateUndoActions();
    void ppmTaskPopup();
    void Image1Click();
    void labCompanyClick();
    void timerTimeTimer();
    // Files and folders dropped on the window.
    void WMDropFiles(const QStringList& names);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The controls and their layout, each wired to its handler (main_window_widgets.cpp).
    void buildWidgets();
    void buildToolbar();
    void buildTaskArea();
    void buildBottom();
    void FormCreate(const QStringList& arguments);
    void FormShow();
    void FormClose();
    void takeCommandLine(const QStringList& arguments);
    void fitMinimumSize();
    // The save dialog offers the type the selected profile writes, first and as its suffix.
    void saveDialogFollowsProfile(const QString& outputExt);
    bool listChangesHeldOff() const;
    // Start waits while rows are still being read: the job's checks need every row's length.
    void updateStartEnabled();
    bool listButtonsOn_ = false;
    // Start's steps after the wait for the plan, and the checks coming back.
    void startWithPlan();
    void postStartChecks(JoinRequest request, std::function<void(const JoinDecision&)> then);
    // The list's plan has come to rest (`usable`: it is the one for the rows as they are): a
    // Start waiting for it goes on.
    void planSettled(bool usable);
    // The window's plan when it was worked out for exactly these rows.
    std::optional<CopyPlan> planFor(const QList<JobRow>& rows, const QString& outputExt) const;
    // The generation of the rows a Start's checks were asked for, and whether the window was
    // shown then (closed meanwhile, the Start is dropped).
    quint64 startGeneration_ = 0;
    bool startShown_ = false;
    // The values of the running job's Start, for its end.
    PreferenceValues jobPrefs_;
    // One file per take: the takes, whose turn it is, and what came of those done.
    struct TakeRun;
    std::shared_ptr<TakeRun> takeRun_;
    void nextTake();
    void takeChecked(const JoinDecision& decision);
    void takeJobFinished();
    void stopTakes();
    void finishTakeJobs();
    void singleJobFinished();

    bool shown_ = false;
    QString captionBeforeJob_;
    // An empty output box gets a name beside the first video once videos are listed.
    void proposeOutputName();
    // The folder the Browser dialog opens in: the box's, else the last one used, else the first
    // video's; never the program's own.
    QString browserFolder() const;
    // The extensions the profiles write (".mkv"), for a profile change to swap.
    QStringList profileExts_;
    // The file the latest job wrote and the box's text it was written for: under Rename the
    // two differ, and Open plays the file written while the box keeps the name chosen.
    QString lastWritten_;
    QString lastWrittenFor_;
    // The folder of the latest Add Files or Add Directory, kept across runs.
    void rememberFolder(const QString& folder);
    QString lastFolder_;
    bool lastFolderChanged_ = false;
    bool closePending_ = false;
    // The folder of the latest one file per take, for the next.
    QString lastTakesFolder_;
    bool closingByProgram_ = false;
};

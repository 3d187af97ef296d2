// The Start and Stop handlers and the job timer; the join job itself lives in engine/.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <exception>

#include "app/completion_action.h"
#include "app/job_presenter.h"
#include "app/main_window.h"
#include "app/preferences.h"
#include "app/program_info.h"
#include "app/settings_form.h"
#include "engine/join_request.h"
#include "engine/take_jobs.h"
#include "platform/app_error.h"
#include "platform/background_work.h"
#include "platform/error_handler.h"
#include "platform/file_dialogs.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "platform/shell.h"
#include "profiles/output_settings.h"
#include "profiles/profile.h"
#include "tasks/task_list.h"
#include "tasks/time_text.h"

namespace {

// The files a row's job reads: its file, a take's parts, or the one name of a take cut anywhere.
QList<JobRow> rowInputs(const TaskList& list, int index) {
    ltvItemData rec;
    list.ReadTaskRow(index, -2, rec);
    const TakeRow take = list.takeRow(index);
    if (!take.isTake()) return {JobRow{rec.FileName, rec.LengthSec}};
    if (take.byteStream) {
        std::vector<std::string> parts;
        for (const QString& p : take.parts) parts.push_back(p.toStdString());
        if (const std::string one = byteStreamName(parts); !one.empty())
            return {JobRow{QString::fromStdString(one), rec.LengthSec}};
    }
    QList<JobRow> rows;
    for (qsizetype i = 0; i < take.parts.size(); ++i)
        rows << JobRow{take.parts[i], take.seconds.value(i, 0)};
    return rows;
}

// What Start's checks came back with: the decision, or the text of an error nobody expected.
struct Checked {
    std::optional<JoinDecision> decision;
    QString error;
};

void refuseTake(TaskList& list, QStringList& refused, int row, const QString& why) {
    refused << why;
    ltvItemData rec;
    rec.Status = QStringLiteral("Not joined");
    list.WriteTaskRow(row, 2, rec);
}

bool sameRows(const QList<JobRow>& a, const QList<JobRow>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const JobRow& x, const JobRow& y) {
        return x.path == y.path && x.lengthSec == y.lengthSec;
    });
}

}  // namespace

JoinRequest TMainForm::joinRequest(const PreferenceValues& prefs, QList<int>* listRows) const {
    JoinRequest request;
    for (int i = 0; i < taskList->count(); ++i) {
        const QList<JobRow> rows = rowInputs(*taskList, i);
        request.rows << rows;
        if (listRows) *listRows << QList<int>(rows.size(), i);
    }
    request.outputText = edtOutputFile->text();
    request.profilePath = profilePathFor(cmbProfile->currentText());
    request.outputExt = opSettingForm->OutputExt();
    request.choices = opSettingForm->choices();
    request.overwriteMode = prefs.overwriteMode;
    request.tempDir = prefs.tempDir;
    request.appDir = AppDir;
    request.encoderPath = encoderPath;
    request.programName = QString::fromUtf8(ProgramInfo::ProgramName);
    return request;
}

bool TMainForm::confirmStart(const JoinDecision& decision) {
    // The extension is appended to the box even when a later check refuses.
    if (!decision.outputPath.isEmpty() && decision.outputPath != edtOutputFile->text())
        edtOutputFile->setText(decision.outputPath);
    const bool enoughRows = decision.message.focus != StartRefusal::Focus::TaskList;
    // With enough rows the task list takes the focus before the output checks.
    if (enoughRows) ltvTask->setFocus();
    if (decision.kind == JoinDecision::Kind::Refused) {
        showMessage(this, QMessageBox::Information, decision.message.caption,
                    decision.message.text);
        if (enoughRows) edtOutputFile->setFocus();
        return false;
    }
    const auto ask = [this](const QString& caption, const QString& text) {
        if (showMessage(this, QMessageBox::Question, caption, text,
                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            return true;
        edtOutputFile->setFocus();
        return false;
    };
    if (decision.spaceWarning && !ask(decision.spaceWarning->caption, decision.spaceWarning->text))
        return false;
    if (decision.kind == JoinDecision::Kind::AskOverwrite &&
        !ask(decision.message.caption, decision.message.text))
        return false;
    return true;
}

// One file per take, as it goes: each take's checks, then its job, then the next take.
struct TMainForm::TakeRun {
    PreferenceValues prefs;
    QList<TakeJobs::Job> jobs;
    QList<QList<JobRow>> inputs;
    int next = 0;  // the take whose checks or job run, or the next to begin
    QStringList written;
    QStringList refused;
    QStringList notes;  // the takes' subtitle files, written or not
};

std::optional<CopyPlan> TMainForm::planFor(const QList<JobRow>& rows,
                                           const QString& outputExt) const {
    if (copyPlan && copyPlanExt == outputExt && sameRows(copyPlanRows, rows)) return copyPlan;
    return std::nullopt;
}

void TMainForm::postStartChecks(JoinRequest request,
                                std::function<void(const JoinDecision&)> then) {
    if (!startChecks) startChecks = new BackgroundWork(this);
    startChecking = true;
    updateStartEnabled();
    // The checks look into folders and files (a slow network disk, a test file, the free space):
    // off the window's thread, which goes on painting and answering meanwhile.
    startChecks->post(
        [request = std::move(request)](const BackgroundWork::Stop&) {
            Checked checked;
            try {
                checked.decision = decideJoin(request);
            } catch (const AppError& e) {
                checked.error = e.message();
            } catch (const std::exception& e) {
                checked.error = QString::fromUtf8(e.what());
            }
            return checked;
        },
        [this, then = std::move(then)](const Checked& checked) {
            startChecking = false;
            updateStartEnabled();
            if (!checked.error.isEmpty()) {
                showUnexpectedError(checked.error);
                if (takeRun_) stopTakes();
                return;
            }
            then(*checked.decision);
        });
}

void TMainForm::startJob(const JoinJobSettings& settings) {
    joinJob.reset();
    joinJob = std::make_unique<JoinJob>(settings);
    JoinJob* job = joinJob.get();
    new JobPresenter(*this, *job);
    // Queued: the end is handled once the job has finished emitting, whichever call ended it
    // (its start, Stop, a check coming back).
    connect(job, &JoinJob::finished, this, &TMainForm::jobFinished, Qt::QueuedConnection);
    job->start();
}

void TMainForm::tbtnStartClick() {
    // Rows still being read have no length yet, which the checks and the job rely on.
    if (startInProgress() || taskList->isProbing()) return;
    startShown_ = isVisible();
    // The list's plan reads the rows' stream facts on its worker; Start's checks take it from
    // there once it is done, instead of reading the same files again. Start goes on when it comes.
    if (copyPlanQueued || copyPlanRunning) {
        startWaitsForPlan = true;
        updateStartEnabled();
        return;
    }
    startWithPlan();
}

void TMainForm::planSettled(bool usable) {
    if (!startWaitsForPlan || copyPlanQueued || copyPlanRunning) return;
    startWaitsForPlan = false;
    updateStartEnabled();
    // Closed meanwhile, rows added that are still read, or the plan could not be worked out.
    if (!usable || taskList->isProbing() || (startShown_ && !isVisible())) return;
    startWithPlan();
}

void TMainForm::startWithPlan() {
    const PreferenceValues prefs = SettingForm->values();
    // Camera takes listed with other takes or files: each may go into a file of its own.
    if (taskList->takeCount() > 0 && taskList->count() > 1) {
        const auto answer = showMessage(
            this, QMessageBox::Question, QStringLiteral("Camera Takes"),
            QStringLiteral("The Task List holds %1 takes. Join each take into a file of its own, "
                           "in a folder you choose?\n\nNo joins them all into one file.")
                .arg(taskList->count()),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) return;
        if (answer == QMessageBox::Yes) {
            runTakeJobs(prefs);
            return;
        }
    }
    QList<int> listRows;
    JoinRequest request = joinRequest(prefs, &listRows);
    request.copyPlan = planFor(request.rows, request.outputExt);
    startGeneration_ = copyPlanGeneration;
    postStartChecks(std::move(request), [this, prefs, listRows](const JoinDecision& decision) {
        if (startShown_ && !isVisible()) return;
        // The rows or the profile changed while the checks ran: Start goes on with them as they
        // are now, waiting for their plan if it is being worked out.
        if (copyPlanGeneration != startGeneration_) {
            tbtnStartClick();
            return;
        }
        if (!confirmStart(decision)) return;
        jobListRows = listRows;
        jobPrefs_ = prefs;
        SetBusyControls();
        // The rows show what the job does now.
        labCopyPlan->hide();
        jobActive = true;
        startJob(decision.settings);
    });
}

void TMainForm::jobFinished() {
    timerTime->stop();
    if (takeRun_)
        takeJobFinished();
    else
        singleJobFinished();
}

void TMainForm::singleJobFinished() {
    const JobResult result = joinJob->result();
    const PreferenceValues& prefs = jobPrefs_;
    const bool success = result.outcome == JobResult::Outcome::Success;
    jobEnded(result, closePending_ || (success && (prefs.autoExit || prefs.autoTurnOff)));
    if (result.outcome == JobResult::Outcome::Success) {
        // The last estimate was taken up to a second ago: a finished job has nothing left, and a
        // job shorter than a tick still shows how long it took.
        labElapsed->setText(SecondsToTimeText(jobClock.elapsed()));
        labRemaining->setText(SecondsToTimeText(0));
        // "Not overwrite" may have written another name: Open plays the file written, while the
        // box keeps the name chosen, so the next job numbers that name again (`_2`, not `_1_1`).
        lastWritten_ = result.outputPath;
        lastWrittenFor_ = edtOutputFile->text();
        CompletionAction::forPreferences(prefs)->run(*this, result);
    } else {
        reportUnsuccessfulJob(*this, result);
    }
    // Whatever the end, the profile and output boxes come back, even when a close is pending.
    JobPresenter::putPanelsBack(*this);

    SetIdleControls();
    jobActive = false;
    jobListRows.clear();
    updateCopyPlanSummary();
    finishPendingClose();
}

void TMainForm::runTakeJobs(const PreferenceValues& prefs) {
    QString folder =
        lastTakesFolder_.isEmpty() ? extractFilePath(edtOutputFile->text()) : lastTakesFolder_;
    if (!BrowseForFolder(this, QStringLiteral("Choose the folder for the takes"), QString(),
                         folder))
        return;
    folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    lastTakesFolder_ = folder;

    // Every row is a take: a take row, or a file that is a take of its own.
    std::vector<Take> takes;
    auto run = std::make_shared<TakeRun>();
    run->prefs = prefs;
    for (int i = 0; i < taskList->count(); ++i) {
        const TakeRow row = taskList->takeRow(i);
        Take take;
        if (row.isTake()) {
            for (const QString& p : row.parts) take.parts.push_back(p.toStdString());
        } else {
            ltvItemData rec;
            taskList->ReadTaskRow(i, -1, rec);
            take.parts.push_back(rec.FileName.toStdString());
        }
        take.byteStream = row.byteStream;
        take.refusal = row.refusal.toStdString();
        takes.push_back(std::move(take));
        run->inputs << rowInputs(*taskList, i);
    }
    run->jobs = TakeJobs::forTakes(takes, folder, opSettingForm->OutputExt());
    takeRun_ = run;

    SetBusyControls();
    labCopyPlan->hide();
    jobActive = true;
    nextTake();
}

void TMainForm::nextTake() {
    TakeRun& run = *takeRun_;
    for (; run.next < run.jobs.size(); ++run.next) {
        const TakeJobs::Job& job = run.jobs[run.next];
        // Closed meanwhile: the takes not begun are not begun.
        if (closePending_) break;
        if (!job.refusal.isEmpty()) {
            refuseTake(*taskList, run.refused, run.next, job.refusal);
            continue;
        }
        JoinRequest request = joinRequest(run.prefs);
        request.rows = run.inputs[run.next];
        request.outputText = job.output;
        request.minimumRows = 1;
        postStartChecks(std::move(request),
                        [this](const JoinDecision& decision) { takeChecked(decision); });
        return;
    }
    finishTakeJobs();
}

void TMainForm::takeChecked(const JoinDecision& decision) {
    TakeRun& run = *takeRun_;
    const TakeJobs::Job& job = run.jobs[run.next];
    // Closed while the take was checked: it is not begun.
    if (closePending_) {
        finishTakeJobs();
        return;
    }
    QString why;
    if (decision.kind == JoinDecision::Kind::Refused) why = decision.message.text;
    const auto ask = [this](const StartRefusal& question) {
        return showMessage(this, QMessageBox::Question, question.caption, question.text,
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    if (why.isEmpty() && decision.spaceWarning && !ask(*decision.spaceWarning))
        why = QStringLiteral("not enough free space");
    if (why.isEmpty() && decision.kind == JoinDecision::Kind::AskOverwrite &&
        !ask(decision.message))
        why = QStringLiteral("%1 exists").arg(job.output);
    if (!why.isEmpty()) {
        refuseTake(*taskList, run.refused, run.next,
                   QStringLiteral("Take %1: %2").arg(job.name, why));
        ++run.next;
        nextTake();
        return;
    }
    // Progress per take: the job's bars, and its statuses on the take's row.
    jobListRows = QList<int>(decision.settings.rows.size(), run.next);
    startJob(decision.settings);
}

void TMainForm::takeJobFinished() {
    TakeRun& run = *takeRun_;
    const int k = run.next++;
    const TakeJobs::Job& job = run.jobs[k];
    const JobResult result = joinJob->result();
    jobEnded(JobResult{}, false);  // the caption loses the job's percentage
    jobListRows.clear();
    using Outcome = JobResult::Outcome;
    if (result.outcome == Outcome::Success) {
        run.written << result.outputPath;
        // A few small text files and the headers of the take's files: read here, between jobs.
        if (const QString said = TakeJobs::writeSubtitles(job); !said.isEmpty()) run.notes << said;
        nextTake();
        return;
    }
    const QString end = result.message.section(QLatin1Char('\n'), 0, 0).trimmed();
    refuseTake(*taskList, run.refused, k,
               QStringLiteral("Take %1 was not joined%2")
                   .arg(job.name, end.isEmpty() ? QString() : QStringLiteral(": ") + end));
    // Stop stops the takes still to come as well.
    if (result.outcome == Outcome::CancelledConversion ||
        result.outcome == Outcome::CancelledJoin) {
        stopTakes();
        return;
    }
    nextTake();
}

void TMainForm::stopTakes() {
    TakeRun& run = *takeRun_;
    for (; run.next < run.jobs.size(); ++run.next)
        refuseTake(*taskList, run.refused, run.next,
                   QStringLiteral("Take %1 was not joined: stopped").arg(run.jobs[run.next].name));
    finishTakeJobs();
}

void TMainForm::finishTakeJobs() {
    const std::shared_ptr<TakeRun> run = std::exchange(takeRun_, nullptr);
    if (!run->written.isEmpty()) {
        lastWritten_ = run->written.last();
        lastWrittenFor_ = edtOutputFile->text();
    }
    reportTakeJobs(*this, run->prefs, run->written, run->refused, run->notes);
    JobPresenter::putPanelsBack(*this);
    SetIdleControls();
    jobActive = false;
    updateCopyPlanSummary();
    finishPendingClose();
}

void TMainForm::tbtnStopClick() {
    // Between two takes, while the next one's checks run: the takes still to come are stopped.
    if (takeRun_ && startChecking) {
        startChecks->cancelAll();
        startChecking = false;
        stopTakes();
        return;
    }
    if (joinJob) joinJob->stop();
}

void TMainForm::timerTimeTimer() {
    jobClock.tick(pgbTotal->value(), joinJob && joinJob->joinCopies());
    labElapsed->setText(SecondsToTimeText(jobClock.elapsed()));
    // Blank until the job has enough to go on: an early guess is wild.
    const std::optional<int> remaining = jobClock.remaining();
    labRemaining->setText(remaining ? SecondsToTimeText(*remaining) : QString());
}

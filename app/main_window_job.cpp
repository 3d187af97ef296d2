// The Start and Stop handlers and the job timer; the join job itself lives in engine/.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QTreeView>

#include "app/completion_action.h"
#include "app/job_presenter.h"
#include "app/main_window.h"
#include "app/preferences.h"
#include "app/program_info.h"
#include "app/settings_form.h"
#include "engine/join_request.h"
#include "engine/take_jobs.h"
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

JobResult TMainForm::runJob(const JoinJobSettings& settings) {
    joinJob.reset();
    joinJob = std::make_unique<JoinJob>(settings);
    JoinJob* job = joinJob.get();
    new JobPresenter(*this, *job);
    // The handler returns only when the job is over, so a close during the job waits for it.
    QEventLoop loop;
    connect(job, &JoinJob::finished, &loop, &QEventLoop::quit);
    job->start();
    if (!job->isFinished()) loop.exec();
    timerTime->stop();
    return job->result();
}

void TMainForm::tbtnStartClick() {
    // Rows still being read have no length yet, which the checks and the job rely on.
    if (jobActive || taskList->isProbing() || startWaitsForPlan) return;
    // The list's plan reads the rows' stream facts on its worker; Start's checks find them there
    // once it is done, instead of reading the same files again on the window's thread.
    if (copyPlanQueued || copyPlanRunning) {
        startWaitsForPlan = true;
        const bool shown = isVisible();
        QEventLoop wait;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, &wait, [this, &wait] {
            if (!copyPlanQueued && !copyPlanRunning) wait.quit();
        });
        poll.start();
        wait.exec();
        startWaitsForPlan = false;
        // Closed meanwhile, rows added that are still read, or the plan could not settle.
        if (copyPlanQueued || copyPlanRunning || taskList->isProbing() || (shown && !isVisible()))
            return;
    }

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
    const JoinDecision decision = decideJoin(joinRequest(prefs, &listRows));
    if (!confirmStart(decision)) return;
    jobListRows = listRows;

    SetBusyControls();
    // The rows show what the job does now.
    labCopyPlan->hide();
    jobActive = true;
    const JobResult result = runJob(decision.settings);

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
    QList<QList<JobRow>> inputs;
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
        inputs << rowInputs(*taskList, i);
    }
    const QList<TakeJobs::Job> jobs = TakeJobs::forTakes(takes, folder, opSettingForm->OutputExt());

    SetBusyControls();
    labCopyPlan->hide();
    jobActive = true;
    QStringList written, refused;
    const auto refuse = [&](int row, const QString& why) {
        refused << why;
        ltvItemData rec;
        rec.Status = QStringLiteral("Not joined");
        taskList->WriteTaskRow(row, 2, rec);
    };
    for (int k = 0; k < jobs.size(); ++k) {
        const TakeJobs::Job& job = jobs[k];
        // Closed meanwhile: the takes not begun are not begun.
        if (closePending_) break;
        if (!job.refusal.isEmpty()) {
            refuse(k, job.refusal);
            continue;
        }
        JoinRequest request = joinRequest(prefs);
        request.rows = inputs[k];
        request.outputText = job.output;
        request.minimumRows = 1;
        const JoinDecision decision = decideJoin(request);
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
            refuse(k, QStringLiteral("Take %1: %2").arg(job.name, why));
            continue;
        }
        // Progress per take: the job's bars, and its statuses on the take's row.
        jobListRows = QList<int>(request.rows.size(), k);
        const JobResult result = runJob(decision.settings);
        jobEnded(JobResult{}, false);  // the caption loses the job's percentage
        jobListRows.clear();
        using Outcome = JobResult::Outcome;
        if (result.outcome == Outcome::Success) {
            written << result.outputPath;
            continue;
        }
        const QString end = result.message.section(QLatin1Char('\n'), 0, 0).trimmed();
        refuse(k, QStringLiteral("Take %1 was not joined%2")
                      .arg(job.name, end.isEmpty() ? QString() : QStringLiteral(": ") + end));
        // Stop stops the takes still to come as well.
        if (result.outcome == Outcome::CancelledConversion ||
            result.outcome == Outcome::CancelledJoin) {
            for (int rest = k + 1; rest < jobs.size(); ++rest)
                refuse(rest,
                       QStringLiteral("Take %1 was not joined: stopped").arg(jobs[rest].name));
            break;
        }
    }
    if (!written.isEmpty()) {
        lastWritten_ = written.last();
        lastWrittenFor_ = edtOutputFile->text();
    }
    reportTakeJobs(*this, prefs, written, refused);
    JobPresenter::putPanelsBack(*this);
    SetIdleControls();
    jobActive = false;
    updateCopyPlanSummary();
    finishPendingClose();
}

void TMainForm::tbtnStopClick() {
    if (joinJob) joinJob->stop();
}

void TMainForm::timerTimeTimer() {
    jobClock.tick(pgbTotal->value(), joinJob && joinJob->joinCopies());
    labElapsed->setText(SecondsToTimeText(jobClock.elapsed()));
    // Blank until the job has enough to go on: an early guess is wild.
    const std::optional<int> remaining = jobClock.remaining();
    labRemaining->setText(remaining ? SecondsToTimeText(*remaining) : QString());
}

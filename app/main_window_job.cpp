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
#include <QTreeWidget>

#include "app/completion_action.h"
#include "app/job_presenter.h"
#include "app/main_window.h"
#include "app/preferences.h"
#include "app/program_info.h"
#include "app/settings_form.h"
#include "engine/join_request.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "platform/shell.h"
#include "profiles/output_settings.h"
#include "profiles/profile.h"
#include "tasks/task_list.h"
#include "tasks/time_text.h"

JoinRequest TMainForm::joinRequest(const PreferenceValues& prefs) const {
    JoinRequest request;
    for (int i = 0; i < taskList->count(); ++i) {
        ltvItemData rec;
        taskList->ReadTaskRow(i, -2, rec);
        request.rows << JobRow{rec.FileName, rec.LengthSec};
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
    const JoinDecision decision = decideJoin(joinRequest(prefs));
    if (!confirmStart(decision)) return;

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

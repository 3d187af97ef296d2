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

namespace {

// The folder of a file, without its trailing "/" unless it is the root.
QString folderToOpen(const QString& path) {
    const QString folder = extractFilePath(path);
    return folder.size() > 1 ? folder.chopped(1) : folder;
}

// The finishing message, naming the file written: it is not always the name asked for.
QString completedText(const QString& written) {
    return QStringLiteral("The joining is completed successfully.\nSaved as: ") + written;
}

}  // namespace

void TMainForm::tbtnStartClick() {
    // Rows still being read have no length yet, which the checks and the job rely on.
    if (jobActive || taskList->isProbing()) return;

    const auto info = [this](const QString& caption, const QString& text) {
        showMessage(this, QMessageBox::Information, caption, text);
    };

    const PreferenceValues prefs = SettingForm->values();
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

    const JoinDecision decision = decideJoin(request);
    // The extension is appended to the box even when a later check refuses.
    if (!decision.outputPath.isEmpty() && decision.outputPath != edtOutputFile->text())
        edtOutputFile->setText(decision.outputPath);
    const bool enoughRows = decision.message.focus != StartRefusal::Focus::TaskList;
    // With enough rows the task list takes the focus before the output checks.
    if (enoughRows) ltvTask->setFocus();
    if (decision.kind == JoinDecision::Kind::Refused) {
        info(decision.message.caption, decision.message.text);
        if (enoughRows) edtOutputFile->setFocus();
        return;
    }
    if (decision.spaceWarning) {
        const auto answer =
            showMessage(this, QMessageBox::Question, decision.spaceWarning->caption,
                        decision.spaceWarning->text, QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            edtOutputFile->setFocus();
            return;
        }
    }
    if (decision.kind == JoinDecision::Kind::AskOverwrite) {
        const auto answer = showMessage(this, QMessageBox::Question, decision.message.caption,
                                        decision.message.text, QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            edtOutputFile->setFocus();
            return;
        }
    }
    const JoinJobSettings& settings = decision.settings;

    SetBusyControls();
    // The rows show what the job does now.
    labCopyPlan->hide();

    const auto showProgressPanel = [this] {
        panBottomCenter->hide();
        panBottomLeft->show();
    };
    const auto putPanelsBack = [this] {
        panBottomLeft->hide();
        panBottomCenter->show();
    };

    joinJob.reset();
    joinJob = std::make_unique<JoinJob>(settings);
    JoinJob* job = joinJob.get();
    connect(job, &JoinJob::phaseStarted, this, [=, this](JoinJob::Phase phase) {
        if (phase == JoinJob::Phase::Conversion) {
            labConvertingFile->show();
            labElapsed->clear();
            labRemaining->clear();
            showProgressPanel();
            jobClock.reset();
            timerTime->start();
        } else {
            // A copying join names the file it copies; an encoding one reads them all at once.
            labConvertingFile->setVisible(joinJob && joinJob->joinCopies());
            showProgressPanel();
        }
    });
    connect(job, &JoinJob::processTitleChanged, labProcessTitle, &QLabel::setText);
    connect(job, &JoinJob::convertingFileChanged, labConvertingFile, &QLabel::setText);
    connect(job, &JoinJob::rowStatusChanged, this, [this](int index, const QString& status) {
        ltvItemData rec;
        rec.Status = status;
        taskList->WriteTaskRow(index, 2, rec);
    });
    connect(job, &JoinJob::progressChanged, this, [this](int current, int total) {
        pgbCurrent->setValue(current);
        pgbTotal->setValue(total);
        labCurProgress->setText(JoinJob::percentText(pgbCurrent->value()));
        labTotalProgress->setText(JoinJob::percentText(pgbTotal->value()));
    });
    connect(job, &JoinJob::outputChunk, Memo1, &QPlainTextEdit::setPlainText);

    jobActive = true;
    // The handler returns only when the job is over, so a close during the job waits for it.
    QEventLoop loop;
    connect(job, &JoinJob::finished, &loop, &QEventLoop::quit);
    job->start();
    if (!job->isFinished()) loop.exec();
    timerTime->stop();

    const JobResult result = job->result();
    // The last estimate was taken up to a second ago: a finished job has nothing left.
    if (result.outcome == JobResult::Outcome::Success) labRemaining->setText(SecondsToTimeText(0));
    jobEnded(result);
    switch (result.outcome) {
        case JobResult::Outcome::Success:
            // "Not overwrite" may have written another name: Open must play the file written.
            if (result.outputPath != edtOutputFile->text())
                edtOutputFile->setText(result.outputPath);
            if (prefs.autoTurnOff) {
                requestPowerOff();
                closeByProgram();
            } else if (prefs.autoExit) {
                closeByProgram();
            } else {
                // A fallback the job took is said here, so nobody wonders why it took longer.
                info(QStringLiteral("Complete"),
                     completedText(result.outputPath) +
                         (result.message.isEmpty() ? QString()
                                                   : QStringLiteral("\n\n") + result.message));
                if (prefs.autoOpenDir)
                    shellOpenPath(this, folderToOpen(result.outputPath),
                                  QStringLiteral("The output folder"));
            }
            break;
        case JobResult::Outcome::CancelledConversion:
            info(QStringLiteral("Cancel"), QStringLiteral("The Coversion is canceled."));
            break;
        case JobResult::Outcome::CancelledJoin:
            info(QStringLiteral("Cancel"), QStringLiteral("The Joining is canceled."));
            break;
        case JobResult::Outcome::Failed:
            showMessage(this, QMessageBox::Critical, QStringLiteral("Error"), result.message);
            break;
        case JobResult::Outcome::CouldNotStart:
            showMessage(this, QMessageBox::NoIcon, QString::fromUtf8(ProgramInfo::ProgramName),
                        result.message);
            break;
        case JobResult::Outcome::NoTempFolder:
            showMessage(this, QMessageBox::Critical, QString::fromUtf8(ProgramInfo::ProgramName),
                        result.message);
            break;
        case JobResult::Outcome::Refused:
            info(QString::fromLatin1(CommandLineBuilder::Mp2BitrateCaption), result.message);
            break;
        case JobResult::Outcome::Running:
            break;
    }
    // Whatever the end, the profile and output boxes come back, even when a close is pending.
    putPanelsBack();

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
    labRemaining->setText(SecondsToTimeText(jobClock.remaining()));
}

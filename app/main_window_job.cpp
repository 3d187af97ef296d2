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
#include "engine/start_checks.h"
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
    const QString folder = ExtractFilePath(path);
    return folder.size() > 1 ? folder.chopped(1) : folder;
}

}  // namespace

void TMainForm::tbtnStartClick() {
    if (jobActive) return;

    const auto info = [this](const QString& caption, const QString& text) {
        ShowMessage(this, QMessageBox::Information, caption, text);
    };

    const auto refuse = [&](const StartRefusal& refusal) {
        info(refusal.caption, refusal.text);
        if (refusal.focus == StartRefusal::Focus::OutputFile) edtOutputFile->setFocus();
    };

    const int rowCount = taskList->count();
    if (const auto refusal = StartChecks::rowCount(rowCount)) {
        info(refusal->caption, refusal->text);
        return;
    }
    ltvTask->setFocus();

    if (const auto refusal = StartChecks::outputPath(edtOutputFile->text())) {
        refuse(*refusal);
        return;
    }
    const QString output = StartChecks::withOutputExt(edtOutputFile->text(), OutputExt());
    if (output != edtOutputFile->text()) edtOutputFile->setText(output);

    QList<JobRow> rows;
    QStringList inputs;
    for (int i = 0; i < rowCount; ++i) {
        ltvItemData rec;
        taskList->ReadTaskRow(i, -2, rec);
        rows << JobRow{rec.FileName, rec.LengthSec};
        inputs << rec.FileName;
    }
    if (const auto refusal = StartChecks::outputIsInput(output, inputs)) {
        refuse(*refusal);
        return;
    }

    const PreferenceValues prefs = SettingForm->values();
    JoinJobSettings settings;
    settings.rows = rows;
    settings.tempDir = prefs.tempDir;
    settings.appDir = AppDir;
    settings.outputPath = output;
    settings.renameExisting = prefs.overwriteMode == OverwriteMode::Rename;
    settings.outputExt = OutputExt();
    settings.profilePath = ProfilePathFor(cmbProfile->currentText());
    settings.choices = opSettingForm->choices();
    settings.encoderPath = encoderPath;
    settings.programName = QString::fromUtf8(ProgramInfo::ProgramName);

    // Checked before anything is converted; the job builds the options again for the join.
    const OptionStringResult options =
        CommandLineBuilder(settings.profilePath, settings.choices).optionString();
    if (!options.ok) {
        info(QString::fromLatin1(CommandLineBuilder::Mp2BitrateCaption), options.error);
        return;
    }

    if (QFileInfo::exists(output) && prefs.overwriteMode == OverwriteMode::Ask) {
        const StartRefusal question = StartChecks::existingOutputQuestion();
        const auto answer = ShowMessage(this, QMessageBox::Question, question.caption,
                                        question.text, QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            edtOutputFile->setFocus();
            return;
        }
    }

    SetBusyControls();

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
            labConvertingFile->hide();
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
    jobEnded(result);
    switch (result.outcome) {
        case JobResult::Outcome::Success:
            if (prefs.autoTurnOff) {
                RequestPowerOff();
                close();
            } else if (prefs.autoExit) {
                close();
            } else {
                info(QStringLiteral("Complete"),
                     QStringLiteral("The joining is completed successfully."));
                if (prefs.autoOpenDir) ShellOpenPath(this, folderToOpen(result.outputPath));
                putPanelsBack();
            }
            break;
        case JobResult::Outcome::CancelledConversion:
            info(QStringLiteral("Cancel"), QStringLiteral("The Coversion is canceled."));
            putPanelsBack();
            break;
        case JobResult::Outcome::CancelledJoin:
            info(QStringLiteral("Cancel"), QStringLiteral("The Joining is canceled."));
            putPanelsBack();
            break;
        case JobResult::Outcome::Failed:
            ShowMessage(this, QMessageBox::Critical, QStringLiteral("Error"), result.message);
            putPanelsBack();
            break;
        case JobResult::Outcome::CouldNotStart:
            ShowMessage(this, QMessageBox::NoIcon, QString::fromUtf8(ProgramInfo::ProgramName),
                        result.message);
            putPanelsBack();
            break;
        case JobResult::Outcome::NoTempFolder:
            ShowMessage(this, QMessageBox::Critical, QString::fromUtf8(ProgramInfo::ProgramName),
                        result.message);
            putPanelsBack();
            break;
        case JobResult::Outcome::Refused:
            info(QString::fromLatin1(CommandLineBuilder::Mp2BitrateCaption), result.message);
            putPanelsBack();
            break;
        case JobResult::Outcome::Running:
            break;
    }

    SetIdleControls();
    jobActive = false;
    finishPendingClose();
}

void TMainForm::tbtnStopClick() {
    if (joinJob) joinJob->stop();
}

void TMainForm::timerTimeTimer() {
    jobClock.tick(pgbTotal->value());
    labElapsed->setText(SecondsToTimeText(jobClock.elapsed()));
    labRemaining->setText(SecondsToTimeText(jobClock.remaining()));
}

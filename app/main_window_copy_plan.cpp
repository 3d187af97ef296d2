// Before Start, with a Copy profile, the rows say which of them the job will copy and which it
// must convert, so nobody waits for an encode they did not expect. Working it out reads every
// row's streams, which takes seconds for many or distant files: it runs on a thread of its own.
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <exception>
#include <optional>

#include "app/main_window.h"
#include "engine/command_line.h"
#include "engine/copy_plan.h"
#include "engine/join_job.h"
#include "platform/app_error.h"
#include "platform/background_work.h"
#include "platform/error_handler.h"
#include "profiles/output_settings.h"
#include "profiles/profile.h"
#include "tasks/task_list.h"

namespace {

bool isPlanStatus(const QString& status) {
    return status == QLatin1String(CopyPlan::StatusCopy) ||
           status.startsWith(QLatin1String("Convert: "));
}

struct PlanOutcome {
    std::optional<CopyPlan> plan;
    QString error;
};

// `plan` null: no Copy profile, the rows go back to "OK".
void applyPlan(TaskList& list, const CopyPlan* plan) {
    for (int i = 0; i < list.count(); ++i) {
        ltvItemData rec;
        list.ReadTaskRow(i, 2, rec);
        // Statuses a job wrote ("Complete", "Failed") stay until the plan has something to say,
        // and so does a row still being read.
        if (!plan && !isPlanStatus(rec.Status)) continue;
        // A refused take says why whatever the plan: it is not joined as it stands.
        const QString refusal = list.takeRow(i).refusal;
        const QString status = !refusal.isEmpty() ? QStringLiteral("Refused: ") + refusal
                               : plan             ? plan->statusText(i)
                                                  : QStringLiteral("OK");
        if (status == rec.Status) continue;
        rec.Status = status;
        list.WriteTaskRow(i, 2, rec);
    }
}

}  // namespace

void TMainForm::queueCopyPlan() {
    // Whatever changed, a plan worked out before no longer fits the rows.
    ++copyPlanGeneration;
    // Rows come in bursts (a folder, a drop): decide once they are all there.
    if (copyPlanQueued) return;
    copyPlanQueued = true;
    QTimer::singleShot(0, this, [this] {
        copyPlanQueued = false;
        showCopyPlan();
    });
}

void TMainForm::showCopyPlan() {
    ++copyPlanGeneration;
    // Rows still being read have no length yet; their last answer asks again.
    if (jobActive || !opSettingForm || taskList->isAdding() || taskList->isProbing()) {
        planSettled(false);
        return;
    }
    // One plan at a time: the running one sees the generation has moved on and asks again.
    if (copyPlanRunning) return;
    const bool copy =
        CopyPlan::profileKind(ProfileFile(profilePathFor(cmbProfile->currentText())),
                              opSettingForm->choices()) == CopyPlan::ProfileKind::Copy;
    QList<JobRow> rows;
    for (int i = 0; i < taskList->count(); ++i) {
        ltvItemData rec;
        taskList->ReadTaskRow(i, -2, rec);
        rows << JobRow{rec.FileName, rec.LengthSec};
    }
    encodingSummary.clear();
    if (!copy || rows.isEmpty()) {
        copyPlan.reset();
        // An encoding profile makes one format of every video: the line says which.
        if (!rows.isEmpty())
            encodingSummary =
                QStringLiteral("Every video is encoded into ") +
                CommandLineBuilder(ProfileFile(profilePathFor(cmbProfile->currentText())),
                                   opSettingForm->choices())
                    .outputFormatText();
        applyPlan(*taskList, nullptr);
        updateCopyPlanSummary();
        planSettled(true);
        return;
    }
    if (!copyPlanWorker) copyPlanWorker = new BackgroundWork(this);
    copyPlanRunning = true;
    const quint64 generation = copyPlanGeneration;
    const QString outputExt = opSettingForm->OutputExt();
    copyPlanWorker->post(
        [rows, outputExt](const BackgroundWork::Stop&) {
            PlanOutcome outcome;
            try {
                outcome.plan = CopyPlan::forRows(rows, outputExt);
            } catch (const AppError& e) {
                outcome.error = e.message();
            } catch (const std::exception& e) {
                outcome.error = QString::fromUtf8(e.what());
            }
            return outcome;
        },
        [this, generation, rows, outputExt](const PlanOutcome& outcome) {
            copyPlanRunning = false;
            if (generation != copyPlanGeneration) {
                showCopyPlan();
                return;
            }
            if (jobActive) return;
            if (!outcome.error.isEmpty()) {
                showUnexpectedError(outcome.error);
                planSettled(false);
                return;
            }
            copyPlanTracks.clear();
            copyPlan = outcome.plan;
            copyPlanRows = rows;
            copyPlanExt = outputExt;
            if (outcome.plan && outcome.plan->rowCount() == taskList->count()) {
                applyPlan(*taskList, &*outcome.plan);
                copyPlanTracks = outcome.plan->tracksSummary();
            }
            updateCopyPlanSummary();
            planSettled(true);
        });
}

void TMainForm::updateCopyPlanSummary() {
    int copied = 0, converted = 0, cannot = 0;
    for (int i = 0; i < taskList->count(); ++i) {
        ltvItemData rec;
        taskList->ReadTaskRow(i, 2, rec);
        if (rec.Status == QLatin1String(CopyPlan::StatusCopy))
            ++copied;
        else if (rec.Status.startsWith(QLatin1String("Convert: ")))
            ++converted;
        else if (rec.Status.startsWith(QLatin1String("Cannot convert: ")))
            ++cannot;
    }
    QString text = CopyPlan::summaryText(copied, converted, cannot);
    // Rows a job has marked ("Complete") keep the line away until the plan is asked again.
    if (text.isEmpty() && copied + converted + cannot == 0 && !encodingSummary.isEmpty()) {
        bool planned = taskList->count() > 0;
        for (int i = 0; planned && i < taskList->count(); ++i) {
            ltvItemData rec;
            taskList->ReadTaskRow(i, 2, rec);
            planned = rec.Status == QLatin1String("OK");
        }
        if (planned) text = encodingSummary;
    }
    // Which tracks the join keeps, and what it leaves out, is said before Start too: a few
    // lines under the list, all of them in the line's tooltip.
    QString tip;
    if (!text.isEmpty() && !copyPlanTracks.isEmpty()) {
        constexpr int kShown = 4;
        QStringList lines = copyPlanTracks.split(QLatin1Char('\n'));
        tip = copyPlanTracks;
        if (lines.size() > kShown) {
            const auto more = lines.size() - (kShown - 1);
            lines = lines.mid(0, kShown - 1);
            lines << QStringLiteral("... and %1 more (point here for all)").arg(more);
        }
        text += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    }
    labCopyPlan->setToolTip(tip);
    labCopyPlan->setText(text);
    labCopyPlan->setVisible(!text.isEmpty());
}

// Before Start, with a Copy profile, the rows say which of them the job will copy and which it
// must convert, so nobody waits for an encode they did not expect.
#include <QComboBox>
#include <QTimer>

#include "app/main_window.h"
#include "engine/copy_plan.h"
#include "engine/join_job.h"
#include "profiles/output_settings.h"
#include "profiles/profile.h"
#include "tasks/task_list.h"

namespace {

bool isPlanStatus(const QString& status) {
    return status == QLatin1String(CopyPlan::StatusCopy) ||
           status.startsWith(QLatin1String("Convert: "));
}

}  // namespace

void TMainForm::queueCopyPlan() {
    // Rows come in bursts (a folder, a drop): decide once they are all there.
    if (copyPlanQueued) return;
    copyPlanQueued = true;
    QTimer::singleShot(0, this, [this] {
        copyPlanQueued = false;
        showCopyPlan();
    });
}

void TMainForm::showCopyPlan() {
    if (jobActive || !opSettingForm || taskList->isAdding()) return;
    const bool copy =
        CopyPlan::profileKind(ProfileFile(ProfilePathFor(cmbProfile->currentText())),
                              opSettingForm->choices()) == CopyPlan::ProfileKind::Copy;
    QList<JobRow> rows;
    QStringList statuses;
    for (int i = 0; i < taskList->count(); ++i) {
        ltvItemData rec;
        taskList->ReadTaskRow(i, -2, rec);
        rows << JobRow{rec.FileName, rec.LengthSec};
        statuses << rec.Status;
    }
    const std::optional<CopyPlan> plan =
        copy && !rows.isEmpty()
            ? std::optional<CopyPlan>(CopyPlan::forRows(rows, opSettingForm->OutputExt()))
            : std::nullopt;
    for (int i = 0; i < rows.size(); ++i) {
        // Statuses a job wrote ("Complete", "Failed") stay until the plan has something to say.
        QString status = plan ? plan->statusText(i) : QStringLiteral("OK");
        if (!plan && !isPlanStatus(statuses[i])) continue;
        if (status == statuses[i]) continue;
        ltvItemData rec;
        rec.Status = status;
        taskList->WriteTaskRow(i, 2, rec);
    }
}

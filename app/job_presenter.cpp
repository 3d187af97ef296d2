/*
 * Forwards a running `JoinJob`'s signals to the main window's labels, bars, task rows and output
 * box. The presenter is a child of the job, so it is destroyed with it. Phase starts restart the
 * clock and swap in the progress panel.
 */
#include "app/job_presenter.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

#include "app/main_window.h"
#include "tasks/task_list.h"

JobPresenter::JobPresenter(TMainForm& window, JoinJob& job)
    : QObject(&job), window_(window), job_(job) {
    connect(&job, &JoinJob::phaseStarted, this, &JobPresenter::onPhaseStarted);
    connect(&job, &JoinJob::processTitleChanged, window.labProcessTitle, &QLabel::setText);
    connect(&job, &JoinJob::convertingFileChanged, window.labConvertingFile, &QLabel::setText);
    connect(&job, &JoinJob::rowStatusChanged, this, [this](int index, const QString& status) {
        ltvItemData rec;
        rec.Status = status;
        // The job's index is mapped to its list row through `jobListRows`; without an entry the
        // row has the same number. The status goes to column 2.
        window_.taskList->WriteTaskRow(window_.jobListRows.value(index, index), 2, rec);
    });
    connect(&job, &JoinJob::progressChanged, this, [this](int current, int total) {
        window_.pgbCurrent->setValue(current);
        window_.pgbTotal->setValue(total);
        // The percentage is read back from the bar, because a bar ignores a value outside its
        // range, so the label shows what the bar shows.
        window_.labCurProgress->setText(JoinJob::percentText(window_.pgbCurrent->value()));
        window_.labTotalProgress->setText(JoinJob::percentText(window_.pgbTotal->value()));
    });
    connect(&job, &JoinJob::outputChunk, window.Memo1, &QPlainTextEdit::setPlainText);
}

void JobPresenter::showProgressPanel(TMainForm& window) {
    window.panBottomCenter->hide();
    window.panBottomLeft->show();
}

void JobPresenter::putPanelsBack(TMainForm& window) {
    window.panBottomLeft->hide();
    window.panBottomCenter->show();
}

void JobPresenter::onPhaseStarted(JoinJob::Phase phase) {
    // The clock runs from the job's first phase: a job that only copies has no conversions.
    if (phase == JoinJob::Phase::Conversion || !window_.timerTime->isActive()) {
        window_.labElapsed->clear();
        window_.labRemaining->clear();
        window_.jobClock.reset();
        window_.timerTime->start();
    }
    // A copying join names the file it copies; an encoding one reads them all at once.
    window_.labConvertingFile->setVisible(phase == JoinJob::Phase::Conversion || job_.joinCopies());
    showProgressPanel(window_);
}

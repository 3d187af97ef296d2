#pragma once

#include <QObject>

#include "engine/join_job.h"

class TMainForm;

// Shows a running job in the main window: its phases, title, file, row statuses, bars and the
// encoder's last output. The window's sibling of the headless progress printer.
class JobPresenter : public QObject {
    Q_OBJECT
public:
    JobPresenter(TMainForm& window, JoinJob& job);

    // The progress panel in place of the profile and output boxes, and back.
    static void showProgressPanel(TMainForm& window);
    static void putPanelsBack(TMainForm& window);

private:
    void onPhaseStarted(JoinJob::Phase phase);

    TMainForm& window_;
    JoinJob& job_;
};

// Saves pictures of the program's windows: screenshots OUTDIR APPDIR CLIPDIR
// Run it under xvfb-run on a copy of the application folder (docs/take-screenshots.sh does).
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "app/about_form.h"
#include "app/application_windows.h"
#include "app/main_window.h"
#include "app/settings_form.h"
#include "platform/app_folder.h"
#include "platform/error_handler.h"
#include "platform/message_box.h"
#include "profiles/output_settings.h"
#include "tasks/task_list.h"

namespace {

// Messages at the end of the job are answered at once.
class SilentBoxes : public MessageBoxSeam {
public:
    QMessageBox::StandardButton show(QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                     QMessageBox::StandardButtons) override {
        return QMessageBox::Ok;
    }
};

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void save(QWidget* w, const QString& out, const QString& name) {
    settle(300);
    w->grab().save(out + QLatin1Char('/') + name);
}

}  // namespace

int main(int argc, char** argv) {
    OrvaneApplication app(argc, argv);
    applyLook(app);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    const QString out = args[1];
    QDir().mkpath(out);
    setApplicationFolderForTests(args[2]);
    const QString clips = args[3];
    SilentBoxes boxes;
    installMessageBoxSeam(&boxes);

    {
        auto windows = createApplicationWindows({});
        windows->MainForm->show();
        save(windows->MainForm.get(), out, QStringLiteral("main-window.png"));
        windows->opSettingForm->show();
        save(windows->opSettingForm.get(), out, QStringLiteral("output-settings.png"));
        windows->opSettingForm->hide();
        windows->SettingForm->show();
        save(windows->SettingForm.get(), out, QStringLiteral("settings.png"));
        windows->SettingForm->hide();
        windows->AboutForm->show();
        save(windows->AboutForm.get(), out, QStringLiteral("about.png"));
        windows->AboutForm->hide();
    }

    auto windows = createApplicationWindows({clips});
    TMainForm* main = windows->MainForm.get();
    main->show();
    const QString joined = clips + QStringLiteral("/Holiday.avi");
    main->edtOutputFile->setText(joined);
    // The rows fill in as they are read; the picture and Start want them all read.
    while (main->taskList->isProbing()) settle(50);
    save(main, out, QStringLiteral("main-window-list.png"));
    // Well into the job, with the clock running: take the picture, then stop the job.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, main, [&] {
        const bool running = main->labElapsed->text() >= QStringLiteral("00:00:03") &&
                             main->pgbTotal->value() >= 25 && !main->labRemaining->text().isEmpty();
        if (!running) return;
        poll.stop();
        const int needed = main->panBottomLeft->layout()->minimumSize().width();
        if (needed > main->panBottomLeft->width())
            qWarning("the progress panel needs %d pixels", needed);
        main->grab().save(out + QStringLiteral("/main-window-job.png"));
        main->tbtnStopClick();
    });
    poll.start(100);
    main->tbtnStartClick();
    settle(500);
    QFile::remove(joined);
    return 0;
}

// Saves pictures of the program's windows: screenshots OUTDIR APPDIR [program arguments...]
// Run it under xvfb-run (docs/take-screenshots.sh does).
#include <QDir>
#include <QTimer>
#include <QWidget>

#include "app/about_form.h"
#include "app/application_windows.h"
#include "app/main_window.h"
#include "app/settings_form.h"
#include "platform/app_folder.h"
#include "platform/error_handler.h"
#include "profiles/output_settings.h"

int main(int argc, char** argv) {
    OrvaneApplication app(argc, argv);
    ApplyLook(app);
    const QStringList args = app.arguments();
    const QString out = args.value(1, QStringLiteral("."));
    QDir().mkpath(out);
    setApplicationFolderForTests(args.value(2));
    const QStringList files = args.mid(3);
    auto windows = CreateApplicationWindows(files);
    TMainForm* main = windows->MainForm.get();
    main->show();
    auto save = [&](QWidget* w, const QString& name) {
        QCoreApplication::processEvents();
        w->grab().save(out + QLatin1Char('/') + name);
    };
    QTimer::singleShot(500, [&] {
        save(main, files.isEmpty() ? QStringLiteral("main-window.png") : QStringLiteral("main-window-list.png"));
        windows->opSettingForm->show();
        save(windows->opSettingForm.get(), QStringLiteral("output-settings.png"));
        windows->opSettingForm->hide();
        windows->SettingForm->show();
        save(windows->SettingForm.get(), QStringLiteral("settings.png"));
        windows->SettingForm->hide();
        windows->AboutForm->show();
        save(windows->AboutForm.get(), QStringLiteral("about.png"));
        windows->AboutForm->hide();
        app.quit();
    });
    return app.exec();
}

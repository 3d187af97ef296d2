// Saves pictures of the program's windows: screenshots OUTDIR [program arguments...]
// Run it under xvfb-run (docs/take-screenshots.sh does).
#include <QDir>
#include <QTimer>
#include <QWidget>

#include "app/about_form.h"
#include "app/application_windows.h"
#include "app/main_window.h"
#include "app/settings_form.h"
#include "platform/error_handler.h"
#include "profiles/output_settings.h"

int main(int argc, char** argv) {
    OrvaneApplication app(argc, argv);
    ApplyLook(app);
    const QStringList args = app.arguments();
    const QString out = args.value(1, QStringLiteral("."));
    QDir().mkpath(out);
    auto windows = CreateApplicationWindows(args.mid(2));
    TMainForm* main = windows->MainForm.get();
    main->show();
    auto save = [&](QWidget* w, const QString& name) {
        QCoreApplication::processEvents();
        w->grab().save(out + QLatin1Char('/') + name);
    };
    QTimer::singleShot(500, [&] {
        save(main, QStringLiteral("main-window.png"));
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

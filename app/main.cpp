/*
 * Starts the program either as the headless join command or as the main window. It refuses with a
 * usage hint when there is no display.
 */
#include <QStringList>
#include <cstdio>

#include "app/application_windows.h"
#include "app/headless_join.h"
#include "app/main_window.h"
#include "media/media_file.h"
#include "platform/error_handler.h"

int main(int argc, char** argv) {
    quietLibraryLog();
    // The headless command needs no display: it never creates a GUI application object.
    if (HeadlessJoin::wanted(argc, argv)) return HeadlessJoin::run(argc, argv);
    // This is checked before any application object exists, because Qt would abort without a
    // platform.
    if (!HeadlessJoin::displayAvailable()) {
        std::fputs(
            "orvane-video-joiner: no display to show the window on. To join without a window:\n"
            "  orvane-video-joiner --join --profile NAME --output FILE INPUT...\n"
            "(see orvane-video-joiner --help)\n",
            stderr);
        return 1;
    }

    OrvaneApplication app(argc, argv);
    applyLook(app);
    std::unique_ptr<ApplicationWindows> windows;
    // The program ends with status 1 when creating the windows threw or gave back no windows.
    if (!runGuarded([&] { windows = createApplicationWindows(app.arguments().mid(1)); }) ||
        !windows)
        return 1;
    windows->MainForm->show();
    return app.exec();
}

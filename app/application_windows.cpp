/*
 * Owns the program's windows and sets their shared look. createApplicationWindows builds the main
 * window first, then the About, Output Settings and Settings windows from values the main window
 * exposes. It then hands those three back to the main window through attachWindows. The destructor
 * tears them down in the opposite order. applyLook installs the Fusion style, a light palette with
 * a blue highlight, and a style sheet for the toolbar named Toolbar1 and for progress bars.
 */
#include "app/application_windows.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "app/about_form.h"
#include "app/main_window.h"
#include "app/settings_form.h"
#include "profiles/output_settings.h"

ApplicationWindows::ApplicationWindows() = default;

// Reverse declaration order would give the same sequence; the explicit resets keep the order from
// depending on how the header declares the members.
ApplicationWindows::~ApplicationWindows() {
    // The secondary windows refer to the main window: they go first.
    SettingForm.reset();
    opSettingForm.reset();
    AboutForm.reset();
    MainForm.reset();
}

std::unique_ptr<ApplicationWindows> createApplicationWindows(const QStringList& arguments) {
    auto windows = std::make_unique<ApplicationWindows>();
    windows->MainForm = std::make_unique<TMainForm>(arguments);
    TMainForm* main = windows->MainForm.get();
    // The About window reads versionText from the main window, so the main window must already be
    // fully constructed.
    windows->AboutForm = std::make_unique<TAboutForm>(main, main->versionText);
    windows->opSettingForm = std::make_unique<TopSettingForm>(main);
    windows->SettingForm = std::make_unique<TSettingForm>(main, main->AppDir, main->SaveDialog1);
    main->attachWindows(windows->AboutForm.get(), windows->opSettingForm.get(),
                        windows->SettingForm.get());
    return windows;
}

void applyLook(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Starting from the style's standard palette leaves every role not set below at Fusion's
    // value.
    QPalette p = app.style()->standardPalette();
    const QColor window(246, 247, 249);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(240, 244, 248));
    p.setColor(QPalette::Button, QColor(240, 242, 245));
    p.setColor(QPalette::Highlight, QColor(19, 157, 217));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::Link, QColor(0, 0, 255));
    app.setPalette(p);
    app.setStyleSheet(QStringLiteral(
        "QToolBar#Toolbar1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 #ffffff, stop:1 #e9eef3); border-bottom: 1px solid #c9d3dc; spacing: 0px; }"
        "QToolBar#Toolbar1 QToolButton { border: 1px solid transparent; border-radius: 4px; }"
        "QToolBar#Toolbar1 QToolButton:hover { background: #dff1fb; border-color: #9fd3ee; }"
        "QToolBar#Toolbar1 QToolButton:pressed { background: #c5e6f7; }"
        "QProgressBar { border: 1px solid #aab6c2; border-radius: 2px; background: #ffffff; }"
        "QProgressBar::chunk { background: #139dd9; }"));
}

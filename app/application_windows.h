#pragma once

#include <QStringList>
#include <memory>

class QApplication;
class TMainForm;
class TAboutForm;
class TopSettingForm;
class TSettingForm;

// Every window of the program, created at start-up in order and living until it ends.
struct ApplicationWindows {
    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TAboutForm> AboutForm;
    std::unique_ptr<TopSettingForm> opSettingForm;
    std::unique_ptr<TSettingForm> SettingForm;

    ApplicationWindows();
    ~ApplicationWindows();
    ApplicationWindows(const ApplicationWindows&) = delete;
    ApplicationWindows& operator=(const ApplicationWindows&) = delete;
};

// The main window first (its creation reads the version and applies the product texts), then
// the About, Output Settings and Settings windows, hidden.
std::unique_ptr<ApplicationWindows> createApplicationWindows(const QStringList& arguments);

// One look for every window and dialog: Fusion with our palette and style sheet.
void applyLook(QApplication& app);

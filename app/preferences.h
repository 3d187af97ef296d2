#pragma once

#include <QString>

#include "engine/overwrite_mode.h"
#include "platform/ini_file.h"

// The preference values in force, as held by the Settings window.
struct PreferenceValues {
    QString outputFile;
    QString tempDir;
    bool autoOpenDir = true;
    bool autoExit = false;
    bool autoTurnOff = false;
    OverwriteMode overwriteMode = OverwriteMode::Ask;
};

// Preferences.ini in the application folder, the one owner of its keys: section "Main" (read and
// written) and "Default" (read only). Every call reads or writes the file anew.
class Preferences {
public:
    explicit Preferences(const QString& appDir);

    static constexpr char Main[] = "Main";
    static constexpr char Default[] = "Default";
    static constexpr char Version[] = "Version";
    static constexpr char Profile[] = "Profile";
    static constexpr char OutputFile[] = "Output File";
    static constexpr char TempDir[] = "Temp Dir";
    static constexpr char AutoOpenDir[] = "Auto Open Dir";
    static constexpr char AutoExit[] = "Auto Exit";
    static constexpr char AutoTurnOff[] = "Auto Turn Off";
    static constexpr char Ask[] = "Ask";
    static constexpr char Overwrite[] = "Overwrite";
    static constexpr char Rename[] = "Rename";
    static constexpr char LastFolder[] = "Last Folder";

    const QString& fileName() const { return fileName_; }

    // The "Main" values the Settings window loads, with their fallbacks; outputFile is "Output
    // File" (the window itself takes the main window's box instead).
    PreferenceValues read() const;
    // The "Default" values of Load Default; tempDir is empty, as that section has no temp folder.
    PreferenceValues readDefaults() const;
    // Settings OK: the eight "Main" keys in their order. Throws AppError "Unable to write to ..."
    // at the first write that fails; the later keys are then not written.
    void write(const PreferenceValues& values);

    QString readVersion() const;
    int readProfile() const;
    void writeProfile(int index);
    QString readOutputFile() const;
    void writeOutputFile(const QString& path);
    QString readLastFolder() const;
    void writeLastFolder(const QString& folder);
    QString defaultTempDir() const;

    // The radio-group rule: among the three flags, read in the order Ask, Overwrite, Rename, the
    // last one that is set wins; none set gives None.
    static OverwriteMode overwriteModeOf(bool ask, bool overwrite, bool rename);

private:
    static PreferenceValues readSection(const IniValues& ini, const char* section,
                                        bool autoOpenDirFallback);

    QString appDir_;
    QString fileName_;
};

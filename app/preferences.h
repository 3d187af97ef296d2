#pragma once

#include <QString>

#include "platform/ini_file.h"

enum class OverwriteMode { None, Ask, Overwrite, Rename };

// The preference values in force, as held by the Settings window.
struct PreferenceValues {
    QString outputFile;
    QString tempDir;
    bool autoOpenDir = true;
    bool autoExit = false;
    bool autoTurnOff = false;
    OverwriteMode overwriteMode = OverwriteMode::Ask;
};

// Preferences.ini in the application folder: section "Main" (read and written) and "Default"
// (read only). Every access opens the file anew.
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

    IniFile& file() { return ini_; }
    const IniFile& file() const { return ini_; }

    QString readVersion() const;
    int readProfile() const;
    void writeProfile(int index);
    QString readOutputFile() const;
    void writeOutputFile(const QString& path);
    QString readLastFolder() const;
    void writeLastFolder(const QString& folder);
    QString defaultTempDir() const;

private:
    QString appDir_;
    IniFile ini_;
};

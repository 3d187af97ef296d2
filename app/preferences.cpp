/*
 * Maps the preference values to and from keys of Preferences.ini in the application folder. read
 * and readDefaults load the file once through IniValues and decode one section with readSection,
 * so "Main" and "Default" share the same keys and fallbacks, and only read adds the temp folder.
 * write and the single-key accessors open an IniFile for each call, so nothing is cached between
 * calls.
 */
#include "app/preferences.h"

#include "app/program_info.h"
#include "platform/ini_file.h"

namespace {
QString s(const char* text) { return QString::fromLatin1(text); }
}  // namespace

Preferences::Preferences(const QString& appDir)
    : appDir_(appDir), fileName_(appDir + QStringLiteral("Preferences.ini")) {}

// Tested as Rename, then Overwrite, then Ask, so the later flag wins when several are set: Ask and
// Rename both true give Rename.
OverwriteMode Preferences::overwriteModeOf(bool ask, bool overwrite, bool rename) {
    if (rename) return OverwriteMode::Rename;
    if (overwrite) return OverwriteMode::Overwrite;
    if (ask) return OverwriteMode::Ask;
    return OverwriteMode::None;
}

PreferenceValues Preferences::readSection(const IniValues& ini, const char* section,
                                          bool autoOpenDirFallback) {
    const QString name = s(section);
    PreferenceValues v;
    v.outputFile = ini.readString(name, s(OutputFile), QString());
    // read passes true, so a "Main" section without "Auto Open Dir" opens the folder; readDefaults
    // passes false.
    v.autoOpenDir = ini.readBool(name, s(AutoOpenDir), autoOpenDirFallback);
    v.autoExit = ini.readBool(name, s(AutoExit), false);
    v.autoTurnOff = ini.readBool(name, s(AutoTurnOff), false);
    // Ask falls back to true and the other two to false, so a section with none of the three keys
    // gives Ask.
    v.overwriteMode =
        overwriteModeOf(ini.readBool(name, s(Ask), true), ini.readBool(name, s(Overwrite), false),
                        ini.readBool(name, s(Rename), false));
    return v;
}

PreferenceValues Preferences::read() const {
    const IniValues ini = IniValues::read(fileName_);
    PreferenceValues v = readSection(ini, Main, true);
    v.tempDir = ini.readString(s(Main), s(TempDir), defaultTempDir());
    return v;
}

PreferenceValues Preferences::readDefaults() const {
    return readSection(IniValues::read(fileName_), Default, false);
}

void Preferences::write(const PreferenceValues& v) {
    IniFile ini(fileName_);
    const QString main = s(Main);
    ini.writeString(main, s(OutputFile), v.outputFile);
    ini.writeString(main, s(TempDir), v.tempDir);
    ini.writeBool(main, s(AutoOpenDir), v.autoOpenDir);
    ini.writeBool(main, s(AutoExit), v.autoExit);
    ini.writeBool(main, s(AutoTurnOff), v.autoTurnOff);
    // Ask, Overwrite and Rename each write exactly one flag true; None writes all three false,
    // which reads back as None.
    ini.writeBool(main, s(Ask), v.overwriteMode == OverwriteMode::Ask);
    ini.writeBool(main, s(Overwrite), v.overwriteMode == OverwriteMode::Overwrite);
    ini.writeBool(main, s(Rename), v.overwriteMode == OverwriteMode::Rename);
}

QString Preferences::readVersion() const {
    return IniFile(fileName_).readString(s(Main), s(Version), s(ProgramInfo::DefaultVersion));
}

int Preferences::readProfile() const {
    return IniFile(fileName_).readInteger(s(Main), s(Profile), 0);
}

void Preferences::writeProfile(int index) {
    IniFile(fileName_).writeInteger(s(Main), s(Profile), index);
}

QString Preferences::readOutputFile() const {
    return IniFile(fileName_).readString(s(Main), s(OutputFile), QString());
}

void Preferences::writeOutputFile(const QString& path) {
    IniFile(fileName_).writeString(s(Main), s(OutputFile), path);
}

QString Preferences::readLastFolder() const {
    return IniFile(fileName_).readString(s(Main), s(LastFolder), QString());
}

void Preferences::writeLastFolder(const QString& folder) {
    IniFile(fileName_).writeString(s(Main), s(LastFolder), folder);
}

// appDir_ is joined as it stands, so it must end in a separator, as the file name built in the
// constructor also needs.
QString Preferences::defaultTempDir() const { return appDir_ + QStringLiteral("temp/"); }

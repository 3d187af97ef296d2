#include "app/preferences.h"

#include "app/program_info.h"
#include "platform/ini_file.h"

namespace {
QString s(const char* text) { return QString::fromLatin1(text); }
}  // namespace

Preferences::Preferences(const QString& appDir)
    : appDir_(appDir), fileName_(appDir + QStringLiteral("Preferences.ini")) {}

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
    v.outputFile = ini.ReadString(name, s(OutputFile), QString());
    v.autoOpenDir = ini.ReadBool(name, s(AutoOpenDir), autoOpenDirFallback);
    v.autoExit = ini.ReadBool(name, s(AutoExit), false);
    v.autoTurnOff = ini.ReadBool(name, s(AutoTurnOff), false);
    v.overwriteMode =
        overwriteModeOf(ini.ReadBool(name, s(Ask), true), ini.ReadBool(name, s(Overwrite), false),
                        ini.ReadBool(name, s(Rename), false));
    return v;
}

PreferenceValues Preferences::read() const {
    const IniValues ini = IniValues::read(fileName_);
    PreferenceValues v = readSection(ini, Main, true);
    v.tempDir = ini.ReadString(s(Main), s(TempDir), defaultTempDir());
    return v;
}

PreferenceValues Preferences::readDefaults() const {
    return readSection(IniValues::read(fileName_), Default, false);
}

void Preferences::write(const PreferenceValues& v) {
    IniFile ini(fileName_);
    const QString main = s(Main);
    ini.WriteString(main, s(OutputFile), v.outputFile);
    ini.WriteString(main, s(TempDir), v.tempDir);
    ini.WriteBool(main, s(AutoOpenDir), v.autoOpenDir);
    ini.WriteBool(main, s(AutoExit), v.autoExit);
    ini.WriteBool(main, s(AutoTurnOff), v.autoTurnOff);
    ini.WriteBool(main, s(Ask), v.overwriteMode == OverwriteMode::Ask);
    ini.WriteBool(main, s(Overwrite), v.overwriteMode == OverwriteMode::Overwrite);
    ini.WriteBool(main, s(Rename), v.overwriteMode == OverwriteMode::Rename);
}

QString Preferences::readVersion() const {
    return IniFile(fileName_).ReadString(s(Main), s(Version), s(ProgramInfo::DefaultVersion));
}

int Preferences::readProfile() const {
    return IniFile(fileName_).ReadInteger(s(Main), s(Profile), 0);
}

void Preferences::writeProfile(int index) {
    IniFile(fileName_).WriteInteger(s(Main), s(Profile), index);
}

QString Preferences::readOutputFile() const {
    return IniFile(fileName_).ReadString(s(Main), s(OutputFile), QString());
}

void Preferences::writeOutputFile(const QString& path) {
    IniFile(fileName_).WriteString(s(Main), s(OutputFile), path);
}

QString Preferences::readLastFolder() const {
    return IniFile(fileName_).ReadString(s(Main), s(LastFolder), QString());
}

void Preferences::writeLastFolder(const QString& folder) {
    IniFile(fileName_).WriteString(s(Main), s(LastFolder), folder);
}

QString Preferences::defaultTempDir() const { return appDir_ + QStringLiteral("temp/"); }

#include "app/preferences.h"

#include "app/program_info.h"

namespace {
QString s(const char* text) { return QString::fromLatin1(text); }
}  // namespace

Preferences::Preferences(const QString& appDir)
    : appDir_(appDir), ini_(appDir + QStringLiteral("Preferences.ini")) {}

QString Preferences::readVersion() const {
    return ini_.ReadString(s(Main), s(Version), s(ProgramInfo::DefaultVersion));
}

int Preferences::readProfile() const { return ini_.ReadInteger(s(Main), s(Profile), 0); }

void Preferences::writeProfile(int index) { ini_.WriteInteger(s(Main), s(Profile), index); }

QString Preferences::readOutputFile() const {
    return ini_.ReadString(s(Main), s(OutputFile), QString());
}

void Preferences::writeOutputFile(const QString& path) {
    ini_.WriteString(s(Main), s(OutputFile), path);
}

QString Preferences::readLastFolder() const {
    return ini_.ReadString(s(Main), s(LastFolder), QString());
}

void Preferences::writeLastFolder(const QString& folder) {
    ini_.WriteString(s(Main), s(LastFolder), folder);
}

QString Preferences::defaultTempDir() const { return appDir_ + QStringLiteral("temp/"); }

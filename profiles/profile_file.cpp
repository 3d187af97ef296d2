#include "profiles/profile_file.h"

#include <algorithm>

ProfileFile::ProfileFile(QString path) : ini_(std::move(path)) {}

QString ProfileFile::Type() const {
    return ini_.ReadString(ProfileSection::Main, QStringLiteral("Type"), QStringLiteral("avi"));
}

ProfileSetting ProfileFile::Setting(const QString& section) const {
    ProfileSetting s;
    // Each caption is one read of the file; an absurd count must not hang the program.
    const int items = std::min(ini_.ReadInteger(section, QStringLiteral("Items"), 0), MaxItems);
    for (int i = 0; i < items; ++i) {
        s.captions << ini_.ReadString(section, QStringLiteral("Caption%1").arg(i), QString());
    }
    const int index = ini_.ReadInteger(section, QStringLiteral("Index"), -1);
    s.index = index >= 0 && index < s.captions.size() ? index : -1;
    s.description = Description(section);
    return s;
}

QString ProfileFile::Description(const QString& section) const {
    return ini_.ReadString(section, QStringLiteral("Description"), QString());
}

QString ProfileFile::Value(const QString& section, int position, const QString& fallback) const {
    // The key "value-1" cannot exist in a sane file; asking for it would only find a stray one.
    if (position < 0) return fallback;
    return ini_.ReadString(section, QStringLiteral("value%1").arg(position), fallback);
}

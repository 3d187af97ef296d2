#pragma once

#include <QString>
#include <QStringList>

#include "platform/ini_file.h"

// Section names of a profile file: [Main] and the eleven settings.
namespace ProfileSection {
inline const QString Main = QStringLiteral("Main");
inline const QString VideoCodec = QStringLiteral("Video Codec");
inline const QString VideoSize = QStringLiteral("Video Size");
inline const QString VideoBitrate = QStringLiteral("Video Bitrate");
inline const QString Aspect = QStringLiteral("Aspect");
inline const QString AudioCodec = QStringLiteral("Audio Codec");
inline const QString Mp3Encode = QStringLiteral("MP3 Encode");
inline const QString VbrQuality = QStringLiteral("VBR Quality");
inline const QString AbrCbrBitrate = QStringLiteral("ABR CBR Bitrate");
inline const QString AudioBitrate = QStringLiteral("Audio Bitrate");
inline const QString SampleRate = QStringLiteral("Sample Rate");
inline const QString Channels = QStringLiteral("Channels");
}  // namespace ProfileSection

// What one setting section offers: its list, the position preselected (-1 for none, also when
// "Index" lies outside the list) and its help line.
struct ProfileSetting {
    QStringList captions;
    int index = -1;
    QString description;
};

// A profile file, read key by key; every call opens the file anew.
class ProfileFile {
public:
    explicit ProfileFile(QString path);

    const QString& path() const { return ini_.fileName(); }

    // [Main] "Type", letter case as written; "avi" when missing.
    QString Type() const;
    // The list is exactly "Items" long (at most MaxItems), whatever caption keys exist.
    ProfileSetting Setting(const QString& section) const;
    QString Description(const QString& section) const;
    // "value" + position of the section; `fallback` for a missing key or a position below 0.
    QString Value(const QString& section, int position, const QString& fallback) const;

    static constexpr int MaxItems = 1000;

private:
    IniFile ini_;
};

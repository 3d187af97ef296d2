#pragma once

#include <QString>
#include <QStringList>

#include "platform/ini_file.h"
#include "profiles/output_choices.h"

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

// A profile file, read once when the object is made: every use of a profile makes a new object,
// so the file is read anew for each use, at the cost of one read however many keys are looked up.
class ProfileFile {
public:
    explicit ProfileFile(QString path);

    const QString& path() const { return path_; }

    // [Main] "Type", letter case as written; "avi" when missing.
    QString Type() const;
    // "." + Type(): the extension of the profile's output files.
    QString OutputExt() const { return QLatin1Char('.') + Type(); }
    // [Main] "Chapters": a joined file gets a chapter per input unless this is 0.
    bool Chapters() const;
    // A type that names a folder ("avi/../../x") would move the output out of its folder.
    static bool isUsableType(const QString& type);
    // The list is exactly "Items" long (at most MaxItems), whatever caption keys exist.
    ProfileSetting Setting(const QString& section) const;
    QString Description(const QString& section) const;
    // "value" + position of the section; `fallback` for a missing key or a position below 0.
    QString Value(const QString& section, int position, const QString& fallback) const;

    static constexpr int MaxItems = 1000;

private:
    QString path_;
    IniValues ini_;
};

// The choices a freshly loaded profile preselects, as the Output Settings window holds them after
// loading it: each list at its "Index", the editable boxes with their preselected caption.
OutputChoices presetChoices(const ProfileFile& profile);

// MP2 audio above this many kbit/s is not allowed by the formats that carry it (VCD, DVD).
inline constexpr int Mp2MaxBitrate = 128;

/*
 * Reads a profile file once into `IniValues` when the object is made, then answers each lookup
 * from those in-memory values: `[Main]` keys for the output type and chapters, and per-section
 * captions, index, description and numbered values. `presetChoices` combines the sections'
 * preselected positions and captions into one `OutputChoices`.
 */
#include "profiles/profile_file.h"

#include <algorithm>

// `ini_` reads `path_`, so this relies on `path_` being declared, and thus initialised, before
// `ini_`.
ProfileFile::ProfileFile(QString path) : path_(std::move(path)), ini_(IniValues::read(path_)) {}

bool ProfileFile::isUsableType(const QString& type) {
    // Rejects any slash, backslash or NUL and the names "." and ".."; "avi/../x" fails, "mp4"
    // passes.
    return !type.contains(QLatin1Char('/')) && !type.contains(QLatin1Char('\\')) &&
           !type.contains(QChar(0)) && type != QLatin1String("..") && type != QLatin1String(".");
}

QString ProfileFile::Type() const {
    return ini_.readString(ProfileSection::Main, QStringLiteral("Type"), QStringLiteral("avi"));
}

bool ProfileFile::Chapters() const {
    // Only a trimmed "0" turns chapters off; a missing key (default "1"), "no" or "false" all
    // count as on.
    return ini_.readString(ProfileSection::Main, QStringLiteral("Chapters"), QStringLiteral("1"))
               .trimmed() != QLatin1String("0");
}

ProfileSetting ProfileFile::Setting(const QString& section) const {
    ProfileSetting s;
    // An absurd count must not fill the boxes with empty entries.
    const int items = std::min(ini_.readInteger(section, QStringLiteral("Items"), 0), MaxItems);
    for (int i = 0; i < items; ++i) {
        s.captions << ini_.readString(section, QStringLiteral("Caption%1").arg(i), QString());
    }
    const int index = ini_.readInteger(section, QStringLiteral("Index"), -1);
    // With Items=3, Index=5 or -2 gives -1, while Index=2 is kept.
    s.index = index >= 0 && index < s.captions.size() ? index : -1;
    s.description = Description(section);
    return s;
}

QString ProfileFile::Description(const QString& section) const {
    return ini_.readString(section, QStringLiteral("Description"), QString());
}

QString ProfileFile::Value(const QString& section, int position, const QString& fallback) const {
    // The key "value-1" cannot exist in a sane file; asking for it would only find a stray one.
    if (position < 0) return fallback;
    return ini_.readString(section, QStringLiteral("value%1").arg(position), fallback);
}

OutputChoices presetChoices(const ProfileFile& profile) {
    OutputChoices c;
    const auto position = [&](const QString& section) { return profile.Setting(section).index; };
    // Each call builds a whole `ProfileSetting`, but from the values already in memory, not from
    // the file.
    const auto text = [&](const QString& section) {
        const ProfileSetting s = profile.Setting(section);
        return s.index >= 0 ? s.captions.value(s.index) : QString();
    };
    c.vcodec = position(ProfileSection::VideoCodec);
    c.aspect = position(ProfileSection::Aspect);
    c.acodec = position(ProfileSection::AudioCodec);
    c.channels = position(ProfileSection::Channels);
    c.encodeTo = position(ProfileSection::Mp3Encode);
    c.quality = position(ProfileSection::VbrQuality);
    c.bitrate = position(ProfileSection::AbrCbrBitrate);
    c.videoSize = position(ProfileSection::VideoSize);
    c.vbitrateText = text(ProfileSection::VideoBitrate);
    c.abitrateText = text(ProfileSection::AudioBitrate);
    c.srateText = text(ProfileSection::SampleRate);
    c.acodecCaption = text(ProfileSection::AudioCodec);
    // A preset always starts from the size list, never from manual width and height.
    c.selectSize = true;
    return c;
}

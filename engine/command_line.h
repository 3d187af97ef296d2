#pragma once

#include <QString>
#include <QStringList>

#include "engine/result.h"
#include "profiles/output_choices.h"
#include "profiles/profile_file.h"

// One encoder command: the text as the encoder contract writes it (it begins with a blank; the
// program name is given separately) and the same command as the argument list that starts the
// process. The list is never derived from the text: paths with blanks or quotes stay whole.
struct EncoderCommand {
    QString text;
    QStringList arguments;
};

// The profile-dependent part of the join command: text and arguments.
struct OptionString {
    QString text;
    QStringList arguments;
};

// Builds the conversion and join commands from a profile file and the Output Settings choices.
// A missing file or key yields the lookup's default.
class CommandLineBuilder {
public:
    CommandLineBuilder(ProfileFile profile, OutputChoices choices);

    // "W:H": the listed size at the selected position, or the manual width and height.
    QString videoSize() const;

    // What an encoding profile makes of every video, in one line: "H.264 (AVC) 1280x720, 30 fps,
    // 2500 kbit/s; AAC 44.1 kHz stereo, 128 kbit/s".
    QString outputFormatText() const;

    // Refused when the audio codec is "MP2" and its bitrate text is not a whole number.
    Result<OptionString> optionString() const;

    // Text and caption of the refusal above, shown by Start.
    static QString mp2BitrateRefusal(const QString& bitrateText);
    static constexpr char Mp2BitrateCaption[] = "Audio Bitrate";

    // An input path as the encoder's argument: it reads a leading "-" as an option, and "./"
    // keeps such a relative path the same file.
    static QString inputArgument(const QString& path);

    // The intermediate file of the row at `index` in `tempFolder` (which ends in "/").
    static QString intermediateFile(const QString& tempFolder, int index);

    static EncoderCommand conversion(const QString& inputPath, const QString& tempFolder, int index,
                                     const QString& videoSize);
    static EncoderCommand join(const QString& tempFolder, int rowCount, const QString& outputPath,
                               const OptionString& options);
    // Adds to a join command what the joined file carries besides pictures and sound: the part
    // list (each part's chapter title and listed file) and, when the profile turns them off,
    // no chapters.
    static void addPartList(EncoderCommand& join, const QString& partListFile, bool chapters);
    // The part list's text for the files the user listed, in list order (UTF-8).
    static QByteArray partList(const QStringList& listedFiles);

private:
    QString lookup(const QString& section, int position, const QString& fallback) const;

    ProfileFile profile_;
    OutputChoices choices_;
};

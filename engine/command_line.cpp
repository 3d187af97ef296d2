/*
 * Turns a profile and the user's output choices into encoder command lines, each as one display
 * text and as an argument list. optionString builds the encoding options of the final join,
 * conversion builds the step that writes one numbered intermediate file per input, and join lists
 * those intermediates in index order before the options. addPartList appends the part list file,
 * whose contents partList renders from the listed files. outputFormatText describes the same
 * choices in words. Text and arguments are built side by side and differ only in empty values and
 * leading dashes.
 */
#include "engine/command_line.h"

#include "media/part_list.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "profiles/profile_file.h"

namespace {

const QString kQuote = QStringLiteral("\"");

// An option with its value, left out when the value is empty: the encoder would otherwise take
// the next option as the value.
void addOption(QStringList& args, const QString& option, const QString& value) {
    // For example an empty sample rate leaves " -srate " in the text but neither word in the
    // arguments.
    if (value.isEmpty()) return;
    args << option << value;
}

}  // namespace

CommandLineBuilder::CommandLineBuilder(ProfileFile profile, OutputChoices choices)
    : profile_(std::move(profile)), choices_(std::move(choices)) {}

QString CommandLineBuilder::lookup(const QString& section, int position,
                                   const QString& fallback) const {
    return profile_.Value(section, position, fallback);
}

QString CommandLineBuilder::videoSize() const {
    // With selectSize the size is the profile's entry at the chosen position; otherwise the typed
    // width and height, "720" and "576" giving "720:576".
    if (choices_.selectSize) {
        return lookup(ProfileSection::VideoSize, choices_.videoSize, QStringLiteral("640:480"));
    }
    return choices_.widthText + QLatin1Char(':') + choices_.heightText;
}

QString CommandLineBuilder::outputFormatText() const {
    const auto caption = [this](const QString& section, int position) {
        return profile_.Setting(section).captions.value(position);
    };
    QString size = videoSize();
    // The height is the part after the colon: "720:576" gives 576 and the shown size "720x576"; a
    // size without a colon gives height 0, which keeps 30 fps.
    const int height = size.section(QLatin1Char(':'), 1).toInt();
    size.replace(QLatin1Char(':'), QLatin1Char('x'));
    // Every video is converted at 30 frames a second; the encoder holds MPEG program streams
    // (Video CD, DVD) to their standard's rate.
    const QString type = asciiLower(profile_.Type());
    const bool programStream = type == QLatin1String("mpg") || type == QLatin1String("mpeg") ||
                               type == QLatin1String("vob");
    QString fps = QStringLiteral("30 fps");
    // For example type "vob" at height 480 shows 29.97 fps and at 576 shows 25 fps; any other
    // height stays at 30.
    if (programStream && (height == 240 || height == 480)) fps = QStringLiteral("29.97 fps");
    if (programStream && (height == 288 || height == 576)) fps = QStringLiteral("25 fps");
    QString text = caption(ProfileSection::VideoCodec, choices_.vcodec) + QLatin1Char(' ') + size +
                   QStringLiteral(", ") + fps;
    if (!choices_.vbitrateText.isEmpty())
        text += QStringLiteral(", ") + choices_.vbitrateText + QStringLiteral(" kbit/s");
    text += QStringLiteral("; ") + choices_.acodecCaption;
    bool ok = false;
    const int rate = choices_.srateText.toInt(&ok);
    // Hertz become kilohertz with up to four significant digits, "44100" giving "44.1 kHz"; text
    // that is not a number, empty included, names the inputs' sample rate.
    text += ok ? QLatin1Char(' ') + QString::number(rate / 1000.0, 'g', 4) + QStringLiteral(" kHz")
               : QStringLiteral(" at the inputs' sample rate");
    const QString channels =
        lookup(ProfileSection::Channels, choices_.channels, QStringLiteral("2"));
    // "1" reads mono, "2" stereo, and any other value such as "6" reads " 6 channels".
    text += channels == QLatin1String("1") ? QStringLiteral(" mono")
            : channels == QLatin1String("2")
                ? QStringLiteral(" stereo")
                : QLatin1Char(' ') + channels + QStringLiteral(" channels");
    if (choices_.lavcAudio() && !choices_.abitrateText.isEmpty())
        text += QStringLiteral(", ") + choices_.abitrateText + QStringLiteral(" kbit/s");
    return text;
}

QString CommandLineBuilder::mp2BitrateRefusal(const QString& bitrateText) {
    return QStringLiteral(
               "The audio bitrate \"%1\" is not a whole number. Please choose another "
               "one in the output settings.")
        .arg(bitrateText);
}

Result<OptionString> CommandLineBuilder::optionString() const {
    const QString caption = choices_.acodecCaption;

    QString audioEncoder;
    QString optionFlag;
    QString audioOptions;
    // The caption picks the encoder: MP3 through lame with a vbr quality or an abr/cbr bitrate,
    // PCM with no options, and every other caption through lavc with the profile's codec.
    if (caption == QLatin1String("MP3")) {
        audioEncoder = QStringLiteral("mp3lame");
        optionFlag = QStringLiteral("-lameopts");
        const QString mode =
            lookup(ProfileSection::Mp3Encode, choices_.encodeTo, QStringLiteral("vbr"));
        if (mode == QLatin1String("vbr")) {
            audioOptions =
                QStringLiteral("vbr=2:q=") +
                lookup(ProfileSection::VbrQuality, choices_.quality, QStringLiteral("6"));
        } else {
            // For example mode "cbr" with bitrate "192" gives "cbr:br=192".
            audioOptions =
                mode + QStringLiteral(":br=") +
                lookup(ProfileSection::AbrCbrBitrate, choices_.bitrate, QStringLiteral("224"));
        }
    } else if (caption == QLatin1String("PCM")) {
        // PCM leaves optionFlag and audioOptions empty, so addOption puts neither into the
        // arguments.
        audioEncoder = QStringLiteral("pcm");
    } else {
        QString bitrate = choices_.abitrateText;
        if (caption == QLatin1String("MP2")) {
            int value = 0;
            // An MP2 bitrate that is not an integer fails the whole string; a larger value than
            // Mp2MaxBitrate is replaced by it.
            if (!IniFile::parseInteger(bitrate, value)) {
                return Failure(mp2BitrateRefusal(bitrate), QString::fromLatin1(Mp2BitrateCaption));
            }
            if (value > Mp2MaxBitrate) bitrate = QString::number(Mp2MaxBitrate);
        }
        audioEncoder = QStringLiteral("lavc");
        optionFlag = QStringLiteral("-lavcopts");
        audioOptions = QStringLiteral("acodec=") +
                       lookup(ProfileSection::AudioCodec, choices_.acodec, QStringLiteral("ac3")) +
                       QStringLiteral(":abitrate=") + bitrate;
    }

    // An empty video bitrate gives "vbitrate=:" inside the value; the trailing colon precedes the
    // aspect part.
    QString videoOptions =
        QStringLiteral("vcodec=") +
        lookup(ProfileSection::VideoCodec, choices_.vcodec, QStringLiteral("mpeg4")) +
        QStringLiteral(":vbitrate=") + choices_.vbitrateText + QStringLiteral(":mbd=2:");
    // Position 0 of the aspect list means the encoder's automatic aspect; other positions take the
    // profile's ratio.
    if (choices_.aspect == 0) {
        videoOptions += QStringLiteral("autoaspect");
    } else {
        videoOptions += QStringLiteral("aspect=") +
                        lookup(ProfileSection::Aspect, choices_.aspect, QStringLiteral("16:9"));
    }

    const QString channels =
        lookup(ProfileSection::Channels, choices_.channels, QStringLiteral("2"));
    const QString scale = QStringLiteral("scale=") + videoSize();
    const QString sampleRate = choices_.srateText;

    OptionString out;
    // Empty pieces keep their blanks in the text.
    out.text = QStringLiteral(" -ovc lavc -lavcopts ") + videoOptions + QStringLiteral(" -oac ") +
               audioEncoder + QLatin1Char(' ') + optionFlag + QLatin1Char(' ') + audioOptions +
               QStringLiteral(" -channels ") + channels + QStringLiteral(" -vf ") + scale +
               QStringLiteral(" -srate ") + sampleRate;

    // The video options and the audio encoder are always present; the audio option pair, channels
    // and sample rate go through addOption.
    out.arguments << QStringLiteral("-ovc") << QStringLiteral("lavc") << QStringLiteral("-lavcopts")
                  << videoOptions << QStringLiteral("-oac") << audioEncoder;
    addOption(out.arguments, optionFlag, audioOptions);
    addOption(out.arguments, QStringLiteral("-channels"), channels);
    out.arguments << QStringLiteral("-vf") << scale;
    addOption(out.arguments, QStringLiteral("-srate"), sampleRate);
    return out;
}

QString CommandLineBuilder::inputArgument(const QString& path) {
    // A leading dash would be taken as an option, so "./" is added; only the argument list does
    // this, as the text quotes the path.
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

QString CommandLineBuilder::intermediateFile(const QString& tempFolder, int index) {
    // For example folder "temp/" and index 3 give "temp/3.avi", so the folder must end in a
    // separator.
    return tempFolder + QString::number(index) + QStringLiteral(".avi");
}

EncoderCommand CommandLineBuilder::conversion(const QString& inputPath, const QString& tempFolder,
                                              int index, const QString& videoSize) {
    const QString intermediate = intermediateFile(tempFolder, index);
    EncoderCommand cmd;
    cmd.text = QLatin1Char(' ') + kQuote + inputPath + kQuote + QStringLiteral(" -o ") + kQuote +
               intermediate + kQuote +
               QStringLiteral(" -oac mp3lame -ovc lavc -ofps 30 -vf scale=") + videoSize;
    // Every intermediate gets mp3 audio at 30 frames a second and the given size, whatever the
    // output options say.
    cmd.arguments << inputArgument(inputPath) << QStringLiteral("-o") << intermediate
                  << QStringLiteral("-oac") << QStringLiteral("mp3lame") << QStringLiteral("-ovc")
                  << QStringLiteral("lavc") << QStringLiteral("-ofps") << QStringLiteral("30")
                  << QStringLiteral("-vf") << QStringLiteral("scale=") + videoSize;
    return cmd;
}

EncoderCommand CommandLineBuilder::join(const QString& tempFolder, int rowCount,
                                        const QString& outputPath, const OptionString& options) {
    EncoderCommand cmd;
    // Indices 0 to rowCount - 1, the same ones conversion uses, so the join reads the
    // intermediates in row order.
    for (int i = 0; i < rowCount; ++i) {
        const QString intermediate = intermediateFile(tempFolder, i);
        cmd.text += QLatin1Char(' ') + kQuote + intermediate + kQuote;
        cmd.arguments << inputArgument(intermediate);
    }
    cmd.text +=
        QStringLiteral(" -o ") + kQuote + outputPath + kQuote + QLatin1Char(' ') + options.text;
    cmd.arguments << QStringLiteral("-o") << outputPath;
    cmd.arguments += options.arguments;
    return cmd;
}

void CommandLineBuilder::addPartList(EncoderCommand& join, const QString& partListFile,
                                     bool chapters) {
    // Appended after the options; "-nochapters" follows only when chapters is false.
    join.text += QStringLiteral(" -parts ") + kQuote + partListFile + kQuote;
    join.arguments << QStringLiteral("-parts") << partListFile;
    if (!chapters) {
        join.text += QStringLiteral(" -nochapters");
        join.arguments << QStringLiteral("-nochapters");
    }
}

QByteArray CommandLineBuilder::partList(const QStringList& listedFiles) {
    std::vector<JoinPart> parts;
    for (const QString& file : listedFiles)
        parts.push_back({RemoveExt(extractFileName(file)).toStdString(), file.toStdString()});
    return QByteArray::fromStdString(writePartList(parts));
}

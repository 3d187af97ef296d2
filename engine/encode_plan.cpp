/*
 * Builds the encoder commands for a profile that encodes, by passing the work to
 * CommandLineBuilder. The constructor reads the profile once to fix the video size that every
 * conversion uses. The join's option string comes from a fresh read of the profile file, and a
 * failure there is passed up instead of a command.
 */
#include "engine/encode_plan.h"

EncodePlan::EncodePlan(QString profilePath, OutputChoices choices)
    : profilePath_(std::move(profilePath)), choices_(std::move(choices)) {
    // The builder used here is temporary. Only the video size is kept.
    videoSize_ = CommandLineBuilder(ProfileFile(profilePath_), choices_).videoSize();
}

QString EncodePlan::intermediateFile(const QString& folder, int row) const {
    return CommandLineBuilder::intermediateFile(folder, row);
}

EncoderCommand EncodePlan::conversion(int row, const QString& inputPath,
                                      const QString& folder) const {
    return CommandLineBuilder::conversion(inputPath, folder, row, videoSize_);
}

Result<EncoderCommand> EncodePlan::join(const QStringList& parts, const QString& folder,
                                        const QString& outputPath) const {
    // Built only now, from the profile file read again.
    const Result<OptionString> options =
        CommandLineBuilder(ProfileFile(profilePath_), choices_).optionString();
    // The join command is never built from options that could not be read.
    if (!options) return options.failure();
    return CommandLineBuilder::join(folder, static_cast<int>(parts.size()), outputPath, *options);
}

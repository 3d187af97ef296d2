/*
 * Start's checks, each giving a refusal or nothing. A refusal names the caption, the text and the
 * control that takes the focus. The order is rows, then the output path, then output against
 * inputs. withOutputExt settles the output's name before the last check, and
 * existingOutputQuestion gives the text asked about an existing output.
 */
#include "engine/start_checks.h"

#include <QFileInfo>

#include "platform/paths.h"

namespace StartChecks {

std::optional<StartRefusal> rowCount(int rows) {
    // Two rows or more pass, while 0, 1 and negative counts refuse.
    if (rows >= 2) return std::nullopt;
    return StartRefusal{QStringLiteral("Add More Videos"),
                        QStringLiteral("Please add at least 2 videos to the task for joining."),
                        StartRefusal::Focus::TaskList};
}

std::optional<StartRefusal> outputPath(const QString& path) {
    // The folder is tested before the file name, so a path in a missing folder gets the folder
    // message even when its name is empty.
    const QString folder = ExtractFilePath(path);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return StartRefusal{
            QStringLiteral("Output path does not exist"),
            QStringLiteral("The output path does not exist. Please specify another one."),
            StartRefusal::Focus::OutputFile};
    if (ExtractFileName(path).isEmpty())
        return StartRefusal{QStringLiteral("Icorrect Filename"),
                            QStringLiteral("Please specify the output file."),
                            StartRefusal::Focus::OutputFile};
    return std::nullopt;
}

std::optional<StartRefusal> outputIsInput(const QString& path, const QStringList& inputs) {
    const QString output = QFileInfo(path).absoluteFilePath();
    for (const QString& input : inputs) {
        const QFileInfo in(input);
        // Absolute paths are compared first, which also covers an output that does not exist yet.
        // Canonical paths, which resolve links, are compared only when both files exist.
        if (in.absoluteFilePath() == output ||
            (in.exists() && QFileInfo::exists(output) &&
             in.canonicalFilePath() == QFileInfo(output).canonicalFilePath()))
            return StartRefusal{
                QStringLiteral("Icorrect Filename"),
                QStringLiteral(
                    "The output file is one of the input videos. Please specify another one."),
                StartRefusal::Focus::OutputFile};
    }
    return std::nullopt;
}

QString withOutputExt(const QString& path, const QString& outputExt) {
    // Only letter case may differ; any other extension gets `outputExt` appended, so "clip.avi"
    // keeps ".avi" before the new one.
    if (AsciiLower(ExtractFileExt(path)) == AsciiLower(outputExt)) return path;
    return path + outputExt;
}

StartRefusal existingOutputQuestion() {
    return StartRefusal{
        QStringLiteral("File Exists"),
        QStringLiteral("The output file is existent. Do you want to continue and "
                       "overwrite it? \n\rClick \"No\" to specify another output filename."),
        StartRefusal::Focus::OutputFile};
}

}  // namespace StartChecks

/*
 * Turns the inputs of --takes into a list of video files, then finds the camera takes among them
 * and joins each one through the caller's `joinOne`. `takeFiles` walks the command-line entries
 * and reports every bad entry at once, then `run` prepares the output folder, finds the takes and
 * prints any notes. `run` then announces each job, joins it or records why it was refused, and
 * ends with a summary whose result decides the exit status.
 */
#include "app/headless_takes.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include "app/terminal_streams.h"
#include "engine/take_jobs.h"
#include "media/media_file.h"
#include "media/take_finder.h"
#include "platform/app_error.h"
#include "platform/paths.h"
#include "tasks/input_files.h"

namespace {

using Terminal::err;
using Terminal::ExitFailed;
using Terminal::ExitInterrupted;
using Terminal::ExitSuccess;
using Terminal::out;

// Builds the take's announcement line by putting " + " between the names of its parts.
QString joinedNames(const QStringList& parts) {
    QStringList names;
    for (const QString& p : parts) names << extractFileName(p);
    return names.join(QStringLiteral(" + "));
}

}  // namespace

namespace HeadlessTakes {

QStringList takeFiles(const QStringList& inputs) {
    const QStringList extensions = InputExtensions();
    QStringList files, problems;
    for (const QString& entry : CommandLineEntries(inputs)) {
        if (entry.isEmpty()) continue;
        const QFileInfo info(entry);
        if (info.isDir()) {
            // The folder itself comes first, then its camera stream folders, so videos lying
            // directly in it and those under a card's stream folder are both taken.
            QStringList folders{entry};
            folders << cameraStreamFolders(entry);
            for (const QString& folder : folders)
                for (const QString& name : listInputFiles(folder, extensions))
                    files << WithTrailingBackslash(folder) + name;
        } else if (isCameraSidecar(entry.toStdString())) {
            // A camera sidecar is passed over silently; it is not counted as a problem.
            continue;
        } else if (!info.isFile()) {
            problems << QStringLiteral("\"%1\": no such file or folder.").arg(entry);
        } else if (!isInputFile(entry, extensions)) {
            problems << QStringLiteral("\"%1\" is not a video of an accepted type (%2).")
                            .arg(entry, extensions.join(QLatin1Char(' ')));
        } else {
            files << entry;
        }
    }
    // All bad entries are reported together in one error, one per line, and nothing is returned,
    // so no join starts from a partly valid list.
    if (!problems.isEmpty()) throw AppError(problems.join(QLatin1Char('\n')));
    // The same path string reached twice, for example named alone and found again in its folder's
    // listing, is kept only once.
    files.removeDuplicates();
    return inNameOrder(files);
}

int run(const QStringList& inputs, const QString& outputFolder, const QString& outputExt, bool plan,
        const JoinOne& joinOne) {
    const QStringList files = takeFiles(inputs);
    // An input of only empty folders or sidecars also ends here.
    if (files.isEmpty()) throw AppError(QStringLiteral("No videos to find takes in."));
    const QString folder = QFileInfo(outputFolder).absoluteFilePath();
    // An existing file under that name is refused before `mkpath`, which also succeeds when the
    // folder already exists.
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        throw AppError(
            QStringLiteral("With --takes, --output names a folder; \"%1\" is a file.").arg(folder));
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("The folder \"%1\" cannot be made.").arg(folder));

    // A part cut out of a stream starts without its reference pictures, and FFmpeg says so while
    // the part's facts are read alone: expected here, not a message for the user.
    quietLibraryLog();
    const TakePlan takes = TakeJobs::findIn(files);
    for (const std::string& note : takes.notes)
        err() << "Note: " << QString::fromStdString(note) << '.' << Qt::endl;

    QStringList written, refused;
    for (const TakeJobs::Job& job : TakeJobs::forTakes(takes.takes, folder, outputExt)) {
        out() << "Take " << job.name << ": " << joinedNames(job.parts)
              << (job.byteStream ? " (one stream, cut by the camera)" : "") << Qt::endl;
        // A refused take is counted and reported, but the loop goes on to the next take.
        if (!job.refusal.isEmpty()) {
            err() << "Refused: " << job.refusal << '.' << Qt::endl;
            refused << job.refusal;
            continue;
        }
        const int status = joinOne(job.inputs, job.output);
        // An interrupt returns at once: later takes are not tried and no summary is printed.
        if (status == ExitInterrupted) return status;
        if (status == ExitSuccess) {
            written << job.output;
            // Subtitles are written only for a real join; in a plan nothing is written.
            if (const QString said = plan ? QString() : TakeJobs::writeSubtitles(job);
                !said.isEmpty())
                err() << said << Qt::endl;
        } else
            refused << QStringLiteral("Take %1 was not joined").arg(job.name);
    }
    if (!plan) {
        out() << "Takes written: " << written.size() << Qt::endl;
        for (const QString& w : written) out() << "  " << w << Qt::endl;
    }
    // A single refused or failed take makes the whole run exit with 1, even when the other takes
    // were joined.
    if (!refused.isEmpty()) {
        err() << "Takes not " << (plan ? "planned" : "written") << ": " << refused.size()
              << Qt::endl;
        for (const QString& r : refused) err() << "  " << r << Qt::endl;
        return ExitFailed;
    }
    return ExitSuccess;
}

}  // namespace HeadlessTakes

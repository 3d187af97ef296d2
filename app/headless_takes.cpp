#include "app/headless_takes.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>
#include <QThreadPool>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "media/take_facts.h"
#include "media/take_finder.h"
#include "platform/app_error.h"
#include "platform/paths.h"
#include "tasks/input_files.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailed = 1;
constexpr int ExitInterrupted = 130;

QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

// A card's recordings sit in PRIVATE/AVCHD/BDMV/STREAM (or AVCHD/BDMV/STREAM, BDMV/STREAM);
// the card's folder names are upper-case, but a copy may not keep that.
QStringList streamFolders(const QString& folder) {
    QStringList found;
    const QList<QStringList> routes = {
        {"PRIVATE", "AVCHD", "BDMV", "STREAM"}, {"AVCHD", "BDMV", "STREAM"}, {"BDMV", "STREAM"}};
    for (const QStringList& route : routes) {
        QString at = QDir::cleanPath(folder);
        for (const QString& step : route) {
            const QStringList names = QDir(at)
                                          .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                          .filter(step, Qt::CaseInsensitive);
            const auto it = std::find_if(names.begin(), names.end(), [&](const QString& n) {
                return n.compare(step, Qt::CaseInsensitive) == 0;
            });
            if (it == names.end()) {
                at.clear();
                break;
            }
            at += QLatin1Char('/') + *it;
        }
        if (!at.isEmpty() && !found.contains(at)) found << at;
    }
    return found;
}

QString joinedNames(const std::vector<std::string>& parts) {
    QStringList names;
    for (const std::string& p : parts) names << extractFileName(QString::fromStdString(p));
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
            QStringList folders{entry};
            folders << streamFolders(entry);
            for (const QString& folder : folders)
                for (const QString& name : listInputFiles(folder, extensions))
                    files << WithTrailingBackslash(folder) + name;
        } else if (isCameraSidecar(entry.toStdString())) {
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
    if (!problems.isEmpty()) throw AppError(problems.join(QLatin1Char('\n')));
    files.removeDuplicates();
    return inNameOrder(files);
}

int run(const QStringList& inputs, const QString& outputFolder, const QString& outputExt, bool plan,
        const JoinOne& joinOne) {
    const QStringList files = takeFiles(inputs);
    if (files.isEmpty()) throw AppError(QStringLiteral("No videos to find takes in."));
    const QString folder = QFileInfo(outputFolder).absoluteFilePath();
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        throw AppError(
            QStringLiteral("With --takes, --output names a folder; \"%1\" is a file.").arg(folder));
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("The folder \"%1\" cannot be made.").arg(folder));

    // A part cut out of a stream starts without its reference pictures, and FFmpeg says so while
    // the part's facts are read alone: expected here, not a message for the user.
    av_log_set_level(AV_LOG_QUIET);
    // The facts are read beside each other: each part is opened, its header read.
    std::vector<PartFacts> facts(files.size());
    QThreadPool pool;
    for (qsizetype i = 0; i < files.size(); ++i)
        pool.start([&facts, &files, i] { facts[i] = readPartFacts(files[i].toStdString()); });
    pool.waitForDone();
    const TakePlan takes = findTakes(facts);
    for (const std::string& note : takes.notes)
        err() << "Note: " << QString::fromStdString(note) << '.' << Qt::endl;

    QStringList written, refused;
    QSet<QString> outputs;
    for (const Take& take : takes.takes) {
        const QString name = QString::fromStdString(take.name());
        const QString parts = joinedNames(take.parts);
        out() << "Take " << name << ": " << parts
              << (take.byteStream ? " (one stream, cut by the camera)" : "") << Qt::endl;
        if (!take.refusal.empty()) {
            const QString why = QString::fromStdString(take.refusal);
            err() << "Refused: " << why << '.' << Qt::endl;
            refused << why;
            continue;
        }
        QStringList takeInputs;
        if (take.byteStream) {
            const std::string one = byteStreamName(take.parts);
            if (one.empty()) {
                const QString why =
                    QStringLiteral(
                        "Take %1 has a \"|\" in a part's path, which cannot be read as "
                        "one stream")
                        .arg(name);
                err() << "Refused: " << why << '.' << Qt::endl;
                refused << why;
                continue;
            }
            takeInputs << QString::fromStdString(one);
        } else {
            for (const std::string& p : take.parts) takeInputs << QString::fromStdString(p);
        }
        // The same number in two card folders gives two takes of one name.
        QString output = folder + QLatin1Char('/') + name + outputExt;
        if (outputs.contains(output)) {
            const QString cardFolder =
                QFileInfo(QFileInfo(QString::fromStdString(take.parts.front())).path()).fileName();
            output = folder + QLatin1Char('/') + name + QStringLiteral(" (") + cardFolder +
                     QLatin1Char(')') + outputExt;
        }
        outputs.insert(output);
        const int status = joinOne(takeInputs, output);
        if (status == ExitInterrupted) return status;
        if (status == ExitSuccess)
            written << output;
        else
            refused << QStringLiteral("Take %1 was not joined").arg(name);
    }
    if (!plan) {
        out() << "Takes written: " << written.size() << Qt::endl;
        for (const QString& w : written) out() << "  " << w << Qt::endl;
    }
    if (!refused.isEmpty()) {
        err() << "Takes not " << (plan ? "planned" : "written") << ": " << refused.size()
              << Qt::endl;
        for (const QString& r : refused) err() << "  " << r << Qt::endl;
        return ExitFailed;
    }
    return ExitSuccess;
}

}  // namespace HeadlessTakes

/*
 * Turns camera files into one join job per take and, once a take is joined, merges its parts'
 * subtitle files. findIn reads every part's facts in parallel for the take finder. forTakes gives
 * each take its inputs, an output path unique among the jobs, and the subtitle files beside its
 * parts. writeSubtitles reads the joined output's chapters, so it only works after the join. A
 * Job's subtitleParts stay aligned by index with its parts.
 */
#include "engine/take_jobs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include "media/media_file.h"
#include "media/srt_join.h"
#include "media/take_facts.h"
#include "platform/background_work.h"

namespace {

// The subtitle file a drone writes beside a part: the part's name with .SRT (or .srt).
QString subtitleBeside(const QString& part) {
    const QFileInfo info(part);
    // The extensions are tried in this order and the first file that exists wins; an empty string
    // means the part has none.
    for (const char* ext : {".SRT", ".srt", ".Srt"}) {
        const QString candidate =
            info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(ext);
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    return {};
}

}  // namespace

namespace TakeJobs {

TakePlan findIn(const QStringList& files) {
    // Each part is opened and its header read: the reads overlap.
    std::vector<PartFacts> facts(files.size());
    // The vector is sized before any read starts and each read writes only its own index, so no
    // two reads touch one element and no reallocation happens under them.
    std::vector<std::function<void()>> reads;
    for (qsizetype i = 0; i < files.size(); ++i)
        reads.push_back([&facts, &files, i] { facts[i] = readPartFacts(files[i].toStdString()); });
    BackgroundWork::runAll(reads);
    return findTakes(facts);
}

QList<Job> forTakes(const std::vector<Take>& takes, const QString& folder, const QString& ext) {
    QList<Job> jobs;
    QSet<QString> outputs;
    for (const Take& take : takes) {
        Job job;
        job.name = QString::fromStdString(take.name());
        for (const std::string& p : take.parts) job.parts << QString::fromStdString(p);
        job.byteStream = take.byteStream;
        job.refusal = QString::fromStdString(take.refusal);
        if (take.byteStream) {
            const std::string one = byteStreamName(take.parts);
            // This reason is given only to a take the finder accepted; a finder's own refusal is
            // kept as it is.
            if (one.empty() && job.refusal.isEmpty())
                job.refusal = QStringLiteral(
                                  "Take %1 has a \"|\" in a part's path, which cannot be read as "
                                  "one stream")
                                  .arg(job.name);
            if (!one.empty()) job.inputs << QString::fromStdString(one);
        } else {
            job.inputs = job.parts;
        }
        if (job.refusal.isEmpty()) {
            QString output = folder + QLatin1Char('/') + job.name + ext;
            // Only a clash with an earlier job's output adds the name of the first part's folder.
            // Two takes GX010042 in CARD1 and CARD2 with ".mp4" become GX010042.mp4 and GX010042
            // (CARD2).mp4.
            if (outputs.contains(output)) {
                const QString cardFolder =
                    QFileInfo(QFileInfo(job.parts.front()).path()).fileName();
                output = folder + QLatin1Char('/') + job.name + QStringLiteral(" (") + cardFolder +
                         QLatin1Char(')') + ext;
            }
            outputs.insert(output);
            job.output = output;
            bool anySubtitles = false;
            for (const QString& part : job.parts) {
                // An entry is appended for every part, empty or not, so index i still names part
                // i's subtitle file.
                job.subtitleParts << subtitleBeside(part);
                anySubtitles = anySubtitles || !job.subtitleParts.back().isEmpty();
            }
            if (anySubtitles) {
                const QFileInfo out(output);
                job.subtitleOutput =
                    out.path() + QLatin1Char('/') + out.completeBaseName() + QStringLiteral(".srt");
            } else {
                job.subtitleParts.clear();
            }
        }
        jobs << job;
    }
    return jobs;
}

QString writeSubtitles(const Job& job) {
    if (job.subtitleOutput.isEmpty()) return {};
    const QString shown = QDir::toNativeSeparators(job.subtitleOutput);
    if (QFileInfo::exists(job.subtitleOutput))
        return QStringLiteral("The subtitles of take %1 were not written: \"%2\" exists already.")
            .arg(job.name, shown);
    // The joined file's chapters start where its parts do; a file without them (chapters turned
    // off) falls back on the parts' own lengths.
    const std::vector<double> chapters = chapterStarts(job.output.toStdString());
    // The chapters are used only when there is exactly one per part; any other count falls back on
    // the parts' lengths.
    const bool byChapters = chapters.size() == size_t(job.parts.size());
    std::vector<SrtPart> parts;
    double offset = 0;
    for (qsizetype i = 0; i < job.parts.size(); ++i) {
        SrtPart part;
        const bool last = i + 1 == job.parts.size();
        // A part's length is the gap to the next chapter, so the last part, with no chapter after
        // it, is always opened. Without chapters, parts of 60 s and 45 s get offsets 0 and 60.
        if (byChapters && !last) {
            part.offsetSec = chapters[size_t(i)];
            part.lengthSec = chapters[size_t(i) + 1] - chapters[size_t(i)];
        } else {
            // Only where the chapters do not tell is a part opened for its length.
            const double length = readPartFacts(job.parts[i].toStdString()).seconds.value_or(-1);
            part.offsetSec = byChapters ? chapters[size_t(i)] : offset;
            part.lengthSec = length;
            // An unknown length (-1) is handed on as it is but moves later parts by nothing.
            offset += std::max(length, 0.0);
        }
        if (const QString& srt = job.subtitleParts.value(i); !srt.isEmpty()) {
            QFile in(srt);
            if (!in.open(QIODevice::ReadOnly))
                return QStringLiteral(
                           "The subtitles of take %1 were not written: \"%2\" cannot "
                           "be read (%3).")
                    .arg(job.name, QDir::toNativeSeparators(srt), in.errorString());
            part.text = in.readAll().toStdString();
        }
        parts.push_back(std::move(part));
    }
    // QSaveFile writes aside and only commit() puts the file in place, so a failed write leaves
    // nothing at the output path.
    QSaveFile out(job.subtitleOutput);
    const std::string text = joinSrt(parts);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) < 0 ||
        !out.commit())
        return QStringLiteral("The subtitles of take %1 were not written to \"%2\": %3.")
            .arg(job.name, shown, out.errorString());
    return QStringLiteral("Subtitles of take %1 written to \"%2\".").arg(job.name, shown);
}

}  // namespace TakeJobs

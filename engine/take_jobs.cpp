#include "engine/take_jobs.h"

#include <QFileInfo>
#include <QSet>

#include "media/take_facts.h"
#include "platform/background_work.h"

namespace TakeJobs {

TakePlan findIn(const QStringList& files) {
    // Each part is opened and its header read: the reads overlap.
    std::vector<PartFacts> facts(files.size());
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
            if (outputs.contains(output)) {
                const QString cardFolder =
                    QFileInfo(QFileInfo(job.parts.front()).path()).fileName();
                output = folder + QLatin1Char('/') + job.name + QStringLiteral(" (") + cardFolder +
                         QLatin1Char(')') + ext;
            }
            outputs.insert(output);
            job.output = output;
        }
        jobs << job;
    }
    return jobs;
}

}  // namespace TakeJobs

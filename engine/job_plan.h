#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "engine/command_line.h"
#include "engine/result.h"

// What a job does with each row and how it joins them. The encode plan converts every row into
// an intermediate with the profile; the copy plan puts matching rows into the join as they are
// and converts only the odd ones. The job runs either without knowing which it has.
class JobPlan {
public:
    virtual ~JobPlan() = default;

    // False for a row that goes into the join as it is, with no conversion run.
    virtual bool convertsRow(int row) const = 0;
    // The row's status before the job gets to it; empty when the row keeps what it shows.
    virtual QString statusText(int row) const = 0;
    virtual QString intermediateFile(const QString& folder, int row) const = 0;
    virtual EncoderCommand conversion(int row, const QString& inputPath,
                                      const QString& folder) const = 0;
    // `parts` are the files the join reads, in list order (see joinParts); a failure says why the
    // profile gives no join command.
    virtual Result<EncoderCommand> join(const QStringList& parts, const QString& folder,
                                        const QString& outputPath) const = 0;
    // True when the join copies its parts rather than encoding them: it takes a fraction of the
    // time an encoding join takes.
    virtual bool joinCopies() const = 0;
    // A copy join is proven packet by packet against its parts; an encoded one needs only its
    // streams' lengths checked.
    virtual bool provesJoin() const = 0;
    // The log of packets the join writes for its proof; empty when it writes none.
    virtual QString packetLogFile(const QString& folder) const = 0;
    // After a join that failed its proof or its length check: the rows that are now to be
    // converted before joining again. Empty when converting would not help (nothing was copied).
    virtual QList<int> convertForFallback() = 0;

    // Each row's intermediate, or its own file when it goes into the join as it is.
    QStringList joinParts(const QString& folder, const QStringList& inputs) const {
        QStringList parts;
        for (int i = 0; i < inputs.size(); ++i)
            parts << (convertsRow(i) ? intermediateFile(folder, i) : inputs.at(i));
        return parts;
    }
};

#pragma once

#include "engine/job_plan.h"
#include "profiles/output_choices.h"
#include "profiles/profile_file.h"

// The plan of a profile that encodes: every row is converted into an AVI intermediate at the
// profile's video size, and the join encodes the intermediates with the profile's options.
class EncodePlan : public JobPlan {
public:
    EncodePlan(QString profilePath, OutputChoices choices);

    bool convertsRow(int) const override { return true; }
    QString statusText(int) const override { return {}; }
    QString intermediateFile(const QString& folder, int row) const override;
    EncoderCommand conversion(int row, const QString& inputPath,
                              const QString& folder) const override;
    Result<EncoderCommand> join(const QStringList& parts, const QString& folder,
                                const QString& outputPath) const override;
    bool joinCopies() const override { return false; }
    bool provesJoin() const override { return false; }
    QString packetLogFile(const QString&) const override { return {}; }
    QList<int> convertForFallback() override { return {}; }

private:
    QString profilePath_;
    OutputChoices choices_;
    QString videoSize_;
};

#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

#include "engine/result.h"
#include "media/join_proof.h"

// The media library's proof of a file joined by stream copy (media/join_proof.h), with its
// findings in the words the job shows, naming the files as the user knows them.
struct JoinProofRequest {
    QString joined;
    // How problems name the joined file (the output the user knows it as); `joined` where empty.
    QString name;
    QStringList parts;  // the files that were joined, in order
    // How problems name the parts (the rows' files rather than their intermediates); the parts'
    // file names where missing.
    QStringList names;
    // As in ProofRequest: the packet log (empty: none), the limits, the progress of the read.
    QString packetLog;
    double maxStartOffset = 0.1;
    double decodeSeconds = 0.5;
    std::shared_ptr<std::atomic<int>> readPermille;
};

// What the proof measured of a file it found whole.
using JoinProof = ProofMeasures;

// What is wrong with the joined file, as a sentence naming it and the parts.
struct ProofFailure : Failure {
    bool cancelled = false;  // stopped before the end; the text says so too
};

using JoinProofResult = Result<JoinProof, ProofFailure>;

JoinProofResult proveJoin(const JoinProofRequest& request, const std::atomic<bool>& cancel);

// Each stream of the joined file must last as long as the inputs together (within `tolerance`);
// the container's own duration can say so while a stream ends early. Otherwise what is wrong,
// naming the file `name`.
Result<void> checkStreamLengths(const QString& joined, const QString& name, double expectedSeconds,
                                double tolerance);

#pragma once

#include <QString>
#include <QStringList>
#include <atomic>

// Proof that a file joined by stream copy plays through: each part is there in both streams,
// every join point decodes without error, and the picture and the sound of each part start
// together. A short file is decoded whole; a long one around every join point and at both
// ends, with every packet of the file read.
struct JoinProofRequest {
    QString joined;
    QStringList parts;  // the files that were joined, in order
    // Files up to this long are decoded whole; longer ones only in windows around the joins.
    double wholeDecodeSeconds = 20;
    double windowSeconds = 2;
    // Picture and sound starting further apart than this at a join fail the proof.
    double maxStartOffset = 0.1;
};

// Empty when proven; otherwise what is wrong, as a sentence with %1 for the joined file.
QString proveJoin(const JoinProofRequest& request, const std::atomic<bool>& cancel);

// Each stream of the joined file must last as long as the inputs together (within `tolerance`);
// the container's own duration can say so while a stream ends early. Empty when they do;
// otherwise what is wrong, with %1 for the file.
QString checkStreamLengths(const QString& joined, double expectedSeconds, double tolerance);

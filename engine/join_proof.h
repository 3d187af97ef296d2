#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

#include "engine/result.h"

// Proof that a file joined by stream copy holds its parts whole and plays through, from one read
// of the file:
// - every packet the joiner wrote (its packet log) is in the file, byte for byte and in order,
//   and the joiner left packets out only at the start or the end of a part;
// - each stream's timeline keeps rising, the joins have no gap or overlap beyond one frame, and
//   the picture and the sound of each part start together;
// - the pictures after each join that the join can break (the part's key frame and the pictures
//   that come before the first one shown after it) and the sound around the join decode without
//   error. Nothing else is decoded: the packets between the joins are the parts' own, as the
//   digests show.
struct JoinProofRequest {
    QString joined;
    // How problems name the joined file (the output the user knows it as); `joined` where empty.
    QString name;
    QStringList parts;  // the files that were joined, in order
    // How problems name the parts (the rows' files rather than their intermediates); the parts'
    // file names where missing.
    QStringList names;
    // The joiner's packet log. Empty when there is none: the packets are then not compared, and
    // the joins are placed by the parts' lengths (the parts are read for them).
    QString packetLog;
    // Picture and sound starting further apart than this at a join fail the proof.
    double maxStartOffset = 0.1;
    // Decoded at each part's start: the pictures as said above, but never beyond the next key
    // frame or this long; and the sound this long on either side.
    double decodeSeconds = 0.5;
    // Where the read of the joined file has got to, in thousandths of the file, for a bar that
    // follows it; may be null.
    std::shared_ptr<std::atomic<int>> readPermille;
};

// What the proof measured of a file it found whole.
struct JoinProof {
    bool packetsCompared = false;  // false when there was no packet log
    // Each stream's length in the joined file, first timestamp to the end of the last packet;
    // -1 where the file has no such stream.
    double videoSeconds = -1;
    double audioSeconds = -1;
};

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

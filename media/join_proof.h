#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
struct ProofRequest {
    std::string joined;
    std::vector<std::string> parts;  // the files that were joined, in order
    // The joiner's packet log. Empty when there is none: the packets are then not compared, and
    // the joins are placed by the parts' lengths (the parts are read for them).
    std::string packetLog;
    // Picture and sound starting further apart than this at a join fail the proof.
    double maxStartOffset = 0.1;
    // Decoded at each part's start: the pictures as said above, but never beyond the next key
    // frame or this long; and the sound this long on either side.
    double decodeSeconds = 0.5;
    // Where the read of the joined file has got to, in thousandths of the file; may be null.
    std::shared_ptr<std::atomic<int>> readPermille;
};

// What the proof measured of a file it found whole.
struct ProofMeasures {
    bool packetsCompared = false;  // false when there was no packet log
    // Each stream's length in the joined file, first timestamp to the end of the last packet;
    // -1 where the file has no such stream.
    double videoSeconds = -1;
    double audioSeconds = -1;
};

// The stream a problem is in.
enum class ProofStream {
    None,
    Picture,
    Sound,
    SoundTrack,     // a further sound track, `number` among the sound tracks (from 2)
    SubtitleTrack,  // `number` among the subtitle tracks
    DataTrack,      // `number` among the data tracks
    LoggedTrack,    // a further track as its packet log numbers it (`number`)
};

// How a problem's time is placed: the time alone, or where its part starts, or into the part by
// `intoPart` seconds.
enum class ProofWhere { At, PartStart, IntoPart };

// What is wrong, with the facts each kind names (the rest are left at their defaults).
enum class ProofProblemKind {
    OutOfMemory,
    Stopped,
    LogUnreadable,         // detail: the log's own words
    LogNamesUnknownPart,   // part; count: the parts joined
    LogSkipsPackets,       // stream (Picture, Sound, LoggedTrack), part
    LogHasNothingOfPart,   // part
    NoneWritten,           // stream, part: none of its packets went into the file
    PartUnreadable,        // part
    CannotOpen,            // the joined file
    CannotRead,            // the joined file
    StreamMissing,         // stream; count: the packets the joiner wrote of it
    NoPicture,             // the joined file has none
    NoSound,               // the joined file has none, though the parts have
    CannotDecodeStream,    // a stream of the joined file has no decoder here
    TrackMissing,          // number: the track's (from 1); count: the packets written of it
    MoreThanWritten,       // stream, time
    LeftOutInMiddle,       // stream, part, time/where; count: the packet's number in its part
    TrackPacketChanged,    // stream, part, time: changed or missing
    GoesBackInTime,        // stream, part, time
    LacksPackets,          // stream, part, time/where; count
    HoldsTwice,            // stream, part, time/where
    PacketChanged,         // stream, part, time/where
    Gap,                   // stream, part, time; seconds
    Overlap,               // stream, part, time; seconds
    Damaged,               // stream, time
    SoundGoesBack,         // time; seconds
    DoesNotDecode,         // stream, part, time
    DoesNotDecodeCleanly,  // stream, part, time
    ShowsNothing,          // stream, part
    EndsWithout,           // stream, part, time; count: the packets missing
    NoPictureAtPartStart,  // part, time
    NoSoundAtPartStart,    // part, time
    NotTogether,           // part, time; seconds apart
    CannotReadBeyond,      // time
};

struct ProofProblem {
    ProofProblemKind kind = ProofProblemKind::CannotRead;
    ProofStream stream = ProofStream::None;
    int number = 0;   // of a further track
    int part = -1;    // the part (from 0); -1: the silence the joiner added
    double time = 0;  // in the joined file
    ProofWhere where = ProofWhere::At;
    double intoPart = 0;
    double seconds = 0;
    int64_t count = 0;
    std::string detail;
};

struct ProofOutcome {
    std::optional<ProofProblem> problem;  // none: the file is proven
    ProofMeasures measures;
};

ProofOutcome proveJoinedFile(const ProofRequest& request, const std::atomic<bool>& cancel);

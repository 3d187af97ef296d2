#pragma once

#include <string>

#include "media/take_finder.h"

// Reads from one part what the take finder weighs: its length, recording time, timecode and
// format, and for a transport stream the timestamps at its start and end and whether it starts
// on a key frame. A part that cannot be opened gives its path alone: no fact joins or splits it.
PartFacts readPartFacts(const std::string& path);

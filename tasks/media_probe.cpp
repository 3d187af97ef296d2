#include "tasks/media_probe.h"

MediaProbeResult ProbeMedia(const QString&) { return {}; }

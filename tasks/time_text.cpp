#include "tasks/time_text.h"

QString SecondsToTimeText(double) { return QStringLiteral("00:00:00"); }
double TimeTextToSeconds(const QString&) { return -1; }

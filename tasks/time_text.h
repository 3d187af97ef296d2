#pragma once

#include <QString>

// 00:01:23.2 style texts: hours (at least two digits), minutes, seconds, and one digit of tenths
// only when they are not 0.
QString SecondsToTimeText(double seconds);
// Seconds of a time text, or -1 for anything that is not one.
double TimeTextToSeconds(const QString& text);

#pragma once

#include <QTextStream>
#include <cstdio>

// The headless command's exit statuses and its two streams: the plan and lists on standard
// output, every message and the progress on standard error.
namespace Terminal {

constexpr int ExitSuccess = 0;
constexpr int ExitFailed = 1;
constexpr int ExitInterrupted = 130;

inline QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

inline QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

}  // namespace Terminal

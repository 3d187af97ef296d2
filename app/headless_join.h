#pragma once

#include <QStringList>

// The join without a window: orvane-video-joiner --join --profile NAME [--output FILE]
// [--temp DIR] [--overwrite ask|overwrite|rename] INPUT...; also --list-profiles and --help.
// Runs on a QCoreApplication: no display is needed.
namespace HeadlessJoin {

// True when the command line asks for the headless command rather than the window.
bool wanted(int argc, char** argv);

// Runs it; the exit status: 0 success, 1 failed or refused, 130 interrupted.
int run(int argc, char** argv);

}  // namespace HeadlessJoin

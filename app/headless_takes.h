#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// --takes: the camera recordings among the inputs, each joined into a file of its own.
namespace HeadlessTakes {

// One take's join (or plan) into `output`: its inputs are its parts, or the one name under
// which a recording cut anywhere in its byte stream is read. Returns that join's exit status.
using JoinOne = std::function<int(const QStringList& inputs, const QString& output)>;

// The files --takes reads from the inputs (files, folders, or a list file first): a folder's
// videos, and those of a camera card's AVCHD stream folder under it; sidecars are passed over.
// Throws AppError naming an input that is missing or not a video of an accepted type.
QStringList takeFiles(const QStringList& inputs);

// Finds the takes, prints each with its parts, refuses a broken one naming why, and joins every
// other one with `joinOne` into `outputFolder` (made when missing), named after its first part
// with `outputExt`; a take that fails does not stop the others. Returns 0 when every take was
// joined (or planned), 130 when interrupted, else 1.
int run(const QStringList& inputs, const QString& outputFolder, const QString& outputExt, bool plan,
        const JoinOne& joinOne);

}  // namespace HeadlessTakes

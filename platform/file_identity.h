#pragma once

#include <QString>

// True when both paths name one file: the same device and inode, so a hard link or a bind mount
// of a file is that file. Paths that do not both exist are compared as absolute, cleaned paths.
bool isSameFile(const QString& a, const QString& b);

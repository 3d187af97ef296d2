#pragma once

#include <QString>

#include "engine/result.h"

// Where a joined file goes: the hidden file a join writes beside the output, its move under the
// output's name (replacing, or never replacing), the `_N` names and the visible "(joined …)" name
// a finished join is kept under when its own name was taken meanwhile.
namespace OutputPlacement {

// `<name>_<n><ext>` in the output's folder; `ext` is `outputExt`, or the output's own extension
// when that is empty.
QString numberedName(const QString& outputPath, const QString& outputExt, int n);
// The first of `<name>_1<ext>`, `<name>_2<ext>`, ... that does not exist.
QString firstFreeName(const QString& outputPath, const QString& outputExt);
// Moves `file` to the first `_N` name of the output that is free at the moment of the move,
// never replacing anything (a name taken meanwhile is skipped). The new path, or why not.
Result<QString> moveToFreeName(const QString& file, const QString& outputPath,
                               const QString& outputExt);
// The name of the hidden file the join writes beside `outputPath` before it is checked, with
// `tag` as its unique part: the output's name (with `ext` added when it lacks it) stays last,
// so the encoder picks the same container.
QString joiningName(const QString& outputPath, const QString& ext, const QString& tag);
// The visible name a joined file is kept under when its own name was taken meanwhile.
QString keptName(const QString& outputPath, const QString& when);

}  // namespace OutputPlacement

// The hidden file in the output's folder that a join writes and the checks read; it goes under
// the output's name only once every check has passed, and is removed on every other way out.
class JoinFile {
public:
    JoinFile() = default;
    ~JoinFile() { remove(); }
    JoinFile(const JoinFile&) = delete;
    JoinFile& operator=(const JoinFile&) = delete;

    // Makes the hidden file beside `outputPath`, named after it with `ext`, after removing what
    // jobs killed outright left there; or says why it cannot.
    Result<void> reserve(const QString& outputPath, const QString& ext);
    // Empty when there is none.
    const QString& path() const { return path_; }
    // Removes the hidden file and whatever an encoder left of it; the output is not touched.
    void remove();

    struct Placement {
        enum class Outcome {
            Placed,       // under `path`: the wanted name, or a free `_N` name
            KeptHidden,   // no free `_N` name: still hidden at `path`; `whyHidden` says why
            KeptVisible,  // the wanted name was taken meanwhile: kept at `path`
        };
        Outcome outcome = Outcome::Placed;
        QString path;
        QString whyHidden;
    };
    // Moves the file under `wanted`. With `mayReplace` a file there is replaced (its permissions
    // stay with the name); otherwise never, and a taken name goes to a free `_N` name of
    // `outputPath` with `renameExisting`, or to the kept "(joined …)" name. A move that fails is
    // the failure; the hidden file then stays for remove().
    Result<Placement> place(const QString& wanted, const QString& outputPath,
                            const QString& outputExt, bool mayReplace, bool renameExisting);

private:
    QString path_;
};

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The checks Start makes before a job, in their order, as plain values: the window shows them as
// message boxes, the headless join command prints them.
struct StartRefusal {
    enum class Focus { TaskList, OutputFile };
    QString caption;
    QString text;
    Focus focus = Focus::OutputFile;
};

namespace StartChecks {

// Fewer than two rows.
std::optional<StartRefusal> rowCount(int rows);

// The output path's folder must exist and its file name must not be empty.
std::optional<StartRefusal> outputPath(const QString& path);

// The output, once its extension is settled, may not be one of the inputs: writing over an input
// would destroy it before it is read.
std::optional<StartRefusal> outputIsInput(const QString& path, const QStringList& inputs);

// The output path with `outputExt` appended when its extension differs (letter case ignored);
// the old extension stays in the name.
QString withOutputExt(const QString& path, const QString& outputExt);

// The question asked when the output exists and the user wants to be asked.
StartRefusal existingOutputQuestion();

}  // namespace StartChecks

#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

// Open, save and folder dialogs go through this seam. The real dialogs are the desktop's own
// where Qt has them (native or portal); Qt::AA_DontUseNativeDialogs asks for Qt's own instead.
class DialogSeam {
public:
    virtual ~DialogSeam() = default;
    // Runs a configured open or save dialog; true with the chosen paths when the user confirms.
    virtual bool runFileDialog(QFileDialog& dialog, QStringList& chosen) = 0;
    // The folder browser; returns the chosen folder, or an empty text when cancelled.
    virtual QString browseFolder(QWidget* owner, const QString& caption, const QString& root,
                                 const QString& preselected) = 0;
};

bool runFileDialog(QFileDialog& dialog, QStringList& chosen);

// Shows the folder browser owned by the given window. A folder text that does not name an
// existing folder is cleared first, so only existing folders are preselected. Returns true with
// the chosen folder in `folder`; false leaves `folder` as after that first step.
bool BrowseForFolder(QWidget* owner, const QString& caption, const QString& root, QString& folder);

DialogSeam* installDialogSeam(DialogSeam* seam);

// The Windows filter text "Desc|pattern|Desc|pattern" as Qt name filters "Desc (pattern)".
QStringList nameFiltersFromFilterText(const QString& filterText);

#pragma once

#include <QDialog>

#include "profiles/output_choices.h"

// The Output Settings window: the current profile's eleven settings, one box each.
class TopSettingForm : public QDialog {
    Q_OBJECT
public:
    // `mainWindow` is disabled while this window shows.
    explicit TopSettingForm(QWidget* mainWindow);

    void LoadProfile(const QString& path);
    OutputChoices choices() const;

private:
    QWidget* mainWindow_;
};

#pragma once

#include <QDialog>
#include <QPointer>

#include "app/preferences.h"

class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// The Settings window: its controls are the preference values in force. It knows the main window
// only as the window it disables while shown; the output file comes in when it is shown and goes
// out through outputFileConfirmed.
class TSettingForm : public QDialog {
    Q_OBJECT
public:
    // `saveDialog` is the main window's output-file dialog, shared so it keeps its last name.
    TSettingForm(QWidget* mainWindow, QString appDir, QFileDialog* saveDialog);

    PreferenceValues values() const;
    // Shows the window with the main window's output file in Default Output File.
    void showWithOutputFile(const QString& outputFile);

    QLineEdit *edtOutputFile, *edtTempDir;
    QToolButton *SpeedButton1, *SpeedButton2;
    QCheckBox *chkOpenDir, *chkExit, *chkTurnoff;
    QGroupBox* gpbOverWrite;
    QRadioButton *rdbAsk, *rdbOverWrite, *rdbRename;
    QPushButton *btnLoadDefault, *btnOK, *btnCancel;

    // The radio-group rule: selecting one clears the other two; clearing one changes only it.
    void setRadio(QRadioButton* button, bool selected);

public slots:
    void btnOKClick();
    void btnCancelClick();
    void btnLoadDefaultClick();
    void SpeedButton1Click();
    void SpeedButton2Click();

signals:
    // OK: the main window's output-file box takes this text.
    void outputFileConfirmed(const QString& outputFile);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Escape closes like the title-bar button: neither OK nor Cancel.
    void reject() override;

private:
    struct SettingsSnapshot {
        QString outputFile, tempDir;
        bool openDir, exit, turnOff, ask, overwrite, rename;
    };

    void Load();
    void Save();
    void setMode(OverwriteMode mode);

    QPointer<QWidget> mainWindow_;
    QString appDir_;
    QPointer<QFileDialog> saveDialog_;
    QString mainOutputFile_;
    SettingsSnapshot snapshot_{};
};

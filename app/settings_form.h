#pragma once

#include <QDialog>

#include "app/preferences.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TMainForm;

// The Settings window: its controls are the preference values in force.
class TSettingForm : public QDialog {
    Q_OBJECT
public:
    explicit TSettingForm(TMainForm* mainForm);

    PreferenceValues values() const;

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
    void loadRadios(const IniFile& ini, const QString& section);

    TMainForm* mainForm_;
    SettingsSnapshot snapshot_{};
};

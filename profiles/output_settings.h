#pragma once

#include <QDialog>
#include <QPointer>

#include "profiles/output_choices.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// The Output Settings window: the current profile's eleven settings, one box each. It holds the
// user's choices for the run and never writes to a profile file. It has no Qt parent (disabling
// a parent would disable it too); it disables the main window itself while shown.
class TopSettingForm : public QDialog {
    Q_OBJECT
public:
    // `mainWindow` is disabled while this window shows.
    explicit TopSettingForm(QWidget* mainWindow);

    // Fills the eleven boxes from the file; a missing file changes nothing.
    void LoadProfile(const QString& path);
    OutputChoices choices() const;
    // The file last loaded; empty until the first load.
    const QString& ProfilePath() const { return profilePath_; }
    // "." + the loaded profile's output type; empty until the first load.
    const QString& OutputExt() const { return outputExt_; }
    void setMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

    // Shown over a setting a Copy codec leaves to the inputs, in place of its unused value.
    static constexpr const char* FollowsInputsText = "as the inputs";

    QComboBox* cmbVcodec;
    QComboBox* cmbVbitrate;
    QComboBox* cmbAspect;
    QGroupBox* gpbOutputSize;
    QRadioButton* rdbSelectSize;
    QComboBox* cmbVideoSize;
    QRadioButton* rdbManualSize;
    QLineEdit* edtWidth;
    QLineEdit* edtHeight;
    QComboBox* cmbAcodec;
    QWidget* panLavc;
    QComboBox* cmbAbitrate;
    QWidget* panMP3;
    QComboBox* cmbEncodeTo;
    QLabel* labQuality;
    QComboBox* cmbQuality;
    QLabel* labBitrate;
    QComboBox* cmbBitrate;  // pick-only: only its selected entry reaches the encoder
    QComboBox* cmbChannels;
    QComboBox* cmbSrate;
    QGroupBox* gpbDecription;
    QPlainTextEdit* memDescription;
    QPushButton* btnOK;
    QPushButton* btnCancel;

public slots:
    void btnOKClick();
    void btnCancelClick();

    // Description refresh for the box that sent the signal (or `source`).
    void cmbVcodecEnter();
    void cmbVcodecChange();
    void cmbAcodecChange();
    void cmbEncodeToChange();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SavedState {
        int vcodec = -1;
        QString vbitrate;
        int aspect = -1;
        bool selectSize = true;
        int videoSize = -1;
        bool manualSize = false;
        QString width;
        QString height;
        int acodec = -1;
        QString abitrate;
        int encodeTo = -1;
        int quality = -1;
        int bitrate = -1;
        int channels = -1;
        QString srate;
    };

    void FormCreate();
    void FormShow();
    void FormClose();
    void refreshDescription(QComboBox* source);
    void audioCodecRule();
    void mp3ModeRule();
    // While a codec is Copy, the settings that only an encoder uses are disabled.
    void copyRule();
    bool isCopy(QComboBox* codecBox, const QString& section) const;
    // The "as the inputs" labels over the settings the Copy codecs leave unused.
    void showFollowing();
    bool failCheck(const QString& caption, const QString& text, QWidget* focus);
    QComboBox* boxOf(QObject* sender) const;

    struct FollowLabel {
        QWidget* control;  // the label shows while this one is shown and disabled
        QLabel* label;
    };
    QList<FollowLabel> follows_;

    QPointer<QWidget> mainWindow_;
    QString profilePath_;
    QString outputExt_;
    SavedState saved_;
};

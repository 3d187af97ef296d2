#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "platform/desktop_notification.h"
#include "platform/file_dialogs.h"
#include "platform/message_box.h"
#include "platform/power.h"
#include "platform/shell.h"

// Recorders for the outside-world seams. A RecordingSeams object installs all of them for its
// lifetime; no test shows a real box or dialog, opens a browser, notifies the desktop or powers
// anything off.
struct RecordedMessage {
    QPointer<QWidget> owner;
    QMessageBox::Icon icon;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
};

class RecordingMessageBoxes : public MessageBoxSeam {
public:
    QList<RecordedMessage> shown;
    // Answers in order; when empty, the first button offered of Yes/Ok is returned.
    QQueue<QMessageBox::StandardButton> answers;
    // Called when a box is shown, before it returns (to observe state at that moment).
    std::function<void(const RecordedMessage&)> onShow;

    QMessageBox::StandardButton show(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                                     const QString& text,
                                     QMessageBox::StandardButtons buttons) override;
};

struct RecordedFileDialog {
    QString title;
    QStringList nameFilters;
    QString defaultSuffix;
    int fileMode = 0;
    int acceptMode = 0;
    QString directory;
};

struct RecordedFolderBrowse {
    QPointer<QWidget> owner;
    QString caption;
    QString root;
    QString preselected;
};

class RecordingDialogs : public DialogSeam {
public:
    QList<RecordedFileDialog> fileDialogs;
    QList<RecordedFolderBrowse> folderBrowses;
    // Each answer: the chosen paths, or an empty list for Cancel.
    QQueue<QStringList> fileAnswers;
    QQueue<QString> folderAnswers;

    bool runFileDialog(QFileDialog& dialog, QStringList& chosen) override;
    QString browseFolder(QWidget* owner, const QString& caption, const QString& root,
                         const QString& preselected) override;
};

class RecordingShell : public ShellSeam {
public:
    QList<QUrl> opened;
    QList<QPointer<QWidget>> owners;
    // The MIME types the desktop has an application for.
    QStringList handledTypes;
    // False: the desktop has nothing that opens anything (no browser, player, file manager).
    bool opens = true;
    void open(QWidget* owner, const QUrl& url, std::function<void()> failed) override {
        opened << url;
        owners << owner;
        if (!opens) failed();
    }
    bool hasApplicationFor(const QString& mimeType) override {
        return handledTypes.contains(mimeType);
    }
};

class RecordingPower : public PowerSeam {
public:
    int powerOffRequests = 0;
    std::function<void()> onPowerOff;
    void powerOff() override {
        ++powerOffRequests;
        if (onPowerOff) onPowerOff();
    }
};

class RecordingNotifications : public NotificationSeam {
public:
    // "summary|body" of each notification.
    QStringList shown;
    void notify(const QString& summary, const QString& body) override {
        shown << summary + QLatin1Char('|') + body;
    }
};

class RecordingSeams {
public:
    RecordingSeams();
    ~RecordingSeams();
    RecordingSeams(const RecordingSeams&) = delete;
    RecordingSeams& operator=(const RecordingSeams&) = delete;

    RecordingMessageBoxes messages;
    RecordingDialogs dialogs;
    RecordingShell shell;
    RecordingPower power;
    RecordingNotifications notifications;
};

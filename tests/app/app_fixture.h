#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "../support/recording_seams.h"
#include "app/application_windows.h"
#include "app/main_window.h"
#include "platform/app_folder.h"
#include "tasks/task_list.h"

// A fresh application folder with an optional Preferences.ini, the seams recorded, and every
// window created as at start-up.
struct AppFixture {
    QTemporaryDir dir;
    RecordingSeams seams;
    std::unique_ptr<ApplicationWindows> windows;

    explicit AppFixture(const QByteArray& preferences = QByteArray()) {
        setApplicationFolderForTests(dir.path());
        if (!preferences.isNull()) writeFile(QStringLiteral("Preferences.ini"), preferences);
    }
    ~AppFixture() {
        windows.reset();
        setApplicationFolderForTests(QString());
    }
    // Folders on the command line are read off the window's thread: their rows are in when this
    // returns.
    void create(const QStringList& arguments = {}) {
        windows = createApplicationWindows(arguments);
        if (windows && windows->MainForm) waitForFolders(*windows->MainForm);
    }
    static void waitForFolders(TMainForm& f) { QTRY_VERIFY(!f.taskList->isAdding()); }

    QString appDir() const { return dir.path() + QLatin1Char('/'); }
    QString path(const QString& name) const { return appDir() + name; }
    void writeFile(const QString& name, const QByteArray& text) const {
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly)) f.write(text);
    }
    QByteArray preferences() const {
        QFile f(path(QStringLiteral("Preferences.ini")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

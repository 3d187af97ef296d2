#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "../support/recording_seams.h"
#include "app/application_windows.h"
#include "platform/app_folder.h"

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
    void create(const QStringList& arguments = {}) {
        windows = createApplicationWindows(arguments);
    }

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

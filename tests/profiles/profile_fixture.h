#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/app_folder.h"

// A temporary application folder with a Profiles folder in it; restores nothing on purpose:
// every test that needs the application folder makes its own.
class ProfileFolderFixture {
public:
    ProfileFolderFixture() {
        QVERIFY(dir.isValid());
        setApplicationFolderForTests(dir.path() + QStringLiteral("/"));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Profiles")));
    }
    QString profiles() const { return dir.path() + QStringLiteral("/Profiles/"); }
    QString write(const QString& name, const QByteArray& text = {}) const {
        const QString path = profiles() + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        f.write(text);
        return path;
    }

    QTemporaryDir dir;
};

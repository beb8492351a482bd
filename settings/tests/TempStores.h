#pragma once

#include "CSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

/// A temporary home for the stores of one test: the user's under <tmp>/user (XDG_CONFIG_HOME)
/// and the system-wide one under <tmp>/system. Both are put back afterwards.
class TempStores : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadConfigHome = old != nullptr;
        if (old) {
            m_oldConfigHome = old;
        }
        setenv("XDG_CONFIG_HOME", QFile::encodeName(UserDir()).constData(), 1);
        CSettingsStore::SetSystemConfigDirectory(SystemDir());
    }

    void TearDown() override {
        if (m_hadConfigHome) {
            setenv("XDG_CONFIG_HOME", m_oldConfigHome.constData(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        CSettingsStore::SetSystemConfigDirectory(QString());
    }

    QString UserDir() const { return m_dir.path() + "/user"; }
    QString SystemDir() const { return m_dir.path() + "/system"; }
    QString UserFile() const { return UserDir() + "/Wendmark/Korvane.ini"; }
    QString SystemFile() const { return SystemDir() + "/Wendmark/Korvane.ini"; }

    /// Writes a store file as another program (or an administrator) would.
    static void WriteFile(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    CSettingsStore store{"Wendmark", "Korvane"};

private:
    QTemporaryDir m_dir;
    bool m_hadConfigHome = false;
    QByteArray m_oldConfigHome;
};

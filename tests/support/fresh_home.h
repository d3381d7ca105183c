/*
 * Redirects the home and XDG variables into a temporary directory and puts the old values back on
 * destruction. Code that read them before construction keeps the earlier paths.
 */
#pragma once

#include <QByteArray>
#include <QDirIterator>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace tarlo::test {

// Points the user's directories at a fresh temporary home for one test.
class FreshHome {
public:
    FreshHome()
    {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            saved_.emplace_back(name, qgetenv(name));
        }
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    }
    ~FreshHome()
    {
        for (const auto& [name, value] : saved_) {
            // A null value means the variable was not set at all, unlike one set to empty, so it
            // is removed again instead of being set.
            if (value.isNull()) {
                qunsetenv(name);
            } else {
                qputenv(name, value);
            }
        }
    }
    // Looks through the whole temporary home by file extension; the order of the result is
    // unspecified.
    QStringList databaseFiles() const
    {
        QStringList found;
        QDirIterator it(dir.path(), {QStringLiteral("*.sqlite"), QStringLiteral("*.db")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            found << it.next();
        }
        return found;
    }
    // Removed with its contents only after the destructor body has restored the environment.
    QTemporaryDir dir;

private:
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

} // namespace tarlo::test

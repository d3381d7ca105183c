#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

namespace tarlo::test {

// A real full file system: a small tmpfs filled to the last block. Needs
// root and a kernel that lets this process mount.
class FullTmpfs {
public:
    FullTmpfs() = default;
    FullTmpfs(const FullTmpfs&) = delete;
    FullTmpfs& operator=(const FullTmpfs&) = delete;
    ~FullTmpfs()
    {
        if (mounted_) {
            ::umount2(QFile::encodeName(directory()).constData(), MNT_DETACH);
        }
    }

    bool mount() { return mountAt(dir_.path(), "size=64k"); }
    // Over an existing directory (a test's home, say), big enough for what
    // must be written before it is filled; unmounted when this goes.
    bool mountAt(const QString& path, const char* options)
    {
        const QByteArray target = QFile::encodeName(path);
        mounted_ = ::geteuid() == 0
                   && ::mount("tarlo-test", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
        if (mounted_) {
            target_ = path;
        }
        return mounted_;
    }
    // Writes until the file system refuses another block.
    bool fill()
    {
        QFile filler(directory() + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return false;
        }
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        return true;
    }
    QString directory() const { return target_.isEmpty() ? dir_.path() : target_; }

private:
    QTemporaryDir dir_;
    QString target_;
    bool mounted_ = false;
};

} // namespace tarlo::test

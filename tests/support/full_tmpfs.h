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
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
        }
    }

    bool mount()
    {
        const QByteArray target = QFile::encodeName(dir_.path());
        mounted_ = ::geteuid() == 0
                   && ::mount("tarlo-test", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
        return mounted_;
    }
    // Writes until the file system refuses another block.
    bool fill()
    {
        QFile filler(dir_.filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return false;
        }
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        return true;
    }
    QString directory() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

} // namespace tarlo::test

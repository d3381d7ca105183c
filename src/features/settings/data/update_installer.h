#pragma once

#include "features/settings/data/update_install_mode.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

// The file a portable archive carries at its top level: an install root
// without it is not Tarlo's own, and is never swapped.
inline const QString kPortableRootMarker = QStringLiteral(".tarlo-portable");
// Set for the build the updater starts: the file it reports "started" in.
inline const char kUpdateHandshakeVariable[] = "TARLO_UPDATE_HANDSHAKE";

struct UpdateInstallerOptions {
    // The running executable; the process's own when empty.
    QString executablePath;
    qint64 processId = 0; // this process's when 0
    // Runs a system program and waits (off the UI thread).
    ProcessRunner run;
    // Starts a program detached; false when it could not start.
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    // Ends the program in order (the updater waits for it to be gone).
    std::function<void()> quit;
    // How long the updater waits for the new build to report its start.
    int startWaitSeconds = 30;
};

// Puts a verified release in place: a portable directory is swapped by a
// detached script once this process has ended; a Debian or RPM package goes
// through pkexec and the package manager.
class UpdateInstaller {
public:
    using Options = UpdateInstallerOptions;
    explicit UpdateInstaller(Options options = {});

    QString installRoot() const;
    bool canApplyUpdate(UpdateInstallMode mode) const;
    // Ends the program on success; fails with UpdateIntegrityException,
    // UpdateElevationUnavailableException, UpdateCancelledException,
    // UpdateStateError, UpdateUnsupportedError or UpdateProcessException.
    QCoro::Task<void> applyDesktopUpdate(QString path, UpdateInstallMode mode, QString expectedSha256);

    // The portable updater script for these paths.
    QString portableScript(const QString& root, const QString& staging, const QString& handshake) const;

private:
    QCoro::Task<void> applyPortable(QString archive, QString expectedSha256);
    QCoro::Task<void> applyPackage(QString package, UpdateInstallMode mode, QString expectedSha256);

    Options options_;
};

// The script pkexec runs as root: $1 the package (absolute path), $2 the
// expected SHA-256, $3 "deb" or "rpm". Exits 10 on a digest mismatch, 11
// without the package manager, 12 on an unsafe work directory, 13 for a
// package not named tarlo, 20 when the package manager failed.
QString packageInstallScript();

// POSIX single quotes: 'it'\''s'.
QString shellQuoted(const QString& text);

// For a build started by the updater: reports "started" in the handshake
// file when it is this user's regular file reading "pending".
void reportUpdateStarted();

} // namespace tarlo

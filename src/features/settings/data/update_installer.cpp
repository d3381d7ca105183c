/*
 * Applies a downloaded update to the running installation once its SHA-256 matches.
 * applyDesktopUpdate picks the path: a portable archive is unpacked beside the install root and
 * swapped in by a detached script, while a deb or rpm goes to a shell script run through pkexec.
 * Hashing, tar and pkexec run on a worker through onWorker. Quitting comes last in both paths,
 * because the detached script waits for this process to end. After a portable swap the new build
 * calls reportUpdateStarted, and without that report the script restores the previous build.
 */
#include "features/settings/data/update_installer.h"

#include "common/app_logger.h"
#include "common/on_worker.h"
#include "common/sha256.h"
#include "features/settings/data/update_service.h"
#include "features/settings/domain/update_exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {

namespace {

bool canWriteIn(const QString& dir)
{
    const QString probe = QDir(dir).filePath(QStringLiteral(".tarlo_write_test"));
    QFile file(probe);
    // Creating a file also reveals what permission bits do not show, such as a read-only mount.
    // NewOnly refuses an existing probe, and the answer is then false.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return false;
    }
    file.close();
    return QFile::remove(probe);
}

ProcessOutcome runOrNotStarted(const ProcessRunner& run, const QString& program, const QStringList& arguments)
{
    try {
        return run(program, arguments);
    } catch (...) {
        return {};
    }
}

QCoro::Task<void> requireDigest(QString path, QString expected)
{
    auto hash = [path] { return sha256OfFile(path); };
    const std::optional<QString> digest = co_await onWorker(std::move(hash));
    // An unreadable file, an empty expected digest and a mismatch all fail alike. Only the
    // expected text is lowered, so "AB12" is compared as "ab12".
    if (!digest || expected.isEmpty() || *digest != expected.toLower()) {
        throw UpdateIntegrityException();
    }
}

bool isRegularExecutable(const QString& path)
{
    struct stat info {};
    // lstat does not follow links, so a link in the executable's place is refused even if its
    // target could run.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_mode & S_IXUSR) != 0;
}

} // namespace

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    // A quote cannot be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'. Spaces, $ and backslashes need
    // nothing more.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

UpdateInstaller::UpdateInstaller(Options options)
    : options_(std::move(options))
{
    if (options_.executablePath.isEmpty()) {
        options_.executablePath = QCoreApplication::applicationFilePath();
    }
    if (options_.processId == 0) {
        options_.processId = QCoreApplication::applicationPid();
    }
    if (!options_.run) {
        // One runner serves tar, the pkexec lookup and the package installation; the hour also has
        // to cover the time the user spends at the authentication prompt.
        options_.run = systemProcessRunner(std::chrono::hours(1));
    }
    if (!options_.startDetached) {
        options_.startDetached = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
    if (!options_.quit) {
        // Queued on the event loop instead of called directly, so the coroutine that asked for it
        // can finish before the program quits.
        options_.quit = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); }); };
    }
}

QString UpdateInstaller::installRoot() const
{
    return QFileInfo(QFileInfo(options_.executablePath).absoluteFilePath()).absolutePath();
}

bool UpdateInstaller::canApplyUpdate(UpdateInstallMode mode) const
{
    switch (mode) {
    case UpdateInstallMode::windowsInstaller:
        return true;
    case UpdateInstallMode::linuxPackageManaged:
    case UpdateInstallMode::androidApk:
        return false;
    case UpdateInstallMode::linuxDeb:
    case UpdateInstallMode::linuxRpm: {
        const ProcessOutcome found =
            runOrNotStarted(options_.run, QStringLiteral("sh"),
                            {QStringLiteral("-c"), QStringLiteral("command -v \"$1\" >/dev/null 2>&1"),
                             QStringLiteral("tarlo-update"), QStringLiteral("pkexec")});
        return found.started && found.exitCode == 0;
    }
    case UpdateInstallMode::linuxPortable: {
        // Only a directory unpacked from our archive is swapped, and the swap
        // renames it inside its parent.
        const QString root = installRoot();
        // For the file system root the parent equals the root itself, which the test below rules
        // out. An existing .backup gives false because the script needs that name for the running
        // build.
        const QString parent = QFileInfo(root).absolutePath();
        return QFileInfo(QDir(root).filePath(kPortableRootMarker)).isFile() && root != parent && canWriteIn(root) &&
               canWriteIn(parent) && !QFileInfo::exists(root + QStringLiteral(".backup"));
    }
    case UpdateInstallMode::macosBundle:
    case UpdateInstallMode::windowsPortable:
        return canWriteIn(installRoot());
    }
    return false;
}

QCoro::Task<void> UpdateInstaller::applyDesktopUpdate(QString path, UpdateInstallMode mode, QString expectedSha256)
{
    AppLogger::info(QStringLiteral("Applying desktop update: mode=UpdateInstallMode.") + installModeName(mode) +
                    QStringLiteral(" path=") + path);
    const bool packaged = mode == UpdateInstallMode::linuxDeb || mode == UpdateInstallMode::linuxRpm ||
                          mode == UpdateInstallMode::linuxPackageManaged;
    // Comes before the switch, so a package-managed copy without a digest gets the integrity
    // error, not the unsupported one. The portable path is not tested here; requireDigest refuses
    // its empty digest.
    if (packaged && expectedSha256.trimmed().isEmpty()) {
        throw UpdateIntegrityException();
    }
    switch (mode) {
    case UpdateInstallMode::androidApk:
        throw UpdateStateError("applyDesktopUpdate called in Android context");
    case UpdateInstallMode::linuxPackageManaged:
        throw UpdateUnsupportedError("Use the system package manager");
    case UpdateInstallMode::linuxPortable:
        co_await applyPortable(path, expectedSha256);
        co_return;
    case UpdateInstallMode::linuxDeb:
    case UpdateInstallMode::linuxRpm:
        co_await applyPackage(path, mode, expectedSha256);
        co_return;
    case UpdateInstallMode::macosBundle:
    case UpdateInstallMode::windowsInstaller:
    case UpdateInstallMode::windowsPortable:
        throw UpdateUnsupportedError("This installation is not updated on Linux");
    }
}

// Builds the script that outlives this process. Paths enter it only as quoted assignments at the
// top; the body below them is fixed text that refers to the variables.
QString UpdateInstaller::portableScript(const QString& root, const QString& staging, const QString& handshake) const
{
    const QString exe = QFileInfo(options_.executablePath).fileName();
    QString script = QStringLiteral("#!/usr/bin/env bash\nset -u\n");
    script += QStringLiteral("root=") + shellQuoted(root) + QLatin1Char('\n');
    script += QStringLiteral("backup=") + shellQuoted(root + QStringLiteral(".backup")) + QLatin1Char('\n');
    script += QStringLiteral("staging=") + shellQuoted(staging) + QLatin1Char('\n');
    script += QStringLiteral("exe=") + shellQuoted(exe) + QLatin1Char('\n');
    script += QStringLiteral("handshake=") + shellQuoted(handshake) + QLatin1Char('\n');
    script += QStringLiteral("pid=") + QString::number(options_.processId) + QLatin1Char('\n');
    // The script counts turns of 0.1 seconds, so a startWaitSeconds of 30 becomes 300 turns.
    script += QStringLiteral("wait_start=") + QString::number(options_.startWaitSeconds * 10) + QLatin1Char('\n');
    // The old process gets 1200 turns of 0.1 seconds, two minutes, to end; until then nothing is
    // moved. mv -T takes its target as the exact name, where plain mv would move into a directory
    // already there. "pending" is written before the new build starts, because reportUpdateStarted
    // changes the file only when it holds that word. If "started" does not appear in time, the new
    // build is killed and deleted, and the backup is put back and started.
    script += QStringLiteral(R"SH(self="$0"
fail() { echo "tarlo-updater: $1" >&2; rm -rf -- "$staging"; rm -f -- "$handshake" "$self"; exit 1; }
# step: wait for the running build to end
for ((i = 0; i < 1200; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the running build did not end, aborting"
[ -e "$backup" ] || [ -L "$backup" ] && fail "a backup is already at $backup, aborting"
# step: keep the running build as the backup
mv -T -- "$root" "$backup" || fail "backup failed, aborting"
# step: put the new build in place
if ! mv -T -- "$staging" "$root"; then
  echo "tarlo-updater: install failed, restoring backup" >&2
  mv -T -- "$backup" "$root"
  fail "install failed"
fi
# step: start the new build and wait for it to report
printf pending > "$handshake"
(cd -- "$root" && TARLO_UPDATE_HANDSHAKE="$handshake" exec setsid "$root/$exe" </dev/null >/dev/null 2>&1) &
started=$!
for ((i = 0; i < wait_start; i++)); do
  [ "$(cat -- "$handshake" 2>/dev/null)" = started ] && break
  sleep 0.1
done
if [ "$(cat -- "$handshake" 2>/dev/null)" = started ]; then
  rm -rf -- "$backup"
  rm -f -- "$handshake" "$self"
  exit 0
fi
# step: the new build did not start: back to the previous one
echo "tarlo-updater: the new build did not start, restoring the previous one" >&2
kill "$started" 2>/dev/null
rm -rf -- "$root"
mv -T -- "$backup" "$root"
(cd -- "$root" && exec setsid "$root/$exe" </dev/null >/dev/null 2>&1) &
rm -f -- "$handshake" "$self"
exit 1
)SH");
    return script;
}

// Order matters: digest, location checks, staging, unpacking, script, launch, quit. Until the
// script starts, the install root is left untouched, and the failures checked after mkdtemp remove
// the staging directory before they throw. From the launch on, staging belongs to the script.
QCoro::Task<void> UpdateInstaller::applyPortable(QString archive, QString expectedSha256)
{
    // Nothing is unpacked that is not the verified file.
    co_await requireDigest(archive, expectedSha256);
    const QString root = installRoot();
    const QString parent = QFileInfo(root).absolutePath();
    if (!QFileInfo(QDir(root).filePath(kPortableRootMarker)).isFile()) {
        throw UpdateStateError("Tarlo cannot update itself from this location");
    }
    // exists follows links and reports a dangling one as missing, while the script refuses links
    // as well; isSymLink catches that case before anything is unpacked.
    if (QFileInfo::exists(root + QStringLiteral(".backup")) || QFileInfo(root + QStringLiteral(".backup")).isSymLink()) {
        throw UpdateStateError(("A previous update's backup is still at " + root + ".backup").toStdString());
    }
    if (!canWriteIn(parent)) {
        throw UpdateStateError("Tarlo cannot update itself from this location");
    }
    // Beside the root: the swap is a rename on one file system.
    QByteArray pattern = QFile::encodeName(QDir(parent).filePath(QStringLiteral(".tarlo-staging-XXXXXX")));
    if (!::mkdtemp(pattern.data())) {
        throw UpdateStateError("Could not create the staging directory");
    }
    const QString staging = QFile::decodeName(pattern);
    AppLogger::info(QStringLiteral("Extracting Linux tar.gz to ") + staging);
    const QStringList tarArguments = {QStringLiteral("-xzf"), archive, QStringLiteral("-C"), staging};
    const ProcessRunner run = options_.run;
    auto extract = [run, tarArguments] { return runOrNotStarted(run, QStringLiteral("tar"), tarArguments); };
    const ProcessOutcome tar = co_await onWorker(std::move(extract));
    const QString exeName = QFileInfo(options_.executablePath).fileName();
    if (!tar.started || tar.exitCode != 0) {
        QDir(staging).removeRecursively();
        throw UpdateProcessException(QStringLiteral("tar"), tarArguments,
                                     QStringLiteral("tar exited with code ") + QString::number(tar.exitCode) +
                                         QLatin1Char('\n') + tar.standardError,
                                     tar.exitCode);
    }
    // A tar exit of 0 does not prove the contents. Executable and marker must lie at the top level
    // of the archive, with no enclosing directory, since staging itself becomes the root. Without
    // the marker the updated copy would refuse its next update.
    if (!isRegularExecutable(QDir(staging).filePath(exeName)) ||
        !QFileInfo(QDir(staging).filePath(kPortableRootMarker)).isFile()) {
        QDir(staging).removeRecursively();
        throw UpdateStateError(("The update archive does not hold " + exeName).toStdString());
    }
    // The new root gets the old root's access rights, not mkdtemp's 0700.
    QFile::setPermissions(staging, QFileInfo(root).permissions());

    const QString workDir = QFileInfo(archive).absolutePath();
    const QString scriptPath = QDir(workDir).filePath(QStringLiteral("tarlo_update.sh"));
    const QString handshake = QDir(workDir).filePath(QStringLiteral("tarlo-update-handshake"));
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        script.write(portableScript(root, staging, handshake).toUtf8()) < 0 || !script.flush()) {
        QDir(staging).removeRecursively();
        throw UpdateStateError("Could not write the updater script");
    }
    script.close();
    if (!script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        AppLogger::warning(QStringLiteral(
            "chmod 700 on updater script failed (exit 1); continuing since script is invoked via bash."));
    }
    AppLogger::info(QStringLiteral("Launching Linux updater script: ") + scriptPath);
    if (!options_.startDetached(QStringLiteral("/usr/bin/env"), {QStringLiteral("bash"), scriptPath})) {
        QDir(staging).removeRecursively();
        throw UpdateProcessException(QStringLiteral("bash"), {scriptPath},
                                     QStringLiteral("Could not start the updater script"), -1);
    }
    options_.quit();
}

// Runs through pkexec with the package path, the digest and the kind as $1 to $3. The package is
// copied into a new directory of mode 700 and the digest is taken from the copy, so a later change
// to the caller's file does not reach the installer. Exit codes carry the reason to applyPackage:
// 10 for a digest mismatch, 11 for a missing tool or unknown kind, 12 for an unexpected work
// directory, 13 for another package name, 20 for a failed installation.
QString packageInstallScript()
{
    return QStringLiteral(R"SH(set -euo pipefail
pkg=$1
want=$2
kind=$3
work=$(mktemp -d "${TARLO_UPDATE_TMP:-/var/tmp}/tarlo-update.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
[ -d "$work" ] && [ ! -L "$work" ] && [ "$(stat -c '%a %u' -- "$work")" = "700 $(id -u)" ] || exit 12
cp -- "$pkg" "$work/pkg"
chmod 0644 "$work/pkg"
got=$(sha256sum -- "$work/pkg" | cut -d ' ' -f 1)
[ "$got" = "$want" ] || exit 10
case "$kind" in
  deb)
    command -v apt-get >/dev/null 2>&1 || exit 11
    mv -- "$work/pkg" "$work/pkg.deb"
    [ "$(dpkg-deb -f "$work/pkg.deb" Package)" = tarlo ] || exit 13
    apt-get -o DPkg::Lock::Timeout=120 install -y --no-install-recommends "$work/pkg.deb" || exit 20
    ;;
  rpm)
    command -v dnf >/dev/null 2>&1 || exit 11
    mv -- "$work/pkg" "$work/pkg.rpm"
    [ "$(rpm -qp --qf '%{NAME}' "$work/pkg.rpm")" = tarlo ] || exit 13
    dnf install -y "$work/pkg.rpm" || exit 20
    ;;
  *)
    exit 11
    ;;
esac
)SH");
}

QCoro::Task<void> UpdateInstaller::applyPackage(QString package, UpdateInstallMode mode, QString expectedSha256)
{
    // Made absolute because pkexec does not keep the caller's working directory by default.
    const QString absolute = QFileInfo(package).absoluteFilePath();
    // Checked here too: pkexec gets only the file this program verified.
    co_await requireDigest(absolute, expectedSha256);
    // After -c and the script, tarlo-update becomes $0 and the last three become $1 to $3. The
    // digest is lowered because the script compares it as text with the output of sha256sum.
    const QStringList arguments = {QStringLiteral("/bin/sh"),
                                   QStringLiteral("-c"),
                                   packageInstallScript(),
                                   QStringLiteral("tarlo-update"),
                                   absolute,
                                   expectedSha256.toLower(),
                                   mode == UpdateInstallMode::linuxDeb ? QStringLiteral("deb") : QStringLiteral("rpm")};
    const ProcessRunner run = options_.run;
    auto elevate = [run, arguments] { return runOrNotStarted(run, QStringLiteral("pkexec"), arguments); };
    const ProcessOutcome outcome = co_await onWorker(std::move(elevate));
    if (!outcome.started) {
        throw UpdateElevationUnavailableException();
    }
    if (outcome.exitCode != 0) {
        AppLogger::warning(QStringLiteral("Linux package installer exited with code ") +
                           QString::number(outcome.exitCode) + QStringLiteral(": ") + outcome.standardError);
    }
    // 126 and 127 are pkexec's own codes: 126 when the user dismisses the dialog, 127 when
    // authorisation fails or pkexec has an error. The script's 12, 13 and 20 fall to the default,
    // which keeps the code in the exception.
    switch (outcome.exitCode) {
    case 0: {
        // The new build starts once this process has ended.
        const QString restart = QStringLiteral(
            "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec setsid \"$2\" </dev/null >/dev/null 2>&1");
        options_.startDetached(QStringLiteral("/bin/sh"),
                               {QStringLiteral("-c"), restart, QStringLiteral("tarlo-restart"),
                                QString::number(options_.processId), QFileInfo(options_.executablePath).absoluteFilePath()});
        options_.quit();
        co_return;
    }
    case 10:
        throw UpdateIntegrityException();
    case 11:
    case 127:
        throw UpdateElevationUnavailableException();
    case 126:
        throw UpdateCancelledException();
    default:
        throw UpdateProcessException(QStringLiteral("pkexec"), arguments,
                                     QStringLiteral("Package installer exited with code ") +
                                         QString::number(outcome.exitCode) + QLatin1Char('\n') + outcome.standardError,
                                     outcome.exitCode);
    }
}

// Tells the waiting script that this build runs. It must be called within startWaitSeconds of the
// launch, or the script kills this build and restores the previous one. Without the variable in
// the environment nothing happens.
void reportUpdateStarted()
{
    const QByteArray path = qgetenv(kUpdateHandshakeVariable);
    if (path.isEmpty()) {
        return;
    }
    // Removed so that processes started from here do not inherit it; a second call then does
    // nothing.
    qunsetenv(kUpdateHandshakeVariable);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        return;
    }
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadWrite) || file.read(64).trimmed() != "pending") {
        return;
    }
    file.resize(0);
    // Reading "pending" left the position at 7; without the seek, "started" would land behind
    // seven zero bytes. The script may find the file empty in between, which it treats as not yet
    // started.
    file.seek(0);
    file.write("started");
}

} // namespace tarlo

/*
 * Works out how the running program was installed and turns that, with the machine name, into the
 * key of the matching update asset. detectInstallModeFor decides from the executable's path and up
 * to two package queries sent through a ProcessRunner. detectInstallMode adds a result kept for
 * the whole process, and the OffThread variants run the blocking work on a worker. updateAssetKey
 * then joins the mode with an architecture name.
 */
#include "features/settings/data/update_install_mode.h"

#include "common/on_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QProcess>
#include <QStandardPaths>

#include <sys/utsname.h>

#include <mutex>

namespace tarlo {

QString installModeName(UpdateInstallMode mode)
{
    // The enumerator's own spelling is the result, and updateAssetKey uses it as a key, so
    // renaming an enumerator changes the asset key.
    return QString::fromLatin1(QMetaEnum::fromType<UpdateInstallMode>().valueToKey(int(mode)));
}

ProcessRunner systemProcessRunner(std::chrono::milliseconds limit)
{
    return [limit](const QString& program, const QStringList& arguments) {
        ProcessOutcome outcome;
        static const QStringList kSystemDirectories = {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                                       QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
        const QString path = QStandardPaths::findExecutable(program, kSystemDirectories);
        if (path.isEmpty()) {
            return outcome;
        }
        QProcess process;
        process.setProgram(path);
        process.setArguments(arguments);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QIODevice::ReadOnly);
        // The limit applies to the start and to the run separately. With 10 seconds, a hanging
        // command can take up to 10 to start, 10 to run and 1 more to be reaped after the kill.
        if (!process.waitForStarted(int(limit.count()))) {
            return outcome;
        }
        if (!process.waitForFinished(int(limit.count()))) {
            process.kill();
            process.waitForFinished(1000);
            return outcome;
        }
        // A command ended by a signal counts as not started, with exit code -1, though its output
        // is still passed on.
        outcome.started = process.exitStatus() == QProcess::NormalExit;
        outcome.exitCode = outcome.started ? process.exitCode() : -1;
        outcome.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
        outcome.standardError = QString::fromLocal8Bit(process.readAllStandardError());
        return outcome;
    };
}

namespace {

QString canonicalOrClean(const QString& path)
{
    // The canonical path resolves links but is empty for a path that does not exist; the fallback
    // only tidies the text.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

bool claims(const ProcessRunner& run, const QString& program, const QStringList& arguments)
{
    const ProcessOutcome outcome = run(program, arguments);
    return outcome.started && outcome.exitCode == 0;
}

} // namespace

bool isPathInside(const QString& path, const QString& root)
{
    const QString candidate = canonicalOrClean(path);
    QString base = canonicalOrClean(root);
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    // A link /usr/bin/tarlo that leads to /opt/tarlo/tarlo counts as inside /opt/tarlo, since both
    // paths were resolved. The size test matters for the root "/", which would otherwise contain
    // itself.
    return candidate.startsWith(base) && candidate.size() > base.size();
}

UpdateInstallMode detectInstallModeFor(const QString& executablePath, const ProcessRunner& run,
                                       const QString& packagedRoot)
{
    if (!isPathInside(executablePath, packagedRoot)) {
        return UpdateInstallMode::linuxPortable;
    }
    // The queries ask about tarlo in the packaged root, not about executablePath, and rpm runs
    // only if dpkg-query did not claim the file.
    const QString executable = QDir(packagedRoot).filePath(QStringLiteral("tarlo"));
    if (claims(run, QStringLiteral("dpkg-query"), {QStringLiteral("-S"), executable})) {
        return UpdateInstallMode::linuxDeb;
    }
    if (claims(run, QStringLiteral("rpm"), {QStringLiteral("-qf"), executable})) {
        return UpdateInstallMode::linuxRpm;
    }
    return UpdateInstallMode::linuxPackageManaged;
}

UpdateInstallMode detectInstallMode(const ProcessRunner& run)
{
    if (run) {
        return detectInstallModeFor(QCoreApplication::applicationFilePath(), run);
    }
    static std::once_flag once;
    static UpdateInstallMode detected = UpdateInstallMode::linuxPortable;
    // Concurrent first callers wait here for one detection. If it throws, the flag stays unset and
    // the next call tries again.
    std::call_once(once, [] {
        detected = detectInstallModeFor(QCoreApplication::applicationFilePath(), systemProcessRunner());
    });
    return detected;
}

QCoro::Task<UpdateInstallMode> detectInstallModeOffThread(ProcessRunner run)
{
    // Named first: g++ 12 destroys a closure temporary inside co_await twice.
    auto detect = [run] { return detectInstallMode(run); };
    const UpdateInstallMode mode = co_await onWorker(std::move(detect));
    co_return mode;
}

QCoro::Task<UpdateInstallMode> detectInstallModeForOffThread(QString executablePath, ProcessRunner run,
                                                             QString packagedRoot)
{
    auto detect = [executablePath, run, packagedRoot] {
        return detectInstallModeFor(executablePath, run, packagedRoot);
    };
    const UpdateInstallMode mode = co_await onWorker(std::move(detect));
    co_return mode;
}

QString debArchForMachine(const QString& machine)
{
    const QString name = machine.trimmed();
    // Debian names differ from the kernel's: x86_64 becomes amd64 and aarch64 becomes arm64. Other
    // names, such as riscv64, pass unchanged, and rpmArchForMachine keeps the kernel name
    // throughout.
    if (name == QLatin1String("x86_64") || name == QLatin1String("amd64")) {
        return QStringLiteral("amd64");
    }
    if (name == QLatin1String("aarch64") || name == QLatin1String("arm64")) {
        return QStringLiteral("arm64");
    }
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

QString rpmArchForMachine(const QString& machine)
{
    const QString name = machine.trimmed();
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

QString machineName()
{
    struct utsname info {};
    if (::uname(&info) != 0) {
        return QStringLiteral("unknown");
    }
    return QString::fromLocal8Bit(info.machine);
}

QString linuxDebArch()
{
    return debArchForMachine(machineName());
}

QString linuxRpmArch()
{
    return rpmArchForMachine(machineName());
}

QString updateAssetKey(UpdateInstallMode mode, const QString& debArch, const QString& rpmArch)
{
    switch (mode) {
    case UpdateInstallMode::linuxDeb:
        return QStringLiteral("linuxDeb-") + debArch;
    case UpdateInstallMode::linuxRpm:
        return QStringLiteral("linuxRpm-") + rpmArch;
    case UpdateInstallMode::linuxPackageManaged:
        // Shares the portable asset's key, although canApplyUpdate refuses this mode.
        return QStringLiteral("linuxPortable");
    default:
        return installModeName(mode);
    }
}

} // namespace tarlo

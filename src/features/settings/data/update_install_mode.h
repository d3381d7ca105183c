#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace tarlo {

namespace update_install_enums {
Q_NAMESPACE

// How the running program was installed. Linux yields only the four linux
// values; the others exist for the other platforms' builds.
enum class UpdateInstallMode {
    androidApk,
    linuxDeb,
    linuxRpm,
    linuxPackageManaged,
    linuxPortable,
    macosBundle,
    windowsInstaller,
    windowsPortable
};
Q_ENUM_NS(UpdateInstallMode)

} // namespace update_install_enums

using update_install_enums::UpdateInstallMode;

QString installModeName(UpdateInstallMode mode);

// The outcome of one command; `started` is false when it could not run (not
// found, refused, or killed at its time limit).
struct ProcessOutcome {
    bool started = false;
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Runs a program with an argument list (never through a shell) and waits
// for it. Blocking: call it off the UI thread.
using ProcessRunner = std::function<ProcessOutcome(const QString& program, const QStringList& arguments)>;

// QProcess with the program found only in the system directories (a PATH
// entry the user controls cannot stand in for dpkg-query), killed after
// `limit`.
ProcessRunner systemProcessRunner(std::chrono::milliseconds limit = std::chrono::seconds(10));

inline const QString kPackagedInstallRoot = QStringLiteral("/opt/tarlo");
inline const QString kPackagedExecutable = QStringLiteral("/opt/tarlo/tarlo");

// Whether `path` lies below `root`, both compared on their canonical forms
// at a separator ("/opt/tarlo-old" and "/opt/tarlo" itself are not inside).
bool isPathInside(const QString& path, const QString& root);

// Not inside the packaged root: linuxPortable; else dpkg-query -S, then
// rpm -qf on the packaged executable (status 0 wins; a command that cannot
// start is a failure); neither: linuxPackageManaged.
UpdateInstallMode detectInstallModeFor(const QString& executablePath, const ProcessRunner& run,
                                       const QString& packagedRoot = kPackagedInstallRoot);

// With a runner: detects anew with it. Without: the mode of this process,
// detected once (blocking the first caller) and kept.
UpdateInstallMode detectInstallMode(const ProcessRunner& run = {});
// The same, on a pool thread: the UI thread never waits for a package query.
QCoro::Task<UpdateInstallMode> detectInstallModeOffThread(ProcessRunner run = {});
QCoro::Task<UpdateInstallMode> detectInstallModeForOffThread(QString executablePath, ProcessRunner run,
                                                             QString packagedRoot = kPackagedInstallRoot);

// Package architecture names from the machine name ("x86_64", "aarch64").
QString debArchForMachine(const QString& machine);
QString rpmArchForMachine(const QString& machine);
// The machine name from uname(2); "unknown" when it fails.
QString machineName();
QString linuxDebArch();
QString linuxRpmArch();

// The manifest's asset key for an install mode ("linuxDeb-amd64",
// "linuxRpm-x86_64", "linuxPortable" for package-managed copies, else the
// mode's name).
QString updateAssetKey(UpdateInstallMode mode, const QString& debArch, const QString& rpmArch);

} // namespace tarlo

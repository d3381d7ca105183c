#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo::test {

// What secret-tool finds for a QtKeychain entry of the "tarlo" service, or
// none when it finds nothing. For tests inside the private keyring session.
inline std::optional<QString> secretToolLookup(const QString& key)
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"),
                  {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("tarlo"), QStringLiteral("user"), key});
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace tarlo::test

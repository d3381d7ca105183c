#pragma once

#include "api/subsonic_interceptors.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tarlo::test {

// Every log line of the clients that tests build, and every credential
// value that went over the wire, so a check at the end of the binary can
// prove that no credential reached a log line.
class CapturedLog {
public:
    static CapturedLog& instance()
    {
        static CapturedLog log;
        return log;
    }

    SubsonicLogSink sink()
    {
        return [this](SubsonicLogLevel, const QString& text) { lines_.append(text); };
    }
    void addSecret(const QString& value)
    {
        if (value.size() >= 4) {
            secrets_.insert(value);
        }
    }
    const QStringList& lines() const { return lines_; }
    QStringList leaks() const
    {
        QStringList found;
        for (const QString& line : lines_) {
            for (const QString& secret : secrets_) {
                if (line.contains(secret)) {
                    found.append(secret + QStringLiteral(" in: ") + line);
                }
            }
        }
        return found;
    }
    void clearLines() { lines_.clear(); }

private:
    QStringList lines_;
    QSet<QString> secrets_;
};

} // namespace tarlo::test

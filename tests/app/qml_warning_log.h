#pragma once

// Keeps the QML engine's warnings while it lives (binding and layout loops,
// failed assignments, objects created outside the scene); other messages go
// on to the handler that was installed before.

#include <QStringList>
#include <QtGlobal>

namespace tarlo::test {

class QmlWarningLog {
public:
    QmlWarningLog()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&QmlWarningLog::handle);
    }
    ~QmlWarningLog()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QmlWarningLog(const QmlWarningLog&) = delete;
    QmlWarningLog& operator=(const QmlWarningLog&) = delete;

    const QStringList& warnings() const { return warnings_; }
    void clear() { warnings_.clear(); }
    // One line per warning, for a failure message.
    std::string text() const { return warnings_.join(u'\n').toStdString(); }

private:
    static QmlWarningLog*& current()
    {
        static QmlWarningLog* log = nullptr;
        return log;
    }
    static bool fromQml(const QMessageLogContext& context, const QString& message)
    {
        const QLatin1String file(context.file ? context.file : "");
        // The engine's own (a type's enumerations clashing when it is registered, for one).
        if (QLatin1String(context.category ? context.category : "").startsWith(QLatin1String("qt.qml"))
            || message.startsWith(QLatin1String("Previously registered enum"))) {
            return true;
        }
        return file.endsWith(QLatin1String(".qml")) || message.contains(QLatin1String(".qml:")) ||
               message.startsWith(QLatin1String("QQml")) || message.startsWith(QLatin1String("QML ")) ||
               message.contains(QLatin1String("qrc:"));
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QmlWarningLog* log = current();
        if (log && type != QtDebugMsg && type != QtInfoMsg && fromQml(context, message)) {
            log->warnings_.append(message);
        }
        if (log && log->previous_) {
            log->previous_(type, context, message);
        }
    }

    QtMessageHandler previous_ = nullptr;
    QStringList warnings_;
};

} // namespace tarlo::test

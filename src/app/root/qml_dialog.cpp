#include "app/root/qml_dialog.h"

#include "common/app_logger.h"
#include "common/completer.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <cstring>

namespace tarlo {

namespace {

// The one answer of a dialog: what its closing signal carried, or nothing
// when the dialog went without closing.
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    Completer<QVariant> done;

public slots:
    void finishRow(int row) { done.complete(row); }
    void finishAnswer(bool answer) { done.complete(answer); }
    void finishGone() { done.complete(QVariant()); }
};

} // namespace

QCoro::Task<QVariant> runQmlDialog(QPointer<QQuickItem> screen, QString file, QVariantMap properties,
                                   const char* closing)
{
    QQmlEngine* engine = screen ? qmlEngine(screen) : nullptr;
    if (!engine) {
        co_return QVariant();
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/tarlo/qml/") + file));
    // A component that did not compile cannot take initial properties.
    QPointer<QObject> dialog =
        component.isReady() ? component.createWithInitialProperties(properties, qmlContext(screen)) : nullptr;
    if (!dialog) {
        AppLogger::warning(QStringLiteral("The dialog %1 did not load: %2").arg(file, component.errorString()));
        co_return QVariant();
    }
    dialog->setParent(screen);
    dialog->setProperty("parent", QVariant::fromValue(screen.data()));
    DialogOutcome outcome;
    const bool carriesInt = std::strstr(closing, "(int)") != nullptr;
    QObject::connect(dialog, closing, &outcome, carriesInt ? SLOT(finishRow(int)) : SLOT(finishAnswer(bool)));
    QObject::connect(dialog, SIGNAL(destroyed()), &outcome, SLOT(finishGone()));
    QMetaObject::invokeMethod(dialog, "open");
    const QVariant answer = co_await outcome.done.wait();
    // Resumed from the event loop, never inside the dialog's own signal.
    delete dialog.data();
    co_return answer;
}

} // namespace tarlo

#include "qml_dialog.moc"

#include "app/root/download_quality_dialogs.h"

#include "common/app_logger.h"
#include "common/completer.h"
#include "features/downloads/presentation/download_quality_picker_model.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

namespace tarlo {

namespace {

// The one answer of a dialog: what its closing signal carried, or nothing
// when the dialog went without closing (its screen was destroyed).
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    Completer<QVariant> done;

public slots:
    void finishRow(int row) { done.complete(row); }
    void finishAnswer(bool answer) { done.complete(answer); }
    void finishGone() { done.complete(QVariant()); }
};

// Opens the dialog of `file` over the screen and waits until it has closed;
// `closing` and `slot` name its closing signal and the outcome's slot for it.
QCoro::Task<QVariant> runDialog(QPointer<QQuickItem> screen, QString file, QVariantMap properties, const char* closing,
                                const char* slot)
{
    QQmlEngine* engine = screen ? qmlEngine(screen) : nullptr;
    if (!engine) {
        co_return QVariant();
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/tarlo/qml/") + file));
    QPointer<QObject> dialog = component.createWithInitialProperties(properties, qmlContext(screen));
    if (!dialog) {
        AppLogger::warning(QStringLiteral("The dialog %1 did not load: %2").arg(file, component.errorString()));
        co_return QVariant();
    }
    // Owned by the screen, so that it ends with it.
    dialog->setParent(screen);
    dialog->setProperty("parent", QVariant::fromValue(screen.data()));
    DialogOutcome outcome;
    QObject::connect(dialog, closing, &outcome, slot);
    QObject::connect(dialog, SIGNAL(destroyed()), &outcome, SLOT(finishGone()));
    QMetaObject::invokeMethod(dialog, "open");
    const QVariant answer = co_await outcome.done.wait();
    // Resumed from the event loop, never inside the dialog's own signal.
    delete dialog.data();
    co_return answer;
}

QCoro::Task<std::optional<DownloadQualityChoice>> showPicker(QPointer<QQuickItem> screen, QString format,
                                                              std::optional<DownloadQualityChoice> initial)
{
    // Outlives the dialog that shows its rows.
    const auto rows = std::make_unique<DownloadQualityPickerModel>(format, initial);
    const QVariantMap properties{{QStringLiteral("pickerModel"), QVariant::fromValue<QObject*>(rows.get())}};
    const QVariant row = co_await runDialog(screen, QStringLiteral("DownloadQualityPicker.qml"), properties,
                                            SIGNAL(finished(int)), SLOT(finishRow(int)));
    if (!row.isValid() || row.toInt() < 0 || row.toInt() >= rows->rowCount()) {
        co_return std::nullopt;
    }
    co_return rows->choiceAt(row.toInt());
}

QCoro::Task<bool> askAlwaysUse(QPointer<QQuickItem> screen, DownloadQualityChoice choice)
{
    const AlwaysUseQualityTexts texts = alwaysUseQualityTexts(choice);
    const QVariantMap properties{{QStringLiteral("questionTitle"), texts.title},
                                 {QStringLiteral("questionText"), texts.message}};
    const QVariant answer = co_await runDialog(screen, QStringLiteral("DownloadQualityAlwaysUseDialog.qml"), properties,
                                               SIGNAL(answered(bool)), SLOT(finishAnswer(bool)));
    co_return answer.isValid() && answer.toBool();
}

} // namespace

DownloadQualityDialogs downloadQualityDialogsOver(QQuickItem* screen)
{
    const QPointer<QQuickItem> guarded(screen);
    DownloadQualityDialogs dialogs;
    dialogs.screenAlive = [guarded] { return !guarded.isNull(); };
    // The steps are free functions: a coroutine lambda would read its
    // captures through the closure, which the caller may move.
    dialogs.showPicker = [guarded](QString format, std::optional<DownloadQualityChoice> initial) {
        return showPicker(guarded, std::move(format), std::move(initial));
    };
    dialogs.askAlwaysUse = [guarded](DownloadQualityChoice choice) { return askAlwaysUse(guarded, std::move(choice)); };
    return dialogs;
}

} // namespace tarlo

#include "download_quality_dialogs.moc"

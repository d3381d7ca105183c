#pragma once

#include "common/required_hook.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tarlo {

class AppNoticeController;

// The genres of an album as chips. A tap opens the genre's page, or, with
// the genres page switched off, says so and offers the setting.
class GenreChipsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the page")
    Q_PROPERTY(QStringList genres READ genres WRITE setGenres NOTIFY changed)
    // {text, key} per chip, in the given order.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)

public:
    struct Inputs {
        RequiredHook<bool()> showGenresPage;
        // The genre page of a key.
        RequiredHook<void(const QString& key)> openGenre;
        QPointer<AppNoticeController> notices;
        // The notice's "Show": the interface settings at their library pages.
        RequiredHook<void()> openLibraryPagesSettings;
    };

    static constexpr std::chrono::milliseconds kDisabledNoticeDuration{5000};

    explicit GenreChipsModel(Inputs inputs, QObject* parent = nullptr);

    QStringList genres() const { return genres_; }
    void setGenres(const QStringList& genres);
    QVariantList chips() const;

    Q_INVOKABLE void tap(const QString& genre);

signals:
    void changed();

private:
    Inputs inputs_;
    QStringList genres_;
};

} // namespace tarlo

#pragma once

#include "common/required_hook.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tarlo {

class AppNoticeController;

// One genre chip: its text and the genre's key.
struct GenreChip {
    Q_GADGET
    QML_VALUE_TYPE(genreChip)
    Q_PROPERTY(QString text MEMBER text CONSTANT FINAL)
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)

public:
    QString text;
    QString key;
    bool operator==(const GenreChip&) const = default;
};

// Each genre as a chip keyed by its genre's key.
QList<GenreChip> genreChipsOf(const QStringList& genres);

// The genres of an album as chips. A tap opens the genre's page, or, with
// the genres page switched off, says so and offers the setting.
class GenreChipsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the page")
    Q_PROPERTY(QStringList genres READ genres WRITE setGenres NOTIFY changed)
    // {text, key} per chip, in the given order.
    Q_PROPERTY(QList<tarlo::GenreChip> chips READ chips NOTIFY changed)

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
    QList<GenreChip> chips() const;

    Q_INVOKABLE void tap(const QString& genre);

signals:
    void changed();

private:
    Inputs inputs_;
    QStringList genres_;
};

} // namespace tarlo

#pragma once

#include "api/models/song.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace tarlo {

class AppGraph;
struct ResolvedArtistTopTrack;

// The chart page ("/library/trending"): the chart cell's rows ranked,
// matched or not, the last chart kept on screen while the cell reloads.
// While the page is open the chart is computed in the foreground.
class TrendingDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString barTitle READ title CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    // "loading", "error", "empty" or "list".
    Q_PROPERTY(QString bodyState READ bodyState NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY changed)
    Q_PROPERTY(QStringList coverArtIds READ coverArtIds NOTIFY changed)

public:
    struct Inputs {
        std::function<void(QString query)> openSearch;
    };

    TrendingDetailViewModel(AppGraph& graph, Inputs inputs = {}, QObject* parent = nullptr);
    // Clears the open flag on the next turn of the event loop.
    ~TrendingDetailViewModel() override;

    QString title() const { return QStringLiteral("Trending Now"); }
    QString bodyState() const;
    // "Deezer chart • <n> songs • <availability>".
    QString subtitle() const;
    QVariantList rows() const;
    bool canPlay() const;
    QStringList coverArtIds() const;

    // After the page's first frame.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void play(bool shuffle);
    Q_INVOKABLE void tapRow(int row);
    // A row without a song: the search for "title artist".
    Q_INVOKABLE void searchRow(int row);
    // A thorough, foreground recomputation.
    Q_INVOKABLE void retry();

signals:
    void changed();

private:
    QList<ResolvedArtistTopTrack> tracks() const;

    AppGraph& graph_;
    Inputs inputs_;
};

} // namespace tarlo

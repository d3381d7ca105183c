#pragma once

#include "common/required_hook.h"
#include "features/library/presentation/keyed_list_model.h"
#include "features/library/presentation/list_body_state.h"
#include "database/tarlo_database.h"
#include "features/match_flow/presentation/match_flow_screen.h"

#include <QHash>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace tarlo {

// One flow card's songs in the shown order, keyed by song id (a song is in
// a flow once), so a list over it keeps its rows across changes.
class MatchFlowSongRows : public KeyedListModel {
    Q_OBJECT
public:
    enum Role { SongIdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, MasterRole, ExternalRole, ResolvedRole, CoverArtRole };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The card's entries as MatchFlowScreenModel::CardRow holds them.
    void setEntries(const QVariantList& entries);

private:
    QList<QVariantMap> rows_;
};


// The match flow screen without its window: one card per flow, newest
// first, keyed by the flow id, with its switch, menu, contents and the
// reorder shown at once while it is saved. Every write goes through
// saveMatchFlowGuarded.
class MatchFlowScreenModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(tarlo::list_body_enums::ListBodyState view READ view NOTIFY viewChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, CountRole, EnabledRole, ExpandedRole, EntriesRole };

    struct Hooks {
        MatchFlowNotices notices;
        // Goes to a location of the app (the song search of a flow).
        RequiredHook<void(const QString& location)> go;
    };

    MatchFlowScreenModel(TarloDatabase& database, Hooks hooks, QObject* parent = nullptr);
    ~MatchFlowScreenModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    ListBodyState view() const { return view_; }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void newFlow();
    Q_INVOKABLE void toggleExpanded(const QString& flowId);
    // The switch: turning a flow off collapses its card first.
    Q_INVOKABLE void setEnabled(const QString& flowId, bool enabled);
    // The rename dialog's text, untrimmed (the store trims it).
    Q_INVOKABLE void rename(const QString& flowId, const QString& name);
    Q_INVOKABLE QString nameOf(const QString& flowId) const;
    // "Delete “<name>” and its song order?"
    Q_INVOKABLE QString deleteMessage(const QString& flowId) const;
    // After the confirmation.
    Q_INVOKABLE void remove(const QString& flowId);
    Q_INVOKABLE void removeSong(const QString& flowId, const QString& songId);
    // A drag ended: the song at `from` now stands at `to`.
    Q_INVOKABLE void moveSong(const QString& flowId, int from, int to);
    Q_INVOKABLE void addSong(const QString& flowId);
    // The songs of a flow's card as a keyed list; null for an unknown flow.
    Q_INVOKABLE QObject* songsOf(const QString& flowId);

    // The running writes; for tests that wait for their end.
    int pendingWrites() const { return pending_; }

signals:
    void viewChanged();
    void writesSettled();

public:
    struct CardRow {
        QString id;
        QString name;
        QString count;
        bool enabled = false;
        bool expanded = false;
        // [{songId, title, subtitle, master, external, resolved, coverArt}]
        // in the shown order.
        QVariantList entries;
        bool operator==(const CardRow&) const = default;
    };
    const QList<CardRow>& rows() const { return rows_; }

private:
    void received();
    void rebuild();
    void run(QCoro::Task<void> write, const QString& label);
    QCoro::Task<void> track(QCoro::Task<void> write);

    TarloDatabase& database_;
    Hooks hooks_;
    MatchFlowDao* dao_ = nullptr;
    std::unique_ptr<Watch<QList<MatchFlowWithSongs>>> watch_;
    // Cards outlive their row while a write of theirs runs.
    QHash<QString, std::shared_ptr<MatchFlowCardState>> cards_;
    QStringList order_;
    QList<CardRow> rows_;
    QHash<QString, std::shared_ptr<MatchFlowSongRows>> songRows_;
    ListBodyState view_ = ListBodyState::loading;
    bool failed_ = false;
    int pending_ = 0;
};

} // namespace tarlo

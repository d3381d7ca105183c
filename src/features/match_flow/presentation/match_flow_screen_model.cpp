#include "features/match_flow/presentation/match_flow_screen_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"

#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

namespace tarlo {

namespace {

QVariantList entriesOf(const QList<MatchFlowEntry>& entries)
{
    QVariantList out;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const MatchFlowEntry& entry = entries.at(i);
        const QString songId = entry.entry.songId;
        QString title = QStringLiteral("Unresolved Song ") + songId;
        QString subtitle = songId;
        bool external = false;
        QString coverArt;
        if (entry.song) {
            coverArt = entry.song->coverArt.value_or(QString());
            title = entry.song->title;
            QStringList parts;
            for (const std::optional<QString>& part : {entry.song->artistName, entry.song->albumName}) {
                if (part && !part->trimmed().isEmpty()) {
                    parts << *part;
                }
            }
            subtitle = parts.join(QStringLiteral(" \u00B7 "));
            external = entry.song->isExternal;
        }
        out << QVariantMap{{QStringLiteral("songId"), songId},       {QStringLiteral("title"), title},
                           {QStringLiteral("subtitle"), subtitle},   {QStringLiteral("master"), i == 0},
                           {QStringLiteral("external"), external},   {QStringLiteral("resolved"), entry.song.has_value()},
                           {QStringLiteral("coverArt"), coverArt}};
    }
    return out;
}

} // namespace

int MatchFlowSongRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant MatchFlowSongRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const QVariantMap& row = rows_.at(index.row());
    switch (role) {
    case SongIdRole:
        return row.value(QStringLiteral("songId"));
    case TitleRole:
        return row.value(QStringLiteral("title"));
    case SubtitleRole:
        return row.value(QStringLiteral("subtitle"));
    case MasterRole:
        return row.value(QStringLiteral("master"));
    case ExternalRole:
        return row.value(QStringLiteral("external"));
    case ResolvedRole:
        return row.value(QStringLiteral("resolved"));
    case CoverArtRole:
        return row.value(QStringLiteral("coverArt"));
    default:
        return {};
    }
}

QHash<int, QByteArray> MatchFlowSongRows::roleNames() const
{
    return {{SongIdRole, "songId"},     {TitleRole, "songTitle"},   {SubtitleRole, "songSubtitle"},
            {MasterRole, "master"},     {ExternalRole, "external"}, {ResolvedRole, "resolved"},
            {CoverArtRole, "coverArt"}};
}

void MatchFlowSongRows::setEntries(const QVariantList& entries)
{
    QList<QVariantMap> next;
    next.reserve(entries.size());
    for (const QVariant& entry : entries) {
        next.append(entry.toMap());
    }
    applyRows(
        rows_, std::move(next), [](const QVariantMap& row) { return row.value(QStringLiteral("songId")).toString(); },
        [](const QVariantMap& a, const QVariantMap& b) { return a == b; });
}

MatchFlowScreenModel::MatchFlowScreenModel(TarloDatabase& database, Hooks hooks, QObject* parent)
    : KeyedListModel(parent)
    , database_(database)
    , hooks_(std::move(hooks))
    , dao_(&database.matchFlowDao())
{
    watch_ = dao_->watchFlows();
    connect(watch_.get(), &WatchQuery::updated, this, &MatchFlowScreenModel::received);
    connect(watch_.get(), &WatchQuery::failed, this, [this] {
        failed_ = true;
        rebuild();
    });
}

MatchFlowScreenModel::~MatchFlowScreenModel() = default;

int MatchFlowScreenModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant MatchFlowScreenModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const CardRow& row = rows_.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case NameRole:
        return row.name;
    case CountRole:
        return row.count;
    case EnabledRole:
        return row.enabled;
    case ExpandedRole:
        return row.expanded;
    case EntriesRole:
        return row.entries;
    default:
        return {};
    }
}

QHash<int, QByteArray> MatchFlowScreenModel::roleNames() const
{
    return {{IdRole, "flowId"},           {NameRole, "flowName"},         {CountRole, "songCountText"},
            {EnabledRole, "flowEnabled"}, {ExpandedRole, "flowExpanded"}, {EntriesRole, "flowEntries"}};
}

void MatchFlowScreenModel::received()
{
    failed_ = false;
    const QList<MatchFlowWithSongs>& flows = watch_->value().value_or(QList<MatchFlowWithSongs>());
    QHash<QString, std::shared_ptr<MatchFlowCardState>> next;
    order_.clear();
    for (const MatchFlowWithSongs& flow : flows) {
        std::shared_ptr<MatchFlowCardState> card = cards_.value(flow.flow.id);
        if (card) {
            card->receive(flow);
        } else {
            card = std::make_shared<MatchFlowCardState>(flow);
        }
        next.insert(flow.flow.id, card);
        order_ << flow.flow.id;
    }
    cards_ = std::move(next);
    rebuild();
}

void MatchFlowScreenModel::rebuild()
{
    ListBodyState view = ListBodyState::loading;
    if (watch_->value()) {
        view = order_.isEmpty() ? ListBodyState::empty : ListBodyState::list;
    } else {
        view = failed_ ? ListBodyState::error : ListBodyState::loading;
    }
    QList<CardRow> next;
    const AppLocalizations& text = appLocalizationsEn();
    for (const QString& id : order_) {
        const MatchFlowCardState& card = *cards_.value(id);
        CardRow row;
        row.id = id;
        row.name = card.flow().flow.name;
        row.count = text.songCount(card.flow().songs.size());
        row.enabled = card.flow().flow.enabled;
        row.expanded = card.expanded();
        row.entries = entriesOf(card.shownEntries());
        std::shared_ptr<MatchFlowSongRows>& songs = songRows_[id];
        if (!songs) {
            songs = std::make_shared<MatchFlowSongRows>();
        }
        songs->setEntries(row.entries);
        next << row;
    }
    applyRows(
        rows_, std::move(next), [](const CardRow& row) { return row.id; },
        [](const CardRow& a, const CardRow& b) { return a == b; });
    // The songs of cards that went, once their cards have left the view.
    for (auto it = songRows_.begin(); it != songRows_.end();) {
        it = order_.contains(it.key()) ? std::next(it) : songRows_.erase(it);
    }
    if (view != view_) {
        view_ = view;
        emit viewChanged();
    }
}

QCoro::Task<void> MatchFlowScreenModel::track(QCoro::Task<void> write)
{
    QPointer<MatchFlowScreenModel> self(this);
    co_await std::move(write);
    if (self && --self->pending_ == 0) {
        emit self->writesSettled();
    }
}

void MatchFlowScreenModel::run(QCoro::Task<void> write, const QString& label)
{
    ++pending_;
    launchDetached(track(std::move(write)), label);
}

void MatchFlowScreenModel::retry() { watch_->refresh(); }

namespace {

QCoro::Task<void> createFlow(MatchFlowDao* dao, MatchFlowNotices notices)
{
    try {
        co_await dao->createFlow();
    } catch (...) {
        if (notices.mounted && notices.mounted() && notices.showError) {
            notices.showError(QLatin1String(kMatchFlowSaveFailedMessage));
        }
    }
}

QCoro::Task<void> deleteFlow(MatchFlowDao* dao, QString flowId)
{
    co_await dao->deleteFlow(std::move(flowId));
}

QCoro::Task<void> guarded(MatchFlowNotices notices, QCoro::Task<void> write)
{
    QCoro::Task<bool> saving = saveMatchFlowGuarded(std::move(notices), std::move(write));
    co_await std::move(saving);
}

// The card stays alive while its save runs, even when its flow goes.
QCoro::Task<void> reorder(std::shared_ptr<MatchFlowCardState> card, MatchFlowDao* dao, MatchFlowNotices notices,
                          QPointer<MatchFlowScreenModel> screen, int from, int to, std::function<void()> shown)
{
    MatchFlowNotices scoped = notices;
    scoped.mounted = [screen, mounted = notices.mounted] { return screen && (!mounted || mounted()); };
    QCoro::Task<bool> saving = reorderMatchFlow(card.get(), dao, scoped, from, to);
    // beginReorder ran before the first suspension: the new order shows now.
    shown();
    const bool saved = co_await std::move(saving);
    if (!saved && screen) {
        shown();
    }
}

} // namespace

void MatchFlowScreenModel::newFlow() { run(createFlow(dao_, hooks_.notices), QStringLiteral("Creating a match flow")); }

void MatchFlowScreenModel::toggleExpanded(const QString& flowId)
{
    if (const auto card = cards_.value(flowId)) {
        card->setExpanded(!card->expanded());
        rebuild();
    }
}

void MatchFlowScreenModel::setEnabled(const QString& flowId, bool enabled)
{
    const auto card = cards_.value(flowId);
    if (!card) {
        return;
    }
    if (!enabled) {
        card->setExpanded(false);
        rebuild();
    }
    run(guarded(hooks_.notices, dao_->setFlowEnabled(flowId, enabled)), QStringLiteral("Switching a match flow"));
}

void MatchFlowScreenModel::rename(const QString& flowId, const QString& name)
{
    if (cards_.contains(flowId)) {
        run(guarded(hooks_.notices, dao_->renameFlow(flowId, name)), QStringLiteral("Renaming a match flow"));
    }
}

QString MatchFlowScreenModel::nameOf(const QString& flowId) const
{
    const auto card = cards_.value(flowId);
    return card ? card->flow().flow.name : QString();
}

QString MatchFlowScreenModel::deleteMessage(const QString& flowId) const
{
    const auto card = cards_.value(flowId);
    const QString name = card ? card->flow().flow.name : QString();
    return QStringLiteral("Delete \u201C") + name + QStringLiteral("\u201D and its song order?");
}

void MatchFlowScreenModel::remove(const QString& flowId)
{
    if (!cards_.contains(flowId)) {
        return;
    }
    QCoro::Task<void> deleting = deleteFlow(dao_, flowId);
    run(guarded(hooks_.notices, std::move(deleting)), QStringLiteral("Deleting a match flow"));
}

void MatchFlowScreenModel::removeSong(const QString& flowId, const QString& songId)
{
    const auto card = cards_.value(flowId);
    if (!card || !card->flow().flow.enabled) {
        return;
    }
    run(guarded(hooks_.notices, dao_->removeSong(flowId, songId)), QStringLiteral("Removing a match flow song"));
}

void MatchFlowScreenModel::moveSong(const QString& flowId, int from, int to)
{
    const auto card = cards_.value(flowId);
    if (!card || !card->flow().flow.enabled || from == to) {
        return;
    }
    QPointer<MatchFlowScreenModel> self(this);
    run(reorder(card, dao_, hooks_.notices, self, from, to,
                [self] {
                    if (self) {
                        self->rebuild();
                    }
                }),
        QStringLiteral("Reordering a match flow"));
}

QObject* MatchFlowScreenModel::songsOf(const QString& flowId)
{
    const std::shared_ptr<MatchFlowSongRows> songs = songRows_.value(flowId);
    if (songs) {
        QQmlEngine::setObjectOwnership(songs.get(), QQmlEngine::CppOwnership);
    }
    return songs.get();
}

void MatchFlowScreenModel::addSong(const QString& flowId)
{
    const auto card = cards_.value(flowId);
    if (!card || !card->flow().flow.enabled) {
        return;
    }
    hooks_.go(QStringLiteral("/settings/playback/match-flow/")
              + QString::fromUtf8(QUrl::toPercentEncoding(flowId)) + QStringLiteral("/search"));
}

} // namespace tarlo

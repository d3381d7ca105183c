#pragma once

#include "common/error_description.h"
#include "database/tables/match_flow_songs_table.h"
#include "database/tables/match_flows_table.h"
#include "database/tables/songs_table.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace tarlo {

class Connection;

namespace match_flow_enums {
Q_NAMESPACE

// Why a flow edit was refused; the value names are the failure words.
enum class MatchFlowFailure { masterInAnotherFlow, songAlreadyInFlow, flowMissing };
Q_ENUM_NS(MatchFlowFailure)

} // namespace match_flow_enums
using match_flow_enums::MatchFlowFailure;

QString matchFlowFailureWord(MatchFlowFailure failure);

// A refused flow edit; nothing was changed.
class MatchFlowException : public std::runtime_error, public NamedError {
public:
    explicit MatchFlowException(MatchFlowFailure failure);
    MatchFlowFailure failure() const { return failure_; }
    const char* typeName() const override { return "MatchFlowException"; }

private:
    MatchFlowFailure failure_;
};

inline constexpr char kNewFlowName[] = "New Flow";

// The given name without surrounding white space, or "New Flow" when nothing is left.
QString matchFlowDisplayName(const QString& name);

// ---- Edits, each in one transaction ----

// An empty, enabled flow named "New Flow"; returns its new id.
QString createMatchFlow(Connection& db, const QDateTime& now);
bool renameMatchFlow(Connection& db, const QString& flowId, const QString& name, const QDateTime& now);
bool setMatchFlowEnabled(Connection& db, const QString& flowId, bool enabled, const QDateTime& now);
// Deletes the flow and its songs; the song rows stay.
bool deleteMatchFlow(Connection& db, const QString& flowId);
// Appends the song; the first song of an empty flow becomes its master.
void addSongToMatchFlow(Connection& db, const QString& flowId, const QString& songId, const QDateTime& now);
// Removes the song and numbers the rest from 0; the next song becomes master.
void removeSongFromMatchFlow(Connection& db, const QString& flowId, const QString& songId, const QDateTime& now);
// Moves the song to the index (beyond the end: last) and numbers from 0.
void moveSongInMatchFlow(Connection& db, const QString& flowId, const QString& songId, int toIndex,
                         const QDateTime& now);
// A song's id changed on the server: its rows follow where no key collides;
// the rows that cannot follow are deleted, the others keep their positions.
void remapMatchFlowSong(Connection& db, const QString& oldId, const QString& newId);

// ---- Reads ----

struct MatchFlowEntry {
    MatchFlowSongsTableData entry;
    // None when the song row is missing (shown as unresolved).
    std::optional<SongsTableData> song;
    bool operator==(const MatchFlowEntry&) const = default;
};

struct MatchFlowWithSongs {
    MatchFlowsTableData flow;
    QList<MatchFlowEntry> songs;
    bool operator==(const MatchFlowWithSongs&) const = default;
};

// Every flow, newest first, each with its songs in order.
QList<MatchFlowWithSongs> listMatchFlows(Connection& db);

struct MatchFlowExpansion {
    QStringList songIds;
    int startIndex = 0;
    bool operator==(const MatchFlowExpansion&) const = default;
};

// Replaces each master song of an enabled flow by the flow's songs, master
// first; the start index moves to the first song of the block that replaced
// the song it pointed at. Nothing changes when match flows are off or no
// expansion is asked for.
MatchFlowExpansion expandMatchFlows(Connection& db, const QStringList& songIds, int startIndex,
                                    bool matchFlowEnabled, bool expand = true);

} // namespace tarlo

#pragma once

#include <QByteArray>
#include <QString>

namespace tarlo {

class Connection;

// An index over the song search texts that song search reads instead of
// scanning: `song_search_order` holds the search text of every song whose
// stored entry is usable, numbered in the order of its lower-cased title
// (then id), with short-prefix indexes and a trigram full-text table over
// the search text (`song_search_fts`), both in that order. Songs whose row
// may be out of step (new or changed songs, rewritten entries) are listed in
// `song_search_dirty` by triggers, and search handles them as it always did.

// Creates the index objects when missing; on a database that had none, every
// song is listed as out of step so the next refresh fills them.
void ensureSongSearchOrder(Connection& connection);

// The sort key of a title: its lower-cased UTF-16 code units, big-endian, so
// that comparing the bytes compares the texts as QString does.
QByteArray songSearchTitleKey(const QString& title);
// The same of a title already lower-cased.
QByteArray songSearchLowerTitleKey(const QString& lowerTitle);

// Brings up to maxSongs out-of-step songs listed after `after` into the index
// (those whose entry is usable), moves `after` on and returns how many were
// looked at; 0 when none is left. finishSongSearchOrder then numbers the rows
// that were placed in bulk and takes them off the list.
int catchUpSongSearchOrder(Connection& connection, QString& after, int maxSongs);
void finishSongSearchOrder(Connection& connection);

// FTS5 string of a text: the text in double quotes, inner quotes doubled.
QString fts5String(const QString& text);

} // namespace tarlo

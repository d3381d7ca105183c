#pragma once

#include <QSet>
#include <QString>

#include <string>

namespace tarlo {

class Connection;

// Collects the names of the tables that the statements run on one
// connection wrote to (insert, update, delete; also those reached through
// foreign-key actions and triggers). SQLite's authorizer names them when a
// statement is compiled, which covers WITHOUT ROWID tables too; the update
// hook would not. The connection passes them on after each run of the
// statement that changed rows, so a write that matched nothing wakes no
// watch.
class TableChangeTracker {
public:
    explicit TableChangeTracker(Connection& connection);
    ~TableChangeTracker();
    TableChangeTracker(const TableChangeTracker&) = delete;
    TableChangeTracker& operator=(const TableChangeTracker&) = delete;

    void clear() { tables_.clear(); }
    QSet<QString> take();
    const QSet<QString>& tables() const { return tables_; }

    // Called by the connection as statements are compiled or handed out.
    void noteWrite(const char* table);

private:
    Connection& connection_;
    QSet<QString> tables_;
    std::string lastTable_; // the last one added to tables_
};

} // namespace tarlo

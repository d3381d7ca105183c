#pragma once

#include <QSet>
#include <QString>

#include <string>

namespace tarlo {

class Connection;

// Collects the names of the tables that the statements prepared on one
// connection write to (insert, update, delete; also those reached through
// foreign-key actions and triggers). SQLite's authorizer reports them when
// a statement is compiled, which covers WITHOUT ROWID tables too; the
// update hook would not. The connection's statement cache names the tables
// of a kept statement again each time it hands it out.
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

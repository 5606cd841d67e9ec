#pragma once

#include "core/db/attachment.h"
#include "core/db/event_listener.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/tables/black_list_table.h"
#include "core/tables/connection_record_table.h"
#include "core/tables/offer_row_table.h"

#include <QObject>
#include <QTimer>
#include <chrono>

namespace taxi {

class Settings;

// The data module DANNI: both database connections with their transactions, statement
// objects and event listeners.
class DataModule : public QObject {
    Q_OBJECT
public:
    static inline const QString kSettingsDatabaseFile = QStringLiteral("TAXI_GPRS.FDB");
    static inline const QString kConnectionMark = QStringLiteral("{GPRS}");

    explicit DataModule(Settings& settings, QObject* parent = nullptr);

    // Opens the settings database, marks every record inactive and opens the records list (also known as
    // OPEN_BAZA_TAXI_GPRS).
    void openSettingsDatabase();
    // Opens the dispatcher database and clears the marks an earlier run left behind (also known as
    // OPEN_BAZA_TAXI).
    void openDispatcherDatabase();
    // Creates TAXI_GPRS.FDB in the working folder unless the file exists; false when nothing was made (also
    // known as CREATE_BAZA_TAXI_GPRS).
    bool createSettingsDatabase();

    // The dispatcher link test: open and answering. A connection that stopped answering is let go.
    bool testDispatcherLink();
    // Disconnects BAZA and BAZA_GPRS, committing whatever is open.
    void disconnectBoth();
    // After a lost link: lets go of every transaction, registration and connection without asking the server.
    void abandonBoth();
    // Takes the connection mark off every car that carries it (errors skip the row).
    void clearConnectionMarks();
    // The end of an event: commits every writing transaction that is open; each is tried, the first
    // failure is thrown after all of them.
    void commitOpenWrites();
    // The end of an event that failed: rolls back what it wrote, its journal entries aside, which are
    // committed.
    void rollBackOpenWrites();

    // How long a statement of the service waits for a row another program holds locked (CHAS_BLOKUVANNYA):
    // the service is one thread, so every terminal waits with it. A value that is not a whole number of
    // seconds above 0 gives the default.
    int lockTimeoutSeconds() const;

    // Kept statements pin their tables against the administrators' changes: those that no event used for
    // this long are let go (checked every sweep interval), and all of them when asked (SIGHUP), after
    // which none is kept for as long again, so that the administrator's script finds the tables free.
    static constexpr std::chrono::seconds kStatementIdleLimit{60};
    static constexpr std::chrono::seconds kStatementSweepInterval{10};
    // Lets go of the statements of both connections unused for the idle limit; how many went.
    int releaseUnusedStatements();
    // Lets go of every kept statement of both connections and keeps none for the idle limit; how many went.
    int releaseAllStatements();

    bool bothConnected() const { return dispatcherDb.isAttached() && settingsDb.isAttached(); }
    QString dispatcherDatabaseName() const;
    db::Credentials credentials() const;

    // Reads the records list anew (TABL_GPRS_SET_VOD).
    void reopenConnectionRecords();
    const db::ResultSet& connectionRecords() const { return m_connectionRecords; }

    // Removes the connection mark that the service puts in front of a car model.
    static QString withoutConnectionMark(const QString& model);

    // Each event of the service writes in one transaction a database, committed when the event ends and
    // rolled back when it fails; what it reads before it writes goes through a read-only transaction that
    // stays open and commits nothing.
    db::Attachment dispatcherDb;                    // BAZA
    db::Transaction dispatcherWrites{dispatcherDb}; // TRANZ_RIZNE, TRANZ_DANI_ACTIV_VOD
    db::Transaction dispatcherReads{dispatcherDb, db::Transaction::Access::ReadCommittedReadOnly};
    db::Query dispatcherSql{dispatcherWrites, &dispatcherReads}; // RIZNE, DODAT_RIZNE, TABLE_DANI_ACTIV_VOD
    // The driver action journal keeps its entries when the event that wrote them fails: each records what a
    // driver did or what befell his connection, which stays true whatever the rest of the event managed.
    db::Transaction journalWrites{dispatcherDb}; // TRANZ_DYA_VODYA
    db::Query journalSql{journalWrites};         // TABLE_DYA_VODYA
    db::EventListener dispatcherEvents;          // IBEvents1_BAZA_TAXI
    OfferRowTable offerRows{dispatcherSql};
    BlackListTable blackList{dispatcherSql};

    db::Attachment settingsDb;                  // BAZA_GPRS
    db::Transaction settingsWrites{settingsDb}; // TRANZ_GPRS_RIZNE, TRANZ_GPRS_SETTING_VODIY
    db::Transaction settingsReads{settingsDb, db::Transaction::Access::ReadCommittedReadOnly};
    db::Query settingsSql{settingsWrites, &settingsReads}; // TABL_GPRS_RIZNE, TABL_GPRS_SET_VOD
    db::EventListener settingsEvents;                      // IBEvents_BAZA_GPRS
    ConnectionRecordTable recordTable{settingsSql};

signals:
    void connectionRecordsChanged();
    // The dispatcher database stopped answering the link test.
    void dispatcherLinkLost();

private:
    // Before a database is opened: the lock time-out for its transactions, and the statement sweep.
    void prepareConnection();

    Settings& m_settings;
    db::ResultSet m_connectionRecords;
    QTimer m_statementSweep;
};

} // namespace taxi

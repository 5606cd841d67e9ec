#include "core/data_module.h"

#include "core/db/db_error.h"
#include "core/settings.h"

#include <QFile>
#include <exception>
#include <functional>

namespace taxi {

namespace {

const QStringList kDispatcherEvents{
    QStringLiteral("EV_InsertMSG_FOR_VODIY"), QStringLiteral("EV_InsertZAMOVLENNIA"),
    QStringLiteral("EV_REFLESH_DANI_VODIY_GPRS"), QStringLiteral("EV_REFLESH_ZAD_AVTO"),
    QStringLiteral("EV_UpdateZAMOVLENNIA")};
const QStringList kSettingsEvents{QStringLiteral("EV_UpdateGPRS_OPEN_KLIENT"),
                                  QStringLiteral("EV_UpdateGPRS_SET_KLIENT"),
                                  QStringLiteral("EV_UpdateGPRS_STOYNKI")};

// CREATE DATABASE takes no parameters: a quote in the login or password is doubled so that it
// stays inside its literal.
QString quotedLiteral(QString value) {
    return value.replace(QLatin1Char('\''), QStringLiteral("''"));
}

constexpr int kDefaultLockTimeoutSeconds = 5;

// Each of several steps is tried; the first database error among them is thrown after all of them.
class FirstFailure {
public:
    void attempt(const std::function<void()>& step) {
        try {
            step();
        } catch (const db::DbError&) {
            if (!m_first)
                m_first = std::current_exception();
        }
    }
    void rethrow() const {
        if (m_first)
            std::rethrow_exception(m_first);
    }

private:
    std::exception_ptr m_first;
};

} // namespace

DataModule::DataModule(Settings& settings, QObject* parent) : QObject(parent), m_settings(settings) {
    m_statementSweep.setInterval(kStatementSweepInterval);
    connect(&m_statementSweep, &QTimer::timeout, this, &DataModule::releaseUnusedStatements);
}

int DataModule::releaseUnusedStatements() {
    const auto unusedSince = std::chrono::steady_clock::now() - kStatementIdleLimit;
    return dispatcherDb.statements().releaseUsedBefore(unusedSince) +
           settingsDb.statements().releaseUsedBefore(unusedSince);
}

int DataModule::releaseAllStatements() {
    const auto keepNoneUntil = std::chrono::steady_clock::now() + kStatementIdleLimit;
    return dispatcherDb.statements().releaseAll(keepNoneUntil) +
           settingsDb.statements().releaseAll(keepNoneUntil);
}

db::Credentials DataModule::credentials() const {
    return {m_settings.text(keys::LOGIN), m_settings.text(keys::PASS)};
}

QString DataModule::dispatcherDatabaseName() const {
    const QString path = m_settings.text(keys::PATH_BAZA);
    // A path of a Linux server is joined with its own separator.
    const QString separator = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QStringLiteral("\\");
    return m_settings.text(keys::SERVER) + path + separator + m_settings.text(keys::NAME_BAZA);
}

QString DataModule::withoutConnectionMark(const QString& model) {
    QString result = model;
    const qsizetype at = result.indexOf(kConnectionMark);
    if (at >= 0)
        result.remove(at, kConnectionMark.size());
    return result;
}

int DataModule::lockTimeoutSeconds() const {
    const int seconds = m_settings.number(keys::CHAS_BLOKUVANNYA).value_or(0);
    return seconds > 0 ? seconds : kDefaultLockTimeoutSeconds;
}

void DataModule::prepareConnection() {
    // Started here, on the thread that opens the databases, rather than with the module: a module made on a
    // thread without an event loop (a benchmark's side load) has no sweep and needs none.
    m_statementSweep.start();

    // A dispatcher's form left in edit holds its row for as long as it stays open; without a limit the
    // service would wait with it, every terminal, the tick and the link test included.
    for (db::Transaction* transaction : {&dispatcherWrites, &journalWrites, &settingsWrites})
        transaction->setLockTimeout(lockTimeoutSeconds());
}

void DataModule::openSettingsDatabase() {
    prepareConnection();
    settingsDb.detach();
    settingsDb.attach(kSettingsDatabaseFile, credentials());
    settingsEvents.registerEvents(settingsDb, kSettingsEvents);

    recordTable.setAllInactive();
    reopenConnectionRecords();
}

void DataModule::reopenConnectionRecords() {
    m_connectionRecords = recordTable.all();
    emit connectionRecordsChanged();
}

void DataModule::openDispatcherDatabase() {
    prepareConnection();
    dispatcherDb.detach();
    dispatcherDb.attach(dispatcherDatabaseName(), credentials());
    dispatcherEvents.registerEvents(dispatcherDb, kDispatcherEvents);

    clearConnectionMarks();

    offerRows.removeAll();
}

void DataModule::clearConnectionMarks() {
    const db::ResultSet marked = dispatcherSql.select(
        {QStringLiteral("SELECT ZAD_AVTO_POZIVNIY, ZAD_AVTO_MARKA_AVTO FROM ZADIANI_AVTO"),
         QStringLiteral("WHERE (ZAD_AVTO_MARKA_AVTO LIKE '%' || '{GPRS}' || '%')"),
         QStringLiteral("GROUP BY ZAD_AVTO_POZIVNIY, ZAD_AVTO_MARKA_AVTO")});
    for (const db::Row& row : marked.rows()) {
        try {
            dispatcherSql.execute({QStringLiteral("UPDATE ZADIANI_AVTO"),
                                   QStringLiteral("SET ZAD_AVTO_MARKA_AVTO = ?"),
                                   QStringLiteral("WHERE (ZAD_AVTO_POZIVNIY = ?)")},
                                  {withoutConnectionMark(row[QStringLiteral("ZAD_AVTO_MARKA_AVTO")].toText()),
                                   row[QStringLiteral("ZAD_AVTO_POZIVNIY")].toInt64()});
        } catch (const db::DbError&) {
            // One car that cannot be cleaned must not keep the others marked.
        }
    }
}

bool DataModule::createSettingsDatabase() {
    if (QFile::exists(kSettingsDatabaseFile))
        return false;
    settingsDb.detach();
    const db::Credentials login = credentials();
    const QString statement =
        QStringLiteral("CREATE DATABASE '") + kSettingsDatabaseFile + QStringLiteral("' ") +
        QStringLiteral("USER '") + quotedLiteral(login.user) + QStringLiteral("'\n") +
        QStringLiteral("PASSWORD '") + quotedLiteral(login.password) + QStringLiteral("'\n") +
        QStringLiteral("PAGE_SIZE 4096\n") + QStringLiteral("DEFAULT CHARACTER SET WIN1251\n");
    settingsDb.create(kSettingsDatabaseFile, statement, login);

    recordTable.create();
    settingsDb.detach();
    dispatcherDb.detach();
    return true;
}

bool DataModule::testDispatcherLink() {
    if (!dispatcherDb.isAttached())
        return false;
    if (dispatcherDb.probe())
        return true;
    dispatcherEvents.abandon();
    dispatcherDb.abandon();
    emit dispatcherLinkLost();
    return false;
}

void DataModule::disconnectBoth() {
    for (db::EventListener* listener : {&dispatcherEvents, &settingsEvents}) {
        try {
            listener->cancel();
        } catch (const db::DbError&) {
            listener->abandon();
        }
    }
    for (db::Attachment* attachment : {&dispatcherDb, &settingsDb}) {
        try {
            attachment->detach();
        } catch (const db::DbError&) {
            attachment->abandon();
        }
    }
}

void DataModule::abandonBoth() {
    dispatcherEvents.abandon();
    settingsEvents.abandon();
    dispatcherDb.abandon();
    settingsDb.abandon();
    m_connectionRecords = db::ResultSet();
}

void DataModule::commitOpenWrites() {
    // A commit that is refused must not keep the other transactions' rows hidden and locked, and is rolled
    // back, so that its own locks do not outlive the event.
    // The journal goes first: an entry may stand without the work it records when the link breaks in
    // between, never the work without its entry.
    FirstFailure failure;
    for (db::Transaction* transaction : {&journalWrites, &settingsWrites, &dispatcherWrites}) {
        failure.attempt([transaction] {
            try {
                transaction->commitIfActive();
            } catch (const db::DbError&) {
                try {
                    transaction->rollbackIfActive();
                } catch (const db::DbError&) {
                    // the commit's refusal is the error to tell
                }
                throw;
            }
        });
    }
    failure.rethrow();
}

void DataModule::rollBackOpenWrites() {
    FirstFailure failure;
    for (db::Transaction* transaction : {&settingsWrites, &dispatcherWrites})
        failure.attempt([transaction] { transaction->rollbackIfActive(); });
    failure.attempt([this] { journalWrites.commitIfActive(); });
    failure.rethrow();
}

} // namespace taxi

/*
 * Builds and runs the service in a scratch folder for tests. ServiceFolder owns a fresh dispatcher
 * database, a main port and one free port per demo driver. It writes the settings file and the
 * settings database with the drivers' records, and keeps one lazily opened attachment for reading
 * and writing the dispatcher database from tests. RunningService starts the service with the
 * folder as its working folder and shuts it down on destruction, so a folder must outlive any
 * service run over it. Ports are taken from a random point below the system's outgoing range and
 * probed by listening on each one.
 */
#include "support/service_fixture.h"

#include "app/service.h"
#include "core/data_module.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/settings.h"
#include "core/text_codec.h"
#include "support/working_folder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <stdexcept>

namespace taxi::test {

namespace {

// Seven demo drivers, callsigns 11 to 17; each later gets its own port.
const QList<std::pair<int, QString>> kDemoLogins{
    {11, QStringLiteral("Коваленко Петро Іванович")},   {12, QStringLiteral("Шевчук Андрій Миколайович")},
    {13, QStringLiteral("Бондаренко Олег Васильович")}, {14, QStringLiteral("Ткаченко Сергій Петрович")},
    {15, QStringLiteral("Мельник Іван Степанович")},    {16, QStringLiteral("Кравчук Богдан Олександрович")},
    {17, QStringLiteral("Лисенко Віктор Григорович")}};

} // namespace

QList<quint16> freeListeningPorts(int count) {
    // Outgoing connections take their ports from 32768 up on Linux. A random start keeps two runs at the
    // same time apart.
    constexpr int kLowest = 10000;
    constexpr int kBelowOutgoing = 32768;
    QList<quint16> ports;
    // The start is drawn from 10000 up to 32768 − count − 1 and probed upward; count 8 starts
    // somewhere in 10000 … 32759. A port is kept when a listen on all interfaces succeeds, and the
    // probe closes again at once.
    int port = kLowest + int(QRandomGenerator::global()->bounded(kBelowOutgoing - kLowest - count));
    for (; ports.size() < count && port < kBelowOutgoing; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, quint16(port)))
            ports.append(quint16(port));
    }
    // Throws rather than return fewer ports than asked for.
    if (ports.size() < count)
        throw std::runtime_error("not enough free ports below the range of outgoing connections");
    return ports;
}

// Not one the system hands out: between being found and being listened on, such a port could become the
// local end of a terminal's or a database connection of another test.
quint16 freePort() {
    return freeListeningPorts(1).first();
}

ServiceFolder::ServiceFolder() {
    // Throws when the server's credentials cannot be had, since every database step below needs
    // them.
    const std::optional<db::Credentials> server = serverCredentials();
    if (!server)
        throw std::runtime_error("the local Firebird server's SYSDBA password is not readable");
    m_credentials = *server;
    m_dispatcherPath = m_databases.freshDispatcherDatabase(true);
    // The first port is the main port and the rest follow the order of kDemoLogins: the driver at
    // index i gets ports[i + 1].
    const QList<quint16> ports = freeListeningPorts(int(kDemoLogins.size()) + 1);
    m_mainPort = ports.first();
    for (const auto& [callsign, name] : kDemoLogins)
        m_drivers.append({callsign, name, ports.at(m_drivers.size() + 1), QStringLiteral("1111")});
}

ServiceFolder::~ServiceFolder() {
    // Only an attachment that dispatcher() actually opened is abandoned.
    if (m_dispatcher)
        m_dispatcher->abandon();
}

const DemoDriver& ServiceFolder::driver(int callsign) const {
    for (const DemoDriver& driver : m_drivers) {
        if (driver.callsign == callsign)
            return driver;
    }
    // Throws for a callsign without a record, for example 18 before any addFleet().
    throw std::runtime_error("no such demo driver");
}

// Changes only the record in memory, which reaches the settings database only through a later
// createSettingsDatabase(). A callsign without a record changes nothing.
void ServiceFolder::changeRecord(int callsign, quint16 port, const QString& password) {
    for (DemoDriver& driver : m_drivers) {
        if (driver.callsign == callsign) {
            driver.port = port;
            driver.password = password;
        }
    }
}

void ServiceFolder::addFleet(int count) {
    // Fleet callsigns run from 1001: addFleet(3) adds 1001, 1002 and 1003, each with its own free
    // port and its callsign as password. Each goes into the dispatcher's drivers and cars tables
    // within one transaction.
    constexpr int kFirstCallsign = 1001;
    const QList<quint16> ports = freeListeningPorts(count);
    db::Transaction transaction(dispatcher());
    db::Query query(transaction);
    for (int i = 0; i < count; ++i) {
        const int callsign = kFirstCallsign + i;
        const QString name = QStringLiteral("Водій флоту %1").arg(callsign);
        m_drivers.append({callsign, name, ports.at(i), QStringLiteral("%1").arg(callsign)});
        query.execute({QStringLiteral("INSERT INTO VODII (TABL_VODIY_NOMER, TABL_VODIY_FIO) VALUES (?, ?)")},
                      {callsign, name});
        query.execute(
            {QStringLiteral("INSERT INTO DANI_AVTO (TABL_AVTO_NOMER, TABL_AVTO_POZIVN, "
                            "TABL_AVTO_NOM_VODIY, TABL_AVTO_MODEL, TABL_AVTO_KOLIR, TABL_AVTO_KUZOV) "
                            "VALUES (?, ?, ?, 'Деу Ланос', 'білий', 'седан')")},
            {callsign, callsign, callsign});
    }
    transaction.commitIfActive();
}

void ServiceFolder::writeSettings(const QMap<QString, QString>& extra) {
    QMap<QString, QMap<QString, QString>> sections;
    sections[QStringLiteral("SHLYAH_BAZA")] = {
        {QStringLiteral("SERVER"), QStringLiteral("127.0.0.1/%1:").arg(m_network.port())},
        {QStringLiteral("PATH_BAZA"), QFileInfo(m_dispatcherPath).absolutePath()},
        {QStringLiteral("NAME_BAZA"), QFileInfo(m_dispatcherPath).fileName()}};
    sections[QStringLiteral("SET_SERV")] = {{QStringLiteral("LOGIN"), m_credentials.user},
                                            {QStringLiteral("PASS"), m_credentials.password}};
    sections[QStringLiteral("GPRS_TAXI")][QStringLiteral("PORT_SERVER")] = QString::number(m_mainPort);
    // The extra entries go into the same map after the defaults, so they add keys or replace them;
    // for example, "GPRS_TAXI/PORT_SERVER" replaces the main port.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        const QStringList place = it.key().split(QLatin1Char('/'));
        sections[place.at(0)][place.at(1)] = it.value();
    }
    QByteArray content;
    // QMap keeps sections and keys sorted, so the file comes out in alphabetical order rather than
    // the order written above; lines end in CR LF.
    for (auto section = sections.begin(); section != sections.end(); ++section) {
        content += "[" + section.key().toLatin1() + "]\r\n";
        // The file is in the service's own code page.
        for (auto key = section->begin(); key != section->end(); ++key)
            content += key.key().toLatin1() + "=" + toWin1251(key.value()) + "\r\n";
    }
    QFile file(QDir(path()).filePath(QStringLiteral("SETSERVER.INI")));
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write SETSERVER.INI");
}

void ServiceFolder::createSettingsDatabase(const std::optional<db::Credentials>& serviceLogin) {
    // The WorkingFolder is held for the whole function, so the settings database is created and
    // filled while it is in effect; recordActivities() does the same before attaching that file.
    const WorkingFolder inFolder(path());
    // Given a login, the settings database is created and filled under that user rather than the
    // server's.
    const db::Credentials owner = serviceLogin.value_or(m_credentials);
    Settings settings;
    settings.setText(keys::LOGIN, owner.user);
    settings.setText(keys::PASS, owner.password);
    DataModule data(settings);
    data.createSettingsDatabase();
    db::Attachment records;
    records.attach(DataModule::kSettingsDatabaseFile, owner);
    db::Transaction transaction(records);
    // Every driver in memory, including the fleet when addFleet() came first, goes in as inactive
    // with its port and password.
    for (const DemoDriver& driver : std::as_const(m_drivers)) {
        db::Query(transaction)
            .execute({QStringLiteral("INSERT INTO GPRS_SET_KLIENT (GPRS_SET_KLIENT_POZ, GPRS_SET_KLIENT_FIO, "
                                     "GPRS_SET_KLIENT_PORT, GPRS_SET_KLIENT_ACTIVNIST, GPRS_SET_KLIENT_PASS) "
                                     "VALUES (?, ?, ?, 'неактивний', ?)")},
                     {driver.callsign, driver.name, int(driver.port), driver.password});
    }
    transaction.commitIfActive();
    records.detach();
}

db::Attachment& ServiceFolder::dispatcher() {
    // Attached on first use and kept for the folder's life, so all dispatcher queries from a test
    // share one attachment.
    if (!m_dispatcher) {
        m_dispatcher = std::make_unique<db::Attachment>();
        m_dispatcher->attach(dispatcherDatabaseName(), m_credentials);
    }
    return *m_dispatcher;
}

db::ResultSet ServiceFolder::dispatcherSelect(const QStringList& lines, const db::SqlParams& params) {
    db::Transaction transaction(dispatcher());
    return db::Query(transaction).select(lines, params);
}

void ServiceFolder::dispatcherExecute(const QStringList& lines, const db::SqlParams& params) {
    db::Transaction transaction(dispatcher());
    db::Query(transaction).execute(lines, params);
    transaction.commitIfActive();
}

int ServiceFolder::dispatcherNumber(const QString& select, const db::SqlParams& params) {
    // Takes the first column of the first row, which is what a COUNT(*) select yields.
    return dispatcherSelect({select}, params).first().at(0).toInt();
}

int ServiceFolder::offerRows(std::optional<int> callsign) {
    if (!callsign)
        return dispatcherNumber(QStringLiteral("SELECT COUNT(*) FROM REFLESH_DANI_VODIY_GPRS"));
    return dispatcherNumber(
        QStringLiteral("SELECT COUNT(*) FROM REFLESH_DANI_VODIY_GPRS WHERE REFLESH_VODIY_POZ = ?"),
        {*callsign});
}

int ServiceFolder::markedCars() {
    return dispatcherNumber(
        QStringLiteral("SELECT COUNT(*) FROM ZADIANI_AVTO WHERE ZAD_AVTO_MARKA_AVTO LIKE ?"),
        {QStringLiteral("%{GPRS}%")});
}

QMap<int, QString> ServiceFolder::recordActivities() {
    const WorkingFolder inFolder(path());
    db::Attachment records;
    records.attach(DataModule::kSettingsDatabaseFile, m_credentials);
    QMap<int, QString> activities;
    {
        db::Transaction transaction(records);
        const db::ResultSet rows =
            db::Query(transaction)
                .select({QStringLiteral(
                    "SELECT GPRS_SET_KLIENT_POZ, GPRS_SET_KLIENT_ACTIVNIST FROM GPRS_SET_KLIENT")});
        for (const db::Row& row : rows.rows())
            activities.insert(row.at(0).toInt(), row.at(1).toText());
    }
    records.detach();
    return activities;
}

// The working folder is set up in the initializer list, before the service exists, so the
// service's start-up runs inside it.
RunningService::RunningService(ServiceFolder& folder, bool pressStart) : m_workingFolder(folder.path()) {
    m_service = std::make_unique<Service>(m_operator);
    m_service->startUp();
    // Start is pressed only when pressStart is set, so a test can also have a service that is up
    // but not started.
    if (pressStart)
        m_service->pressStartStop();
}

RunningService::~RunningService() {
    // The destructor body runs before any member is destroyed, so the working folder is still in
    // effect during shutdown.
    m_service->shutDown();
}

QStringList RunningService::logLines() const {
    return m_service->log.lines();
}

} // namespace taxi::test

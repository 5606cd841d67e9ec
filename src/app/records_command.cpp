/*
 * Runs the records page's operations from a shell. parseRequest reads the command and its options.
 * runRecordsCommand then enters the working folder, takes the single-instance lock, checks that
 * the settings file and TAXI_GPRS.FDB are there, attaches the settings database and reloads the
 * records before handing the request to RecordsCommand. RecordsCommand works through the same
 * ConnectionRecords calls the page makes: pick sets the grid's current row, and the dispatcher
 * database is attached only for the commands that need it. CommandOperator marks the run failed
 * whenever an operation tells it anything, and done turns that mark into the exit status.
 */
#include "app/records_command.h"

#include "app/headless_front.h"
#include "app/service.h"
#include "core/db/db_error.h"
#include "core/integer_text.h"
#include "core/single_instance.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <optional>

namespace taxi {

namespace {

const char* const kDescription = R"(taxi-gprs records: the drivers' connection records in the working folder's
TAXI_GPRS.FDB, kept as the window's page "НАСТРОЙКИ КЛІЄНТІВ" keeps them: the same checks, the same
statements, the same messages and questions (answered Yes). The service must be stopped first: while it runs,
TAXI_GPRS.FDB is its alone.

Commands:
  init       makes TAXI_GPRS.FDB, as the first start would, when the folder has none
  list       every record: callsign, name, port, password, activity (tab-separated, a header first)
  add        --callsign N --name NAME --password PW [--port P]: a new record; the callsign must be a car
             of the dispatcher database and the name one of its drivers; without --port, the port that
             "Auto ..." proposes (the highest port in use + 1, or PORT_SERVER + 1)
  edit       --callsign N [--name NAME] [--password PW] [--port P]: a new password or port, or both
  delete     --callsign N [--name NAME]
  force-off  --callsign N [--name NAME]: his records inactive and his car's connection mark taken off
  clean-up   deletes every record whose callsign's car is no longer assigned to its driver
--name may be left out where one record has the callsign.

Exit status: 0 when done; 1 when refused (the message says why) or failed.)";

// Matched as a substring of the attach error's message, to tell a running service apart from any
// other failure of the settings database.
const QString kDatabaseInUse = QStringLiteral("Database already opened with engine instance");

// Each refusal goes to stderr with the same prefix and yields 1, so callers return it directly as
// the exit status.
int refuse(const QString& why) {
    writeLine(stderr, QStringLiteral("taxi-gprs records: ") + why);
    return 1;
}

int refuseWhileServiceRuns() {
    return refuse(QStringLiteral("the service is running in %1 and holds %2: stop it first "
                                 "(systemctl stop taxi-gprs), then run this again")
                      .arg(QDir::currentPath(), DataModule::kSettingsDatabaseFile));
}

// The records' operations tell the operator only what went wrong: the duplicate, the port that is no port,
// the database's error. Whatever they tell means the command failed.
class CommandOperator : public HeadlessOperator {
public:
    // Both overrides keep the headless front's output and only add the mark. The mark is never
    // cleared, so one message anywhere in the run makes done return 1.
    void inform(const QString& message) override {
        HeadlessOperator::inform(message);
        m_failed = true;
    }
    void showError(const QString& message) override {
        HeadlessOperator::showError(message);
        m_failed = true;
    }
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
};

// The has flags tell an option given empty from one left out, which edit and pick rely on.
// Callsign and port stay text here and are parsed or passed on where they are used.
struct Request {
    QString command;
    QString workdir;
    QString callsign;
    QString name;
    QString password;
    QString port;
    bool hasName = false;
    bool hasPassword = false;
    bool hasPort = false;
};

// process() itself ends the program on --help or an unknown option. The positional arguments
// include the word records, so "records list" counts 2, and any other count ends the program with
// status 1 here instead of returning.
Request parseRequest(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    const QCommandLineOption workdir(
        QStringLiteral("workdir"),
        QStringLiteral("The service's working folder; default: the program's folder."),
        QStringLiteral("DIR"));
    const QCommandLineOption callsign(QStringLiteral("callsign"), QStringLiteral("The driver's callsign."),
                                      QStringLiteral("N"));
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("The driver's name as the dispatchers wrote it."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("His login password."),
                                      QStringLiteral("PW"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("His own port, 1 to 65535."),
                                  QStringLiteral("P"));
    parser.addOptions({workdir, callsign, name, password, port});
    parser.addPositionalArgument(QStringLiteral("records"), QStringLiteral("This part of the program."),
                                 QStringLiteral("records"));
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("init, list, add, edit, delete, force-off or clean-up."));
    parser.process(arguments);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2) {
        std::fprintf(stderr, "taxi-gprs records: one command wanted (taxi-gprs records --help)\n");
        std::exit(1);
    }
    // The braced list fills Request's fields in their declared order, so the two must change
    // together. A missing --workdir falls back to the program's folder.
    return {positional.at(1),
            parser.isSet(workdir) ? parser.value(workdir) : QCoreApplication::applicationDirPath(),
            parser.value(callsign),
            parser.value(name),
            parser.value(password),
            parser.value(port),
            parser.isSet(name),
            parser.isSet(password),
            parser.isSet(port)};
}

// One tab-separated line per record. It is shared by list and by the echo of the record after add
// and edit.
QString recordLine(const net::ConnectionRecord& record) {
    return QStringList{QString::number(record.callsign), record.name, QString::number(record.port),
                       record.password, record.activity}
        .join(QLatin1Char('\t'));
}

// The header is the grid's own column titles, so the list names its columns as the page does.
void printRecords(net::RecordsGridModel& grid) {
    QStringList header;
    for (int column = 0; column < net::RecordsGridModel::ColumnCount; ++column)
        header.append(grid.headerData(column, Qt::Horizontal).toString());
    writeLine(stdout, header.join(QLatin1Char('\t')));
    for (int row = 0; row < grid.rowCount(); ++row)
        writeLine(stdout, recordLine(grid.record(row)));
}

// The command on a folder whose TAXI_GPRS.FDB this process has open, with the settings read.
class RecordsCommand {
public:
    // Only references are kept: the service, operator and request must outlive the command, as
    // they do inside runRecordsCommand.
    RecordsCommand(Service& service, CommandOperator& op, const Request& request)
        : m_service(service), m_records(service.records), m_op(op), m_request(request) {}

    int run();

private:
    // Makes the record the grid's current row, as the operator picks it on the page.
    bool pick();
    bool attachDispatcher();
    // The create group offers only the dispatcher database's callsigns and the names of their drivers.
    bool offeredByDispatchers();
    int add();
    int edit();
    int done() { return m_op.failed() ? 1 : 0; }

    Service& m_service;
    net::ConnectionRecords& m_records;
    CommandOperator& m_op;
    const Request& m_request;
};

// Command names are compared exactly. list and delete need only the settings database, while
// force-off and clean-up attach the dispatcher database first. An unknown name is refused only
// here, after the settings database has been attached.
int RecordsCommand::run() {
    const QString& command = m_request.command;
    if (command == QStringLiteral("list")) {
        printRecords(m_records.grid());
        return 0;
    }
    if (command == QStringLiteral("add"))
        return add();
    if (command == QStringLiteral("edit"))
        return edit();
    if (command == QStringLiteral("delete")) {
        if (!pick())
            return 1;
        m_records.deleteCurrent();
        return done();
    }
    if (command == QStringLiteral("force-off")) {
        if (!pick() || !attachDispatcher())
            return 1;
        m_records.forceOffCurrent();
        return done();
    }
    if (command == QStringLiteral("clean-up")) {
        if (!attachDispatcher())
            return 1;
        m_records.cleanUp();
        return done();
    }
    return refuse(QStringLiteral("no command %1 (taxi-gprs records --help)").arg(command));
}

// The callsign must parse as an integer. The name filters only when --name was given, even if
// empty. Exactly one match becomes the current row. For example, callsign 12 with two records and
// no --name is refused with "callsign 12 has 2 records".
bool RecordsCommand::pick() {
    const std::optional<int> callsign = parseInteger(m_request.callsign);
    if (!callsign) {
        refuse(QStringLiteral("--callsign N names the record"));
        return false;
    }
    QList<int> rows;
    for (int row = 0; row < m_records.rowCount(); ++row) {
        const net::ConnectionRecord record = m_records.grid().record(row);
        if (record.callsign == *callsign && (!m_request.hasName || record.name == m_request.name))
            rows.append(row);
    }
    if (rows.isEmpty()) {
        refuse(QStringLiteral("no record of callsign %1%2")
                   .arg(*callsign)
                   .arg(m_request.hasName ? QStringLiteral(" and name ") + m_request.name : QString()));
        return false;
    }
    if (rows.size() > 1) {
        refuse(
            QStringLiteral("callsign %1 has %2 records: --name says which").arg(*callsign).arg(rows.size()));
        return false;
    }
    m_records.setCurrentRow(rows.first());
    return true;
}

// The dispatcher database's name and credentials come from the data module. A DbError is shown
// through the operator, which also marks the run failed.
bool RecordsCommand::attachDispatcher() {
    DataModule& data = m_service.data;
    try {
        data.dispatcherDb.attach(data.dispatcherDatabaseName(), data.credentials());
    } catch (const db::DbError& error) {
        m_op.showError(error.message());
        return false;
    }
    return true;
}

// Each lookup may report a database error through the operator, so failed() is checked before its
// list is trusted. The callsign is compared as the text given, not as a number.
bool RecordsCommand::offeredByDispatchers() {
    const QStringList callsigns = m_records.callsigns();
    if (m_op.failed())
        return false;
    if (!callsigns.contains(m_request.callsign)) {
        refuse(QStringLiteral("callsign %1 is no car of the dispatcher database").arg(m_request.callsign));
        return false;
    }
    const QStringList names = m_records.names(m_request.callsign);
    if (m_op.failed())
        return false;
    if (!names.contains(m_request.name)) {
        refuse(QStringLiteral("%1 drives no car of callsign %2 in the dispatcher database; its drivers: %3")
                   .arg(m_request.name, m_request.callsign,
                        names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "))));
        return false;
    }
    return true;
}

// Without --port, the port is the entry at autoPort's selected index. A false from create, or any
// message during it, fails the command. After success the records are reloaded so the new row is
// in the grid, then picked by callsign and name and echoed. A pick that finds nothing here prints
// only to stderr: the status still follows the operator's mark.
int RecordsCommand::add() {
    if (m_request.callsign.isEmpty() || m_request.name.isEmpty() || m_request.password.isEmpty())
        return refuse(QStringLiteral("add wants --callsign, --name and --password"));
    if (!attachDispatcher() || !offeredByDispatchers())
        return 1;
    QString port = m_request.port;
    if (!m_request.hasPort) {
        const net::PortList proposed = m_records.autoPort();
        if (m_op.failed())
            return 1;
        port = QString::number(proposed.ports.at(proposed.selected));
    }
    if (!m_records.create(m_request.callsign, m_request.name, m_request.password, port) || m_op.failed())
        return 1;
    m_service.data.reopenConnectionRecords();
    if (pick())
        writeLine(stdout, recordLine(*m_records.currentRecord()));
    return done();
}

// Checks run in this order: at least one of --password and --port given, none of them empty, then
// the record picked.
int RecordsCommand::edit() {
    if (!m_request.hasPassword && !m_request.hasPort)
        return refuse(QStringLiteral("edit wants --password or --port, or both"));
    // The page does nothing with an empty password or port; a command that did nothing has not succeeded.
    if ((m_request.hasPassword && m_request.password.isEmpty()) ||
        (m_request.hasPort && m_request.port.isEmpty()))
        return refuse(QStringLiteral("an empty password or port changes nothing"));
    if (!pick())
        return 1;
    // The edit group shows the record's own password and port: what is not given stays as it is.
    const net::ConnectionRecord record = *m_records.currentRecord();
    // The record is copied before the edit, so the value not given is taken from the row as it
    // stood. With --port 9010 alone, the stored password is passed with "9010".
    m_records.edit(m_request.hasPassword ? m_request.password : record.password,
                   m_request.hasPort ? m_request.port : QString::number(record.port));
    if (m_op.failed())
        return 1;
    // The reload makes the grid show what was stored before the row is picked again and echoed.
    m_service.data.reopenConnectionRecords();
    if (pick())
        writeLine(stdout, recordLine(*m_records.currentRecord()));
    return done();
}

// The folder's TAXI_GPRS.FDB made as the start-up makes it: with the settings' login, its messages said.
int initialise(Service& service) {
    // An existing file is reported on stdout and counts as success. Otherwise the service's own
    // start-up makes it, and a control left in state Ended afterwards is taken as failure.
    if (QFile::exists(DataModule::kSettingsDatabaseFile)) {
        writeLine(stdout, QStringLiteral("taxi-gprs records: %1 has %2 already")
                              .arg(QDir::currentPath(), DataModule::kSettingsDatabaseFile));
        return 0;
    }
    service.control.startUp();
    return service.control.state() == ServiceControl::State::Ended ? 1 : 0;
}

} // namespace

// The working folder is entered first because every file name checked or attached below is
// relative to it.
int runRecordsCommand(const QStringList& arguments) {
    const Request request = parseRequest(arguments);
    if (!QDir::setCurrent(request.workdir))
        return refuse(QStringLiteral("cannot enter the working folder %1").arg(request.workdir));
    // Held to the end, so that a service started by hand meanwhile is refused rather than the records.
    SingleInstance instance;
    if (!instance.acquire())
        return refuseWhileServiceRuns();

    // The operator is declared before the service, which keeps a reference to it, so it is
    // destroyed after the service.
    CommandOperator op;
    Service service(op);
    // init is handled before the file checks, since it is the command that makes the database they
    // require.
    if (request.command == QStringLiteral("init"))
        return initialise(service);
    if (!QFile::exists(ServiceControl::kSettingsFile))
        return refuse(QStringLiteral("the working folder %1 has no %2")
                          .arg(QDir::currentPath(), ServiceControl::kSettingsFile));
    if (!QFile::exists(DataModule::kSettingsDatabaseFile))
        return refuse(QStringLiteral("the working folder %1 has no %2 (taxi-gprs records init makes it)")
                          .arg(QDir::currentPath(), DataModule::kSettingsDatabaseFile));
    // The settings are read before the attach, which asks the data module for its credentials.
    service.settings.load(ServiceControl::kSettingsFile);
    DataModule& data = service.data;
    try {
        data.settingsDb.attach(DataModule::kSettingsDatabaseFile, data.credentials());
    } catch (const db::DbError& error) {
        // The embedded engine of a running service keeps the file to itself.
        if (error.message().contains(kDatabaseInUse))
            return refuseWhileServiceRuns();
        op.showError(error.message());
        return 1;
    }
    // The records are loaded from the attached database before the command reads or changes the
    // grid.
    data.reopenConnectionRecords();
    const int status = RecordsCommand(service, op, request).run();
    // Both databases are disconnected after every command that reached run, whatever its status.
    data.disconnectBoth();
    return status;
}

} // namespace taxi

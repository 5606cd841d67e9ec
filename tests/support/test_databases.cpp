/*
 * Builds dispatcher databases for tests by running isql-fb scripts, and locates the credentials
 * for the embedded engine and the local server. Each kind of database, schema only or with the
 * demo data, is built once per test program into a static temporary folder. Each call to
 * TestDatabases then copies that template into the test's own folder under a new numbered name, so
 * later calls never rebuild it. createServiceUser runs db/service-user.sql through the same isql
 * helper to grant a service user its rights on a database.
 */
#include "support/test_databases.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <stdexcept>

namespace taxi::test {

namespace {

// The owner, group and others all get read, write and execute, so another account, such as the
// local server's, can enter the folder and create files in it.
void openToEveryone(const QString& path) {
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// Doubles each single quote so the text stays one quoted SQL literal, e.g. O'Brien becomes
// O''Brien.
QString escaped(QString text) {
    return text.replace(QLatin1Char('\''), QStringLiteral("''"));
}

// Building a database with isql takes a while: each kind is built once per test program and copied.
QString templateDatabase(bool withDemoData) {
    // The folder and its templates last until the test program exits, which is why each kind is
    // built only once.
    static QTemporaryDir folder;
    const QString path =
        folder.filePath(withDemoData ? QStringLiteral("demo.fdb") : QStringLiteral("schema.fdb"));
    // The file's existence is the only sign that a template is ready, so an earlier build must not
    // leave a partial file behind.
    if (!QFile::exists(path)) {
        QStringList scripts{sourcePath(QStringLiteral("db/dispatcher.sql"))};
        if (withDemoData)
            scripts.append(sourcePath(QStringLiteral("db/demo-data.sql")));
        // The template is opened by file path, through the embedded engine, which is why the
        // embedded credentials are enough.
        createDatabaseFromScripts(path, embeddedCredentials(), scripts);
    }
    return path;
}

} // namespace

QString sourcePath(const QString& relative) {
    return QDir(QStringLiteral(TAXI_GPRS_SOURCE_DIR)).filePath(relative);
}

db::Credentials embeddedCredentials() {
    return {QStringLiteral("SYSDBA"), QStringLiteral("masterkey")};
}

std::optional<db::Credentials> serverCredentials() {
    // An empty or unset variable falls back to the package's default path.
    QString fileName = qEnvironmentVariable("TAXI_GPRS_SYSDBA_PASSWORD_FILE");
    if (fileName.isEmpty())
        fileName = QStringLiteral("/etc/firebird/3.0/SYSDBA.password");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString content = QString::fromUtf8(file.readAll());
    // Reads the first line that begins with ISC_PASSWORD=, with or without quotes, e.g.
    // ISC_PASSWORD="abc" gives abc. An unreadable file or no such line gives nullopt.
    const auto match = QRegularExpression(QStringLiteral("^ISC_PASSWORD=\"?([^\"\\n]*)\"?"),
                                          QRegularExpression::MultilineOption)
                           .match(content);
    if (!match.hasMatch())
        return std::nullopt;
    return db::Credentials{QStringLiteral("SYSDBA"), match.captured(1)};
}

namespace {

// Runs isql with the arguments and the input, and fails with its output when a statement failed.
void runIsql(const QStringList& arguments, const QString& input, const QString& what) {
    QProcess isql;
    isql.setProcessChannelMode(QProcess::MergedChannels);
    // -b makes isql stop at the first error, and -ch UTF8 makes it read the UTF-8 scripts
    // correctly.
    isql.start(QStringLiteral("isql-fb"), QStringList{QStringLiteral("-q"), QStringLiteral("-b"),
                                                      QStringLiteral("-ch"), QStringLiteral("UTF8")} +
                                              arguments);
    if (!isql.waitForStarted())
        throw std::runtime_error("isql-fb could not be started");
    // The statements go in on standard input, and closing the channel signals the end of input so
    // that isql can finish.
    isql.write(input.toUtf8());
    isql.closeWriteChannel();
    isql.waitForFinished(120000);
    const QByteArray output = isql.readAll();
    // The output is also searched for the failure message, so a statement that isql reports as
    // failed still throws even if the exit code is zero.
    if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0 ||
        output.contains("Statement failed"))
        throw std::runtime_error("isql-fb failed to " + what.toStdString() + ":\n" + output.toStdString());
}

} // namespace

void createDatabaseFromScripts(const QString& databaseName, const db::Credentials& credentials,
                               const QStringList& scripts) {
    // The database is created in dialect 3 with the WIN1251 character set. Each script is then
    // read with INPUT and committed on its own.
    QString input = QStringLiteral("SET SQL DIALECT 3;\nCREATE DATABASE '%1' USER '%2' PASSWORD '%3' "
                                   "PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1251;\n")
                        .arg(escaped(databaseName), escaped(credentials.user), escaped(credentials.password));
    for (const QString& script : scripts)
        input += QStringLiteral("INPUT '%1';\nCOMMIT;\n").arg(escaped(script));
    runIsql({}, input, QStringLiteral("build ") + databaseName);
}

void createServiceUser(const QString& databaseName, const db::Credentials& administrator,
                       const db::Credentials& service) {
    QFile file(sourcePath(QStringLiteral("db/service-user.sql")));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("db/service-user.sql is not readable");
    // Every occurrence of TAXI_GPRS in the script is replaced with the service's user, and
    // CHANGE-ME with its password, quoted for a literal.
    const QString script = QString::fromUtf8(file.readAll())
                               .replace(QStringLiteral("TAXI_GPRS"), service.user)
                               .replace(QStringLiteral("CHANGE-ME"), escaped(service.password));
    // The database name is passed as an argument, so isql connects to it as the administrator
    // before it reads the script.
    runIsql({QStringLiteral("-user"), administrator.user, QStringLiteral("-password"), administrator.password,
             databaseName},
            script, QStringLiteral("grant the service's rights on ") + databaseName);
}

TestDatabases::TestDatabases() {
    if (!m_folder.isValid())
        throw std::runtime_error("no temporary folder");
    openToEveryone(m_folder.path());
}

QString TestDatabases::freshDispatcherDatabase(bool withDemoData) {
    // The counter gives each copy a new name (dispatcher1.fdb, dispatcher2.fdb and so on), because
    // QFile::copy does not overwrite an existing file.
    const QString path = m_folder.filePath(QStringLiteral("dispatcher%1.fdb").arg(++m_counter));
    if (!QFile::copy(templateDatabase(withDemoData), path))
        throw std::runtime_error("could not copy the template database");
    // Anyone may read and write the copy, so the local server's account can open it when it is
    // named as localhost:path.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteOther);
    return path;
}

QString TestDatabases::freshServerDispatcherDatabase(bool withDemoData) {
    return QStringLiteral("localhost:") + freshDispatcherDatabase(withDemoData);
}

} // namespace taxi::test

/*
 * Tests the Firebird access layer against an embedded database that init() creates afresh for each
 * test, with a table T, and that cleanup() detaches. Each test opens Transaction and Query objects
 * on the shared Attachment m_db and checks what comes back. The areas covered are parameters and
 * their text and number readings, isolation between transactions, and the attachment's statement
 * cache keeping, evicting and releasing prepared statements, which preparedOnServer counts through
 * the server's monitoring tables. Event delivery is tested across two attachments. Tests that need
 * a running server reach it through a LoopbackProxy that can cut the link or count its answers,
 * and they skip when no server password is set.
 */
#include "core/db/attachment.h"
#include "core/db/db_error.h"
#include "core/db/event_listener.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "support/loopback_proxy.h"
#include "support/test_databases.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>

using namespace taxi;
using namespace taxi::db;

namespace {

// Builds the statement handed to Attachment::create, with 4096-byte pages and WIN1251 as the
// default character set, which the Cyrillic text below is stored in.
QString createStatement(const QString& name, const Credentials& credentials) {
    return QStringLiteral(
               "CREATE DATABASE '%1' USER '%2' PASSWORD '%3' PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1251")
        .arg(name, credentials.user, credentials.password);
}

} // namespace

// Every test slot runs between init() and cleanup(), so each one gets its own database file and a
// statement cache at its default capacity.
class FirebirdLayerTest : public QObject {
    Q_OBJECT

private slots:
    // QVERIFY here fails the test at once if the temporary folder could not be made, before any
    // database is created in it.
    void init() {
        QVERIFY(m_folder.isValid());
        // Restores the default capacity, since sameTextIsPreparedOnce sets it to 0 and
        // leastRecentlyUsedStatementMakesRoom sets it to 3; without this a later test would
        // inherit their setting.
        m_db.statements().setCapacity(StatementCache::kDefaultCapacity);
        // A new name per test (layer1.fdb, layer2.fdb, and so on) because the folder lives as long
        // as the test object, so the earlier files are still there.
        m_path = m_folder.filePath(QStringLiteral("layer%1.fdb").arg(++m_counter));
        m_db.create(m_path, createStatement(m_path, test::embeddedCredentials()),
                    test::embeddedCredentials());
        Transaction ddl(m_db);
        Query(ddl).execute(
            {QStringLiteral("CREATE TABLE T (ID INTEGER, NAME VARCHAR(40), NOTE VARCHAR(20), "),
             QStringLiteral(" WHEN_D DATE, WHEN_T TIME, WHEN_TS TIMESTAMP, AMOUNT NUMERIC(15,2), "),
             QStringLiteral(" CODE CHAR(6), MEMO BLOB SUB_TYPE TEXT)")});
    }

    // m_db is reused by every test, so it must be detached before the next init() creates and
    // attaches another file.
    void cleanup() { m_db.detach(); }

    // Three names: Cyrillic text, text made of quotes and SQL, and a QString that holds no value.
    void textAndNullRoundTripThroughParameters_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("cyrillic") << QStringLiteral("Петренко Іван Їжакович");
        QTest::newRow("quotes") << QStringLiteral("O'Brien'); DELETE FROM T; --");
        QTest::newRow("empty") << QString();
    }
    void textAndNullRoundTripThroughParameters() {
        QFETCH(QString, name);
        Transaction transaction(m_db);
        Query query(transaction);
        // nullptr binds SQL NULL to NOTE. Row 2 makes the WHERE clause filter for real, and the
        // count at the end shows that the SQL-like name deleted nothing.
        query.execute({QStringLiteral("INSERT INTO T (ID, NAME, NOTE) VALUES (?, ?, ?)")},
                      {1, name, nullptr});
        query.execute({QStringLiteral("INSERT INTO T (ID, NAME) VALUES (?, ?)")},
                      {2, QStringLiteral("other")});
        // A statement is given as a list of parts, here two strings. The name is bound as a
        // parameter, so even the row full of quotes is compared only as a value.
        const ResultSet rows = query.select(
            {QStringLiteral("SELECT ID, NAME, NOTE FROM T"), QStringLiteral("WHERE NAME = ?")}, {name});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()[QStringLiteral("ID")].toInt(), 1);
        // Column lookup by name ignores case: the lowercase "name" finds NAME.
        QCOMPARE(rows.first()[QStringLiteral("name")].toText(), name);
        QVERIFY(rows.first()[QStringLiteral("NOTE")].isNull());
        // NULL read as text gives an empty QString, so only isNull tells it apart from a stored
        // empty value.
        QCOMPARE(rows.first()[QStringLiteral("NOTE")].toText(), QString());
        QCOMPARE(query.select({QStringLiteral("SELECT COUNT(*) FROM T")}).first().at(0).toInt(), 2);
    }

    void valuesReadAsTextAndNumbers() {
        Transaction transaction(m_db);
        Query query(transaction);
        // The date, time and amount are bound as text, and the timestamp as a QDateTime; the
        // server converts each one to its column type.
        query.execute({QStringLiteral("INSERT INTO T (ID, NAME, WHEN_D, WHEN_T, WHEN_TS, AMOUNT, CODE, MEMO) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")},
                      {7, QStringLiteral(" 0042 "), QStringLiteral("05.03.2010"), QStringLiteral("09:07:05"),
                       QDateTime(QDate(2010, 3, 5), QTime(9, 7, 5)), QStringLiteral("12.5"),
                       QStringLiteral("ab"), QStringLiteral("довгий текст")});
        const Row row = query.select({QStringLiteral("SELECT * FROM T")}).first();
        // Dates and times come back as text in day.month.year and hours:minutes:seconds form,
        // whichever way they were bound.
        QCOMPARE(row[QStringLiteral("WHEN_D")].toText(), QStringLiteral("05.03.2010"));
        QCOMPARE(row[QStringLiteral("WHEN_T")].toText(), QStringLiteral("09:07:05"));
        QCOMPARE(row[QStringLiteral("WHEN_TS")].toText(), QStringLiteral("05.03.2010 09:07:05"));
        // NUMERIC(15,2) is rendered with both scale digits, so the 12.5 that was stored reads as
        // 12.50.
        QCOMPARE(row[QStringLiteral("AMOUNT")].toText(), QStringLiteral("12.50"));
        QCOMPARE(row[QStringLiteral("CODE")].toText(), QStringLiteral("ab")); // CHAR padding dropped
        QCOMPARE(row[QStringLiteral("MEMO")].toText(), QStringLiteral("довгий текст"));
        // toInt trims blanks and reads leading zeros, so " 0042 " gives 42. Text that is not a
        // number, like "ab" below, throws DbError rather than yielding 0.
        QCOMPARE(row[QStringLiteral("NAME")].toInt(), 42);
        QCOMPARE(row[QStringLiteral("ID")].toText(), QStringLiteral("7"));
        QVERIFY_THROWS_EXCEPTION(DbError, row[QStringLiteral("CODE")].toInt());
        // An unknown column name throws at the lookup itself, before any conversion.
        QVERIFY_THROWS_EXCEPTION(DbError, row[QStringLiteral("NO_SUCH_COLUMN")]);
    }

    void quotedValueNeverChangesTheStatement() {
        Transaction transaction(m_db);
        Query query(transaction);
        query.execute({QStringLiteral("INSERT INTO T (ID, NAME) VALUES (1, 'keep')")});
        // Text that would widen the WHERE clause if it were pasted into the statement; bound as a
        // parameter, it is a single value that equals no NAME.
        const QString attack = QStringLiteral("x' OR '1'='1");
        QVERIFY(query.select({QStringLiteral("SELECT * FROM T WHERE NAME = ?")}, {attack}).isEmpty());
        // This UPDATE must touch no row, and the NULL NOTE checked below shows that it did not.
        query.execute({QStringLiteral("UPDATE T SET NOTE = 'hit' WHERE NAME = ?")}, {attack});
        const ResultSet rows = query.select({QStringLiteral("SELECT NAME, NOTE FROM T")});
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.first()[QStringLiteral("NOTE")].isNull());
        // A number parameter that is not a number is refused by the server, not spliced.
        QVERIFY_THROWS_EXCEPTION(DbError, query.execute({QStringLiteral("DELETE FROM T WHERE ID = ?")},
                                                        {QStringLiteral("1 OR 1=1")}));
    }

    // A text longer than the column it is compared with equals nothing there; one that was to be stored
    // is refused rather than cut.
    void overlongTextMatchesNothingAndIsNeverStored() {
        Transaction transaction(m_db);
        Query query(transaction);
        // Twenty characters, exactly the length of NOTE's VARCHAR(20).
        const QString fits(20, QLatin1Char('n'));
        query.execute({QStringLiteral("INSERT INTO T (ID, NOTE, CODE) VALUES (1, ?, 'abc')")}, {fits});
        // Twenty-one characters, one more than NOTE holds.
        const QString overlong = fits + QLatin1Char('n');
        // Comparing with a longer value raises no error; it only matches no row.
        QVERIFY(query.select({QStringLiteral("SELECT * FROM T WHERE NOTE = ?")}, {overlong}).isEmpty());
        QCOMPARE(
            query.select({QStringLiteral("SELECT ID FROM T WHERE NOTE = ?")}, {fits + QStringLiteral("   ")})
                .size(),
            1); // blanks at the end are no length
        // 40000 characters against the CHAR(6) CODE column: again no error, only no match.
        QVERIFY(query
                    .select({QStringLiteral("SELECT * FROM T WHERE CODE = ?")},
                            {QString(40000, QLatin1Char('c'))})
                    .isEmpty());
        // A DELETE with the overlong value deletes nothing and throws nothing; only storing the
        // value throws.
        query.execute({QStringLiteral("DELETE FROM T WHERE NOTE = ?")}, {overlong});
        QVERIFY_THROWS_EXCEPTION(
            DbError, query.execute({QStringLiteral("UPDATE T SET NOTE = ? WHERE ID = 1")}, {overlong}));
        QVERIFY_THROWS_EXCEPTION(
            DbError, query.execute({QStringLiteral("INSERT INTO T (ID, NOTE) VALUES (2, ?)")}, {overlong}));
        // The single row keeps its full 20-character NOTE, so neither the refused UPDATE nor the
        // refused INSERT left a cut value behind.
        const ResultSet rows = query.select({QStringLiteral("SELECT NOTE FROM T")});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(0).toText(), fits);
    }

    void transactionsSeeEachOthersWritesOnlyAfterCommit() {
        Transaction writer(m_db);
        Transaction reader(m_db);
        Query(writer).execute({QStringLiteral("INSERT INTO T (ID) VALUES (1)")});
        // Committing the reader first makes each call start a new snapshot; without it, the
        // reader's first snapshot would keep showing 0 after the writer commits.
        const auto count = [&] {
            reader.commitIfActive(); // a snapshot sees what was committed before it started
            return Query(reader).select({QStringLiteral("SELECT COUNT(*) FROM T")}).first().at(0).toInt();
        };
        QCOMPARE(count(), 0);
        // The uncommitted insert keeps writer active until commitIfActive ends it.
        QVERIFY(writer.isActive());
        writer.commitIfActive();
        QVERIFY(!writer.isActive());
        QCOMPARE(count(), 1);
        writer.commitIfActive(); // nothing to do, no error
    }

    void failedStatementKeepsTheTransactionUsable() {
        Transaction transaction(m_db);
        Query query(transaction);
        query.execute({QStringLiteral("INSERT INTO T (ID) VALUES (1)")});
        QVERIFY_THROWS_EXCEPTION(DbError, query.execute({QStringLiteral("INSERT INTO NO_TABLE VALUES (1)")}));
        // One placeholder given no values also throws.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 query.execute({QStringLiteral("INSERT INTO T (ID) VALUES (?)")}, {}));
        // Neither failure undid the first insert: after the commit, another transaction sees
        // exactly one row.
        transaction.commitIfActive();
        Transaction other(m_db);
        QCOMPARE(Query(other).select({QStringLiteral("SELECT ID FROM T")}).size(), 1);
    }

    // A text used again runs the statement prepared by its first use, whatever the values; DDL is not kept.
    void sameTextIsPreparedOnce() {
        QCOMPARE(m_db.statements().size(), 0); // the table made by init()
        Transaction transaction(m_db);
        Query query(transaction);
        const QString insert = QStringLiteral("INSERT INTO T (ID, NAME) VALUES (?, ?) /* once */");
        for (int id = 1; id <= 5; ++id)
            query.execute({insert}, {id, QStringLiteral("n%1").arg(id)});
        const QStringList byId{QStringLiteral("SELECT NAME FROM T"),
                               QStringLiteral("WHERE ID = ? /* by id */")};
        for (int id = 1; id <= 5; ++id)
            QCOMPARE(query.select(byId, {id}).first().at(0).toText(), QStringLiteral("n%1").arg(id));
        // Five inserts and five selects, yet the server holds one prepared statement for each
        // text.
        QCOMPARE(preparedOnServer(QStringLiteral("/* once */")), 1);
        QCOMPARE(preparedOnServer(QStringLiteral("/* by id */")), 1);

        // Without a capacity every use prepares and lets go, as the layer did before it kept statements.
        m_db.statements().setCapacity(0);
        // Dropping the capacity to 0 lets go of the kept statements at once, and the server no
        // longer holds them.
        QCOMPARE(m_db.statements().size(), 0);
        QCOMPARE(preparedOnServer(QStringLiteral("/* once */")), 0);
        query.execute({insert}, {6, QStringLiteral("n6")});
        QCOMPARE(query.select(byId, {6}).size(), 1);
        // Statements still run with capacity 0, but none of them is kept after use.
        QCOMPARE(m_db.statements().size(), 0);
    }

    // The connection keeps a bounded number of statements: the one used longest ago makes room.
    void leastRecentlyUsedStatementMakesRoom() {
        m_db.statements().setCapacity(3);
        Transaction transaction(m_db);
        Query query(transaction);
        // Used in this order, c is the most recent, then a, then b; the second use of a runs its
        // kept statement instead of preparing it again.
        for (const char* mark : {"a", "b", "a", "c"})
            query.select({QStringLiteral("SELECT COUNT(*) FROM T /* %1 */").arg(QLatin1String(mark))});
        // The count of the monitoring tables is the fourth statement: b, used longest ago, makes room.
        QCOMPARE(preparedOnServer(QStringLiteral("/* b */")), 0);
        QCOMPARE(preparedOnServer(QStringLiteral("/* a */")), 1);
        QCOMPARE(preparedOnServer(QStringLiteral("/* c */")), 1);
        // The capacity of 3 is held: a, c and the monitoring count itself.
        QCOMPARE(m_db.statements().size(), 3);
    }

    // A kept statement runs in whichever transaction uses it: one transaction's end is not another's.
    void keptStatementRunsInEveryTransaction() {
        const QStringList insert{QStringLiteral("INSERT INTO T (ID) VALUES (?) /* each */")};
        Transaction undone(m_db);
        Transaction kept(m_db);
        // Both transactions run the one prepared statement, which the first use prepares.
        Query(undone).execute(insert, {1});
        Query(kept).execute(insert, {2});
        // The rollback discards only ID 1; ID 2, written in kept, is untouched.
        undone.rollbackIfActive();
        Query(kept).execute(insert, {3});
        kept.commitIfActive();
        // undone is used again after its rollback and starts afresh, so ID 4 is written and then
        // committed.
        Query(undone).execute(insert, {4});
        undone.commitIfActive();
        Transaction reader(m_db);
        const ResultSet rows = Query(reader).select({QStringLiteral("SELECT ID FROM T ORDER BY ID")});
        QStringList ids;
        for (const Row& row : rows.rows())
            ids.append(row.at(0).toText());
        // IDs 2, 3 and 4 remain: 1 was rolled back and the rest were committed.
        QCOMPARE(ids, QStringList({QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
        QCOMPARE(preparedOnServer(QStringLiteral("/* each */")), 1);
    }

    // A kept statement pins its table: another connection cannot drop it until the statement is let go,
    // whether for being unused since a moment or all at once. A statement used after the moment stays.
    void keptStatementPinsItsTableUntilReleased_data() {
        QTest::addColumn<QString>("release");
        QTest::addColumn<bool>("released");
        // The statement was used after this moment, so releasing what is unused since then keeps
        // it.
        QTest::newRow("unused since before its use") << QStringLiteral("before use") << false;
        QTest::newRow("unused since after its use") << QStringLiteral("after use") << true;
        QTest::newRow("all at once") << QStringLiteral("all") << true;
    }
    void keptStatementPinsItsTableUntilReleased() {
        QFETCH(QString, release);
        QFETCH(bool, released);
        // Moments taken around the single use: beforeUse precedes it, and afterUse is a
        // millisecond after it ends, so releaseUsedBefore(afterUse) finds the statement unused
        // since then.
        const auto beforeUse = std::chrono::steady_clock::now();
        {
            Transaction transaction(m_db);
            // The transaction ends at the closing brace, but the prepared statement stays in the
            // cache and still holds T.
            Query(transaction).select({QStringLiteral("SELECT * FROM T /* pinning */")});
        }
        const auto afterUse = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        QCOMPARE(m_db.statements().size(), 1);

        // A second connection, so that the drop competes with the statement that m_db keeps.
        Attachment administrator;
        administrator.attach(m_path, test::embeddedCredentials());
        Transaction ddl(administrator);
        ddl.setLockTimeout(1); // a change waits for the table as for a row: not for ever here
        const auto dropTable = [&] {
            try {
                Query(ddl).execute({QStringLiteral("DROP TABLE T")});
                ddl.commitIfActive();
                return true;
            } catch (const DbError& error) {
                qInfo("refused: %s", error.what());
                ddl.rollbackIfActive();
                return false;
            }
        };
        // While m_db keeps its statement on T, the drop is refused.
        QVERIFY(!dropTable());

        // Both release calls return how many statements they let go: 1 when the pinning statement
        // goes, 0 when it was used after the moment given.
        const int went = release == QLatin1String("all")
                             ? m_db.statements().releaseAll(std::chrono::steady_clock::now())
                             : m_db.statements().releaseUsedBefore(
                                   release == QLatin1String("after use") ? afterUse : beforeUse);
        QCOMPARE(went, released ? 1 : 0);
        QCOMPARE(preparedOnServer(QStringLiteral("/* pinning */")), released ? 0 : 1);
        // Once the statement is released the drop succeeds; while it is kept the drop is still
        // refused.
        QCOMPARE(dropTable(), released);
    }

    // After everything is let go, nothing is kept until the moment given: each use prepares its own and
    // a "SELECT *" reads the columns the table has now.
    void releasedStatementsAreNotKeptAgainUntilTheMoment() {
        const QStringList everything{QStringLiteral("SELECT * FROM T /* every column */")};
        Transaction transaction(m_db);
        // T has the nine columns that init() made.
        QCOMPARE(Query(transaction).select(everything).columns().size(), 9);
        transaction.commitIfActive();
        // A moment an hour ahead lets go of the one kept statement and stops new ones from being
        // kept until that moment.
        QCOMPARE(m_db.statements().releaseAll(std::chrono::steady_clock::now() + std::chrono::hours(1)), 1);

        Attachment administrator;
        administrator.attach(m_path, test::embeddedCredentials());
        Transaction ddl(administrator);
        // Adds a tenth column from a second connection; no kept statement of m_db holds T, so the
        // change goes through.
        Query(ddl).execute({QStringLiteral("ALTER TABLE T ADD ADDED INTEGER")});
        ddl.commitIfActive();

        // Prepared anew, the SELECT * sees ten columns, and because keeping is suspended the cache
        // stays empty.
        QCOMPARE(Query(transaction).select(everything).columns().size(), 10);
        QCOMPARE(m_db.statements().size(), 0);
        transaction.commitIfActive();
        // ddl is used again after its commit to drop the added column, which leaves T with nine
        // columns.
        Query(ddl).execute({QStringLiteral("ALTER TABLE T DROP ADDED")});
        ddl.commitIfActive();

        // Keeping resumes once the moment has passed.
        m_db.statements().releaseAll(std::chrono::steady_clock::now());
        // A moment of now ends the suspension: the statement is kept again, and it sees nine
        // columns.
        QCOMPARE(Query(transaction).select(everything).columns().size(), 9);
        QCOMPARE(m_db.statements().size(), 1);
    }

    void reconnectPreparesAfresh() {
        const QStringList count{QStringLiteral("SELECT COUNT(*) FROM T /* again */")};
        {
            Transaction transaction(m_db);
            QCOMPARE(Query(transaction).select(count).first().at(0).toInt(), 0);
        }
        QCOMPARE(preparedOnServer(QStringLiteral("/* again */")), 1);
        // Detaching empties the cache, and the server's statements for the old connection go with
        // it.
        m_db.detach();
        QCOMPARE(m_db.statements().size(), 0);
        m_db.attach(m_path, test::embeddedCredentials());
        // On the new connection nothing is prepared before its first use, and that use prepares
        // the statement once again.
        QCOMPARE(preparedOnServer(QStringLiteral("/* again */")), 0);
        Transaction transaction(m_db);
        QCOMPARE(Query(transaction).select(count).first().at(0).toInt(), 0);
        QCOMPARE(preparedOnServer(QStringLiteral("/* again */")), 1);
    }

    // A statement that failed is not kept in a state that fails again: the next use with good values runs.
    void failedStatementIsPreparedAfresh_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("failingValue");
        QTest::addColumn<QString>("mend"); // what makes the statement itself right, if anything must
        // Table U does not exist, so the prepare fails; the mend creates U, which makes the same
        // text valid.
        QTest::newRow("refused by the prepare")
            << QStringLiteral("INSERT INTO U (ID) VALUES (?)") << QStringLiteral("8")
            << QStringLiteral("CREATE TABLE U (ID INTEGER)");
        // Text bound to an INTEGER parameter: the prepare succeeds, but the server refuses the
        // value.
        QTest::newRow("value refused by the server")
            << QStringLiteral("INSERT INTO T (ID) VALUES (?)") << QStringLiteral("not a number") << QString();
        // A value of 8 makes the divisor zero, so the statement prepares and binds but fails while
        // it runs.
        QTest::newRow("run fails in the engine")
            << QStringLiteral("INSERT INTO T (ID) VALUES (16 / (? - 8))") << QStringLiteral("8") << QString();
    }
    void failedStatementIsPreparedAfresh() {
        QFETCH(QString, statement);
        QFETCH(QString, failingValue);
        QFETCH(QString, mend);
        Transaction transaction(m_db);
        Query query(transaction);
        // Each case throws on its first use with the failing value.
        QVERIFY_THROWS_EXCEPTION(DbError, query.execute({statement}, {failingValue}));
        if (!mend.isEmpty()) {
            transaction.rollbackIfActive(); // the mend is seen by transactions that start after it
            Transaction ddl(m_db);
            Query(ddl).execute({mend});
        }
        // Two runs with 10 both succeed (16 / (10 - 8) = 8 in the division case), and the server
        // holds just one statement for the text.
        query.execute({statement}, {QStringLiteral("10")});
        query.execute({statement}, {QStringLiteral("10")});
        QCOMPARE(preparedOnServer(statement), 1);
    }

    void eventFromAnotherAttachmentArrivesOnceOnTheMainThread() {
        EventListener listener;
        // Registers two names on m_db; fired carries the event's name as its first argument.
        listener.registerEvents(m_db, {QStringLiteral("EV_A"), QStringLiteral("EV_B")});
        QSignalSpy spy(&listener, &EventListener::fired);
        QThread* deliveredOn = nullptr;
        connect(&listener, &EventListener::fired, this, [&] { deliveredOn = QThread::currentThread(); });
        QTest::qWait(200); // the first alert of a registration only reports the counts

        // Events are posted from a second attachment inside a transaction of its own.
        Attachment other;
        other.attach(m_path, test::embeddedCredentials());
        Transaction transaction(other);
        const auto post = [&](const char* name) {
            Query(transaction)
                .execute(
                    {QStringLiteral("EXECUTE BLOCK AS BEGIN POST_EVENT '%1'; END").arg(QLatin1String(name))});
        };
        // Three posts of EV_A in one transaction arrive as a single fired signal, as the count
        // after the commit and after a further wait shows.
        post("EV_A");
        post("EV_A");
        post("EV_A");
        transaction.commitIfActive(); // events are posted at commit
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("EV_A"));
        // The signal is handled on the test's own thread, the main thread.
        QCOMPARE(deliveredOn, QThread::currentThread());
        QTest::qWait(300);
        QCOMPARE(spy.size(), 1);

        post("EV_B");
        // transaction is used again after its commit; committing EV_B gives the second signal.
        transaction.commitIfActive();
        QTRY_COMPARE(spy.size(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("EV_B"));

        // After cancel, an EV_A that is posted and committed produces no signal.
        listener.cancel();
        post("EV_A");
        transaction.commitIfActive();
        QTest::qWait(300);
        QCOMPARE(spy.size(), 2);
        other.detach();
    }

    // Only a server that does not answer is worth waiting for; one that refuses the name or the login has
    // said its last word.
    void networkFailureIsToldFromARefusal_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("networkFailure");
        QTest::newRow("server silent") << QStringLiteral("silent") << true;
        QTest::newRow("no such database") << QStringLiteral("name") << false;
        QTest::newRow("wrong password") << QStringLiteral("password") << false;
    }
    void networkFailureIsToldFromARefusal() {
        QFETCH(QString, fault);
        QFETCH(bool, networkFailure);
        // Server tests need the password of a local Firebird server and are skipped without one.
        const std::optional<Credentials> credentials = test::serverCredentials();
        if (!credentials)
            QSKIP("no local Firebird server password");
        // A loopback relay in front of the server's port; cut() makes it stop answering.
        test::LoopbackProxy network(test::kFirebirdServerPort);
        Credentials login = *credentials;
        QString path = m_path; // the embedded test's database, a file the server may open too
        // Each row brings one fault: a silent link, a file name that does not exist, or a wrong
        // password.
        if (fault == QLatin1String("silent"))
            network.cut();
        else if (fault == QLatin1String("name"))
            path = m_folder.filePath(QStringLiteral("missing.fdb"));
        else
            login.password += QStringLiteral("-wrong");
        Attachment attachment;
        try {
            attachment.attach(test::databaseNameThrough(network, path), login);
            QFAIL("the attachment was made");
        } catch (const DbError& error) {
            // isNetworkFailure must be true only for the silent server; a missing database or a
            // bad login counts as a refusal.
            QVERIFY2(error.isNetworkFailure() == networkFailure, qPrintable(error.message()));
        }
    }

    void serverCreationProbeAndLoss() {
        const std::optional<Credentials> credentials = test::serverCredentials();
        if (!credentials)
            QSKIP("no local Firebird server password");
        test::TestDatabases databases;
        test::LoopbackProxy network(test::kFirebirdServerPort);
        const QString name =
            test::databaseNameThrough(network, databases.folder() + QStringLiteral("/server.fdb"));

        // create with a wrong password throws an error that names the login, and leaves the
        // attachment unattached.
        Attachment refused;
        Credentials wrong = *credentials;
        wrong.password += QStringLiteral("-wrong");
        try {
            refused.create(name, createStatement(name, wrong), wrong);
            QFAIL("a wrong password created a database");
        } catch (const DbError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("login"), Qt::CaseInsensitive),
                     qPrintable(error.message()));
        }
        QVERIFY(!refused.isAttached());

        Attachment attachment;
        attachment.create(name, createStatement(name, *credentials), *credentials);
        QVERIFY(attachment.isAttached());
        // probe reports a working link as true; after cut() below it reports false.
        QVERIFY(attachment.probe());
        Transaction transaction(attachment);
        Query(transaction).execute({QStringLiteral("CREATE TABLE T (ID INTEGER)")});
        transaction.commitIfActive();
        const QStringList insert{QStringLiteral("INSERT INTO T (ID) VALUES (?)")};
        Query(transaction).execute(insert, {1});
        // The insert's prepared statement is kept, so the cache holds one.
        QCOMPARE(attachment.statements().size(), 1);

        network.cut();
        QVERIFY(!attachment.probe());
        // abandon drops the lost attachment: it is no longer attached, its transaction is not
        // active and its cache is empty.
        attachment.abandon();
        QVERIFY(!attachment.isAttached());
        QVERIFY(!transaction.isActive());
        QCOMPARE(attachment.statements().size(), 0);
        // Using the transaction with no attachment throws DbError.
        QVERIFY_THROWS_EXCEPTION(DbError, Query(transaction).execute({QStringLiteral("DELETE FROM T")}));

        // Back on the server, the statements of the lost connection are not the new one's.
        attachment.attach(QStringLiteral("localhost:") + databases.folder() + QStringLiteral("/server.fdb"),
                          *credentials);
        // Attached again at localhost without the relay, the insert is prepared on the new
        // connection. Only row 2 is counted, since row 1's uncommitted transaction was lost with
        // the link.
        Query(transaction).execute(insert, {2});
        transaction.commitIfActive();
        QCOMPARE(Query(transaction).select({QStringLiteral("SELECT ID FROM T")}).size(), 1);
        attachment.detach();
    }

    // The layer counts what it asks of the server by kind, and its round trips are those the wire shows: a
    // relay in front of the server counts its answers. A cursor's open and close cost none of their own; its
    // rows come in batches, a long cursor needing more than one.
    void serverCallsAreTheRoundTripsOnTheWire() {
        const std::optional<Credentials> credentials = test::serverCredentials();
        if (!credentials)
            QSKIP("no local Firebird server password");
        test::TestDatabases databases;
        test::LoopbackProxy network(test::kFirebirdServerPort);
        const QString name =
            test::databaseNameThrough(network, databases.folder() + QStringLiteral("/calls.fdb"));
        Attachment attachment;
        attachment.create(name, createStatement(name, *credentials), *credentials);
        Transaction transaction(attachment);
        Query query(transaction);
        query.execute({QStringLiteral("CREATE TABLE T (ID INTEGER)")});
        transaction.commitIfActive();

        const QStringList insert{QStringLiteral("INSERT INTO T (ID) VALUES (?)")};
        const QStringList selectOne{QStringLiteral("SELECT ID FROM T WHERE ID = ?")};
        // Rows made up by the server: a batch holds 500 short rows, or 65 of 2 KB.
        const auto rows = [](int count, int width) {
            // A recursive query that yields count rows, each with a CHAR(width) column, so the
            // rows' number and width are set without storing any data.
            return QStringList{
                QStringLiteral("WITH RECURSIVE N (I) AS (SELECT 1 FROM RDB$DATABASE UNION ALL"),
                QStringLiteral(" SELECT I + 1 FROM N WHERE I < %1) SELECT I, CAST('' AS CHAR(%2)) FROM N")
                    .arg(count)
                    .arg(width)};
        };
        // Builds a ServerCalls in its field order: starts, prepares, executes, cursors, fetches,
        // commits, rollbacks and other.
        const auto calls = [](quint64 starts, quint64 prepares, quint64 executes, quint64 cursors,
                              quint64 fetches, quint64 commits, quint64 rollbacks, quint64 other) {
            return ServerCalls{starts, prepares, executes, cursors, fetches, commits, rollbacks, other};
        };
        // A fetch for a cursor's next batch is sent while the last one still comes in: on the wire it may
        // ride along with the answer before it, so a step with such fetches may show fewer answers, by as
        // many.
        const struct {
            const char* what;
            std::function<void()> run;
            ServerCalls expected;
            // How many fetches of this step may travel with an earlier answer, which is how far
            // the relay's count may fall below the counted round trips.
            quint64 fetchesAhead = 0;
        } steps[] = {
            {"an insert committed",
             [&] {
                 // First use, so the insert is prepared: one start, one prepare, one execute and
                 // one commit.
                 query.execute(insert, {1});
                 transaction.commitIfActive();
             },
             calls(1, 1, 1, 0, 0, 1, 0, 0)},
            {"the same insert again, its statement kept",
             [&] {
                 // The kept statement saves the prepare; everything else stays the same.
                 query.execute(insert, {2});
                 transaction.commitIfActive();
             },
             calls(1, 0, 1, 0, 0, 1, 0, 0)},
            {"a select of one row",
             [&] {
                 // A select counts as a cursor and one fetch instead of an execute, and its new
                 // text is prepared.
                 QCOMPARE(query.select(selectOne, {2}).size(), 1);
                 transaction.commitIfActive();
             },
             calls(1, 1, 0, 1, 1, 1, 0, 0)},
            {"two selects and an insert in one transaction, rolled back",
             [&] {
                 // Both selects reuse the kept selectOne and the insert reuses its kept statement,
                 // so there are no prepares; the transaction starts once and is rolled back once.
                 query.select(selectOne, {1});
                 query.select(selectOne, {3});
                 query.execute(insert, {3});
                 transaction.rollbackIfActive();
             },
             calls(1, 0, 1, 2, 2, 0, 1, 0)},
            {"selects of 499 and of 1000 short rows, and of 100 wide ones",
             [&] {
                 // Three new texts, three prepares. The fetches are one for 499 short rows, three
                 // for 1000 and two for 100 wide rows at 65 per batch; the two later fetches of
                 // the long select and the second fetch of the wide one may ride ahead, which
                 // gives 3.
                 QCOMPARE(query.select(rows(499, 1)).size(), 499);
                 QCOMPARE(query.select(rows(1000, 1)).size(), 1000);
                 QCOMPARE(query.select(rows(100, 2000)).size(), 100);
                 transaction.commitIfActive();
             },
             calls(1, 3, 0, 3, 1 + 3 + 2, 1, 0, 0), 3},
            {"the link test's probe", [&] { QVERIFY(attachment.probe()); }, calls(0, 0, 0, 0, 0, 0, 0, 1)},
        };
        // For each step the counters are taken before and after it, so only what that step asked
        // of the server is compared.
        for (const auto& step : steps) {
            const ServerCalls before = attachment.serverCalls();
            const quint64 answersBefore = network.answers();
            step.run();
            // A failed QCOMPARE inside a step returns only from its lambda, so the loop has to
            // stop here.
            if (QTest::currentTestFailed())
                return;
            const ServerCalls made = attachment.serverCalls() - before;
            QVERIFY2(made == step.expected,
                     qPrintable(QStringLiteral("%1: %2, expected %3")
                                    .arg(QLatin1String(step.what), describe(made), describe(step.expected))));
            const quint64 onTheWire = network.answers() - answersBefore;
            // The answers seen by the relay may fall below the counted round trips by at most
            // fetchesAhead, and never exceed them.
            QVERIFY2(onTheWire <= made.roundTrips() && onTheWire + step.fetchesAhead >= made.roundTrips(),
                     qPrintable(QStringLiteral("%1: %2 round trips counted, %3 on the wire")
                                    .arg(QLatin1String(step.what))
                                    .arg(made.roundTrips())
                                    .arg(onTheWire)));
        }
        attachment.detach();
    }

private:
    // Lists every counter in a failure message, with the counts made and expected side by side.
    static QString describe(const ServerCalls& calls) {
        return QStringLiteral("starts %1, prepares %2, executes %3, cursors %4, fetches %5, commits %6, "
                              "rollbacks %7, other %8")
            .arg(calls.transactionStarts)
            .arg(calls.prepares)
            .arg(calls.executes)
            .arg(calls.cursors)
            .arg(calls.fetches)
            .arg(calls.commits)
            .arg(calls.rollbacks)
            .arg(calls.other);
    }

    // How many statements the server keeps prepared for the layer's connection whose text holds the part.
    int preparedOnServer(const QString& part) {
        Transaction transaction(m_db); // a snapshot of the monitoring tables of its own
        // CURRENT_CONNECTION limits the count to m_db's own attachment. The part is bound as a
        // value, not written into this query's text, so the query does not count itself.
        return Query(transaction)
            .select({QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS"),
                     QStringLiteral(
                         "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING ?")},
                    {part})
            .first()
            .at(0)
            .toInt();
    }

    // Lives as long as the test object and holds every layerN.fdb created by init().
    QTemporaryDir m_folder;
    int m_counter = 0;
    QString m_path;
    // The single attachment under test, created in init() and detached in cleanup().
    Attachment m_db;
};

QTEST_GUILESS_MAIN(FirebirdLayerTest)
#include "test_firebird_layer.moc"

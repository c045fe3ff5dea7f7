// The query layer's statements: prepared once per connection and kept,
// handed back reset when their rows go, lent to one reader at a time.
#include "service_fixture.h"

#include "service/db.h"
#include "service/storage.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <sqlite3.h>

namespace service_test {
namespace {

constexpr const char *FAMILY_NAME = "SELECT name FROM families WHERE id = ?";
constexpr const char *FAMILY_IDS = "SELECT id FROM families ORDER BY id";

// A connection of the test's own beside the server's, with the query layer
// over it, as a worker has.
class Connection {
public:
    Connection(const TestDatabase &database, const QString &name)
        : _storage(service::make_storage(*service::parse_database(database.url()))), _name(name)
    {
        _error = _storage->open(_name);
        _db.emplace(QSqlDatabase::database(_name, false), *_storage);
    }
    ~Connection()
    {
        _db.reset();
        QSqlDatabase::removeDatabase(_name);
    }

    const QString &error() const { return _error; }
    service::Db &db() { return *_db; }

    QString name_of(qint64 family)
    {
        auto rows = _db->run(FAMILY_NAME, {family});
        return rows && rows->next() ? rows->value(0).toString() : QString();
    }

    // Statements of this connection whose text is `sql`: SQLite's own list
    // of prepared statements, PostgreSQL's of the session's named ones.
    int prepared_copies(const char *sql)
    {
        QSqlDatabase &connection = _db->connection();
        if (connection.driverName() == QLatin1String("QSQLITE")) {
            auto *handle = *static_cast<sqlite3 *const *>(connection.driver()->handle().data());
            int copies = 0;
            for (sqlite3_stmt *statement = sqlite3_next_stmt(handle, nullptr); statement;
                 statement = sqlite3_next_stmt(handle, statement))
                copies += QString::fromUtf8(sqlite3_sql(statement)) == as_kept(sql, ":%1", 0);
            return copies;
        }
        QSqlQuery query(connection);
        if (!query.exec(QStringLiteral("SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE '%%1'")
                            .arg(as_kept(sql, "$%1", 1)))
            || !query.next())
            return -1;
        return query.value(0).toInt();
    }

private:
    // `sql` as the driver hands it on: each '?' numbered, from `first`.
    static QString as_kept(const char *sql, const char *placeholder, int first)
    {
        QString text = QString::fromUtf8(sql);
        for (int i = first; text.contains(QLatin1Char('?')); ++i)
            text.replace(text.indexOf(QLatin1Char('?')), 1, QString::fromLatin1(placeholder).arg(i));
        return text;
    }

    std::unique_ptr<service::Storage> _storage;
    QString _name;
    QString _error;
    std::optional<service::Db> _db;
};

class StatementTest : public ServiceTest {};

TEST_P(StatementTest, EachTextIsPreparedOnceAndKeptForTheNextRun)
{
    const Family family = create_family(QStringLiteral("Ивановы"));
    Connection connection(*database, QStringLiteral("statements-kept"));
    ASSERT_TRUE(connection.error().isEmpty()) << connection.error().toStdString();
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(connection.name_of(family.id), QStringLiteral("Ивановы"));
        // Kept between runs (PostgreSQL: never deallocated), and one copy only.
        EXPECT_EQ(connection.prepared_copies(FAMILY_NAME), 1) << "run " << run;
    }
}

TEST_P(StatementTest, RowsLeftUnreadDoNotHoldAnOldView)
{
    create_family(QStringLiteral("Ивановы"));
    const Family second = create_family(QStringLiteral("Петровы"));
    Connection reader(*database, QStringLiteral("statements-reader"));
    Connection writer(*database, QStringLiteral("statements-writer"));
    ASSERT_TRUE(reader.error().isEmpty() && writer.error().isEmpty());
    {
        // One row of two read: in SQLite the statement still holds its read.
        auto ids = reader.db().run(FAMILY_IDS, {});
        ASSERT_TRUE(ids && ids->next());
    }
    auto renamed = writer.db().write([&] {
        return writer.db().change("UPDATE families SET name = ? WHERE id = ?", {QStringLiteral("Сидоровы"), second.id});
    });
    ASSERT_TRUE(renamed && renamed.value() == 1);
    EXPECT_EQ(reader.name_of(second.id), QStringLiteral("Сидоровы"));
    // And the reader may write at once, on a view that is current.
    auto written = reader.db().write([&] {
        return reader.db().change("UPDATE families SET name = ? WHERE id = ?", {QStringLiteral("Кузнецовы"), second.id});
    });
    EXPECT_TRUE(written && written.value() == 1);
}

TEST_P(StatementTest, TheSameTextReadTwiceAtOnceGivesEachItsOwnRows)
{
    // PostgreSQL's driver reads a statement's rows one at a time from the
    // connection, so any second statement there ends the first one's rows.
    if (GetParam() == Backend::postgres)
        GTEST_SKIP() << "one statement's rows at a time on a PostgreSQL connection";
    const Family first = create_family(QStringLiteral("Ивановы"));
    const Family second = create_family(QStringLiteral("Петровы"));
    Connection connection(*database, QStringLiteral("statements-nested"));
    ASSERT_TRUE(connection.error().isEmpty());
    auto outer = connection.db().run(FAMILY_IDS, {});
    ASSERT_TRUE(outer);
    QStringList seen;
    while (outer->next()) {
        auto inner = connection.db().run(FAMILY_IDS, {});
        ASSERT_TRUE(inner);
        int count = 0;
        while (inner->next())
            ++count;
        seen << QStringLiteral("%1:%2").arg(outer->value(0).toLongLong()).arg(count);
    }
    EXPECT_EQ(seen, QStringList({QStringLiteral("%1:2").arg(first.id), QStringLiteral("%1:2").arg(second.id)}));
}

INSTANTIATE_TEST_SUITE_P(Backends, StatementTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

// Off before the library's first use, so allocations take no global lock.
TEST(SqliteConfigurationTest, MemoryStatisticsAreOff)
{
    QString why_not;
    const auto database = TestDatabase::make(Backend::sqlite, &why_not);
    const auto storage = service::make_storage(*service::parse_database(database->url()));
    ASSERT_TRUE(storage->open(QStringLiteral("statistics")).isEmpty());
    {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("statistics"), false));
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t (x TEXT)")));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO t VALUES (hex(randomblob(5000)))")));
    }
    // With the statistics on this counts every byte SQLite holds.
    EXPECT_EQ(sqlite3_memory_used(), 0);
    QSqlDatabase::database(QStringLiteral("statistics"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("statistics"));
}

} // namespace
} // namespace service_test

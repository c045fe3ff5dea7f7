// Database addresses: what the command line accepts, and that both libpq
// forms (keyword conninfo and URI) really connect.
#include "service_fixture.h"

#include "service/storage.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

namespace service_test {
namespace {

TEST(DatabaseAddressTest, KnownFormsAreReadAndOthersRefused)
{
    using service::BackendKind;
    // In the refused rows kind and target are only fillers; the loop moves on before comparing
    // them.
    const struct {
        const char *text;
        bool ok;
        BackendKind kind;
        const char *target;
    } cases[] = {
        {"sqlite:/var/lib/zelmora/family.db", true, BackendKind::sqlite, "/var/lib/zelmora/family.db"},
        {"sqlite:relative.db", true, BackendKind::sqlite, "relative.db"},
        {"postgres:host=db port=5432 dbname=zelmora", true, BackendKind::postgres, "host=db port=5432 dbname=zelmora"},
        {"postgresql://zelmora@db.internal/zelmora", true, BackendKind::postgres, "postgresql://zelmora@db.internal/zelmora"},
        {"postgres://u:p@h:5433/d", true, BackendKind::postgres, "postgres://u:p@h:5433/d"},
        {"sqlite:", false, BackendKind::sqlite, ""},
        {"postgres:", false, BackendKind::sqlite, ""},
        {"mysql://h/d", false, BackendKind::sqlite, ""},
        {"/plain/path.db", false, BackendKind::sqlite, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = service::parse_database(QString::fromLatin1(c.text));
        ASSERT_EQ(parsed.has_value(), c.ok);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->kind, c.kind);
        EXPECT_EQ(parsed->target, QString::fromLatin1(c.target));
    }
}

// "host=/tmp/x port=123 user=postgres" -> its pairs; empty when the admin
// conninfo uses quoting this test does not read.
QMap<QString, QString> simple_pairs(const QString &conninfo)
{
    // Splits at spaces, so port=123 gives port and 123. Spaces around the equals sign are not
    // understood: "host = x" yields the part "host" alone, and the whole result is empty.
    QMap<QString, QString> pairs;
    for (const QString &part : conninfo.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int eq = part.indexOf(QLatin1Char('='));
        // Covers both a missing equals sign (-1) and an empty key (0). One such part discards the
        // pairs already read, so a caller never works with half a conninfo.
        if (eq <= 0 || part.contains(QLatin1Char('\'')))
            return {};
        pairs.insert(part.left(eq), part.mid(eq + 1));
    }
    return pairs;
}

// Returns the connected user's name, "error: " and the message when opening fails, or an empty
// string when the query fails. The fixed connection name allows one call at a time.
QString open_and_ask(const QString &target)
{
    const auto storage = service::make_storage(service::DatabaseConfig{service::BackendKind::postgres, target});
    QString answer;
    {
        const QString error = storage->open(QStringLiteral("address-test"));
        // The false keeps Qt from opening the connection on its own, so the outcome is that of
        // storage->open().
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("address-test"), false);
        if (!error.isEmpty()) {
            answer = QStringLiteral("error: ") + error;
        } else {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT current_user")) && query.next())
                answer = query.value(0).toString();
        }
        db.close();
    }
    // Qt wants no connection or query object alive when the name is removed, hence the inner block
    // above. Removal also frees the name for the next call.
    QSqlDatabase::removeDatabase(QStringLiteral("address-test"));
    return answer;
}

TEST(DatabaseAddressTest, KeywordAndUriFormsBothConnectToPostgres)
{
    QString why_not;
    const QString admin = TestDatabase::postgres_admin(&why_not);
    if (admin.isEmpty())
        GTEST_SKIP() << why_not.toStdString();
    const auto pairs = simple_pairs(admin);
    if (!pairs.contains(QStringLiteral("user")))
        GTEST_SKIP() << "the PostgreSQL conninfo names no plain user";
    const QString user = pairs.value(QStringLiteral("user"));

    QString quoted;
    // user=postgres becomes user = 'postgres', with spaces and quotes that libpq has to parse. The
    // values need no escaping of quotes, because simple_pairs() refuses any that contain one.
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it)
        quoted += it.key() + QStringLiteral(" = '") + it.value() + QStringLiteral("' ");
    quoted += QStringLiteral("application_name='zelmora address test'");
    EXPECT_EQ(open_and_ask(quoted).toStdString(), user.toStdString());

    // The host part stays empty and the host travels as a parameter, since it may be a socket
    // folder: /tmp/x is sent as %2Ftmp%2Fx. The database name goes into the path and is therefore
    // left out of the parameters.
    QString uri = QStringLiteral("postgresql:///") + pairs.value(QStringLiteral("dbname"), QStringLiteral("postgres"));
    QStringList query;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        if (it.key() != QLatin1String("dbname"))
            query.append(it.key() + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(it.value())));
    }
    uri += QLatin1Char('?') + query.join(QLatin1Char('&'));
    EXPECT_EQ(open_and_ask(uri).toStdString(), user.toStdString());

    EXPECT_TRUE(open_and_ask(QStringLiteral("host='unterminated")).startsWith(QStringLiteral("error: ")));
    // The same server settings connected above, so the added value with its semicolon is what must
    // be refused.
    EXPECT_TRUE(open_and_ask(admin + QStringLiteral(" application_name=a;b")).startsWith(QStringLiteral("error: ")));
}

} // namespace
} // namespace service_test

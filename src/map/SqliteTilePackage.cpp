// MBTiles packages through Qt's SQLite driver (in the network module).
#include "map/TilePackage.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace lumora {

namespace {

// Levels above this are ignored, which also keeps 1 << z in tile() within an int.
constexpr int kMaxTileLevel = 22;

class SqliteTilePackage : public TilePackage {
public:
    explicit SqliteTilePackage(QString connection) : connection_(std::move(connection)) {}
    // The inner scope destroys the QSqlDatabase handle before removeDatabase, which Qt expects to
    // find no live handle to the connection.
    ~SqliteTilePackage() override
    {
        {
            QSqlDatabase db = QSqlDatabase::database(connection_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection_);
    }

    // A failed query, or a value that is not a number in 0..22, is simply left out, so an
    // unreadable table yields no levels.
    std::vector<int> levels() override
    {
        std::vector<int> found;
        QSqlQuery q(QSqlDatabase::database(connection_, false));
        if (q.exec(QStringLiteral("SELECT DISTINCT zoom_level FROM tiles"))) {
            while (q.next()) {
                bool ok = false;
                const int z = q.value(0).toInt(&ok);
                if (ok && z >= 0 && z <= kMaxTileLevel)
                    found.push_back(z);
            }
        }
        return found;
    }

    // Example: at z = 2 the folder's row 0 is MBTiles row 3. A failed query or a missing row gives
    // an empty array.
    QByteArray tile(int z, int x, int y) override
    {
        if (z < 0 || z > kMaxTileLevel)
            return {};
        QSqlQuery q(QSqlDatabase::database(connection_, false));
        q.prepare(QStringLiteral("SELECT tile_data FROM tiles WHERE zoom_level=? AND tile_column=? AND tile_row=?"));
        q.addBindValue(z);
        q.addBindValue(x);
        q.addBindValue((1 << z) - 1 - y); // MBTiles count rows from the south
        if (!q.exec() || !q.next())
            return {};
        return q.value(0).toByteArray();
    }

private:
    QString connection_;
};

} // namespace

} // namespace lumora

// Only a missing driver fills why. A file that will not open returns null and leaves why
// untouched.
extern "C" lumora::TilePackage* lumora_open_tile_package(const QString& path, QString* why)
{
    using namespace lumora;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        if (why)
            *why = QStringLiteral("Qt's SQLite driver is not installed");
        return nullptr;
    }
    // Qt connection names are shared across the whole process, so each package gets its own
    // numbered name, starting from lumora-tiles-1.
    static QAtomicInt opened;
    const QString name = QStringLiteral("lumora-tiles-%1").arg(opened.fetchAndAddRelaxed(1) + 1);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            // The handle is dropped before removeDatabase for the same reason as in the
            // destructor.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            return nullptr;
        }
    }
    return new SqliteTilePackage(name);
}

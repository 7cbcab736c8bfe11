// The configuration store on a SQLite file, beside plain QtSql statements that read or write the
// same rows: 100,000 reads of cached key paths, 10,000 reads of properties that no cache holds,
// and the import of a package of 10,000 nodes. Each printed ratio is store time / plain time.
#include "BenchTiming.h"

#include "platform/db/Database.h"
#include "services/zqConfigManager.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <iostream>

using namespace zq;
using namespace zq::rtl;

namespace {

constexpr int kCachedReads = 100000;
// Fewer paths than the cache has slots (1000), with room for their parents and the class nodes.
constexpr int kPaths = 500;
constexpr int kProperties = 10000;
constexpr int kPackageNodes = 10000;

struct Fixture
{
    QTemporaryDir dir;
    QString cs;
    std::unique_ptr<TzqConfigManager> store;
    QSqlDatabase plain;
    QStringList paths;
    QString propertyNode;

    Fixture()
    {
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(dir.filePath(QStringLiteral("hives"))));
        cs = QStringLiteral("Data Source=") + dir.filePath(QStringLiteral("cfg.db"));
        {
            db::Connection c(cs);
            c.Open();
            TzqConfigManager::CreateTables(c);
        }
        store = std::make_unique<TzqConfigManager>(false, cs, QStringLiteral("zq_configuration"));
        store->BackupChanges = false;
        for (int i = 0; i < kPaths; ++i) {
            paths << QStringLiteral("/bench/Paths/Node%1").arg(i);
            store->GetParentTreeId(paths.last(), true, false);
        }
        store->SetConfigValue(QStringLiteral("/bench/Props"), QString(), Variant());
        propertyNode = store->GetParentTreeId(QStringLiteral("/bench/Props"), false, false).toString();
        db::Connection c(cs);
        c.Open();
        c.BeginTrans();
        for (int i = 0; i < kProperties; ++i)
            c.Execute(
                QStringLiteral("INSERT INTO zq_configuration (ID,PARENTID,KEYNAME,DATATYPE,KEYVALUE) VALUES "
                               "(?,?,?,'INT',?)"),
                {Variant(QStringLiteral("P%1").arg(i)), Variant(propertyNode),
                 Variant(QStringLiteral("Prop%1").arg(i)), Variant(QString::number(i))});
        c.CommitTrans();
        plain = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-plain"));
        plain.setDatabaseName(dir.filePath(QStringLiteral("cfg.db")));
        plain.open();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void cachedKeys()
{
    Fixture &f = fixture();
    for (int i = 0; i < kCachedReads; ++i)
        benchmark::DoNotOptimize(f.store->GetParentTreeId(f.paths[i % kPaths], false, false));
}

// The same node rows through QtSql: one prepared SELECT per read.
void plainKeys()
{
    Fixture &f = fixture();
    const QString parent = f.store->GetParentTreeId(QStringLiteral("/bench/Paths"), false, false).toString();
    QSqlQuery q(f.plain);
    q.prepare(QStringLiteral(
        "SELECT ID FROM zq_configuration WHERE KEYNAME = ? AND PARENTID = ? AND DATATYPE = 'TREE'"));
    for (int i = 0; i < kCachedReads; ++i) {
        q.bindValue(0, QStringLiteral("Node%1").arg(i % kPaths));
        q.bindValue(1, parent);
        q.exec();
        q.next();
        benchmark::DoNotOptimize(q.value(0));
    }
}

void uncachedProperties()
{
    Fixture &f = fixture();
    for (int i = 0; i < kProperties; ++i)
        benchmark::DoNotOptimize(
            f.store->GetConfigValue(f.propertyNode, QStringLiteral("Prop%1").arg(i), Variant(), false));
}

void plainProperties()
{
    Fixture &f = fixture();
    QSqlQuery q(f.plain);
    q.prepare(
        QStringLiteral("SELECT KEYVALUE,DATATYPE FROM zq_configuration WHERE KEYNAME = ? AND PARENTID = ?"));
    for (int i = 0; i < kProperties; ++i) {
        q.bindValue(0, QStringLiteral("Prop%1").arg(i));
        q.bindValue(1, f.propertyNode);
        q.exec();
        q.next();
        benchmark::DoNotOptimize(q.value(0));
    }
}

// A package file of 10,000 nodes with one property each, made once.
QString packageFile()
{
    static QString file;
    if (!file.isEmpty())
        return file;
    Fixture &f = fixture();
    const QString root = f.store->GetParentTreeId(QStringLiteral("/bench/Package"), true, false).toString();
    db::Connection c(f.cs);
    c.Open();
    c.BeginTrans();
    for (int i = 0; i < kPackageNodes; ++i) {
        c.Execute(
            QStringLiteral("INSERT INTO zq_configuration (ID,PARENTID,KEYNAME,DATATYPE,KEYVALUE) VALUES "
                           "(?,?,?,'TREE','')"),
            {Variant(QStringLiteral("N%1").arg(i)), Variant(root), Variant(QStringLiteral("Node%1").arg(i))});
        c.Execute(
            QStringLiteral("INSERT INTO zq_configuration (ID,PARENTID,KEYNAME,DATATYPE,KEYVALUE) VALUES "
                           "(?,?,'Value','UCS4STR',?)"),
            {Variant(QStringLiteral("V%1").arg(i)), Variant(QStringLiteral("N%1").arg(i)),
             Variant(QStringLiteral("text %1").arg(i))});
    }
    c.CommitTrans();
    file = f.dir.filePath(QStringLiteral("package.xml"));
    f.store->Export(QStringLiteral("/bench/Package"), file, true, true, QStringLiteral("Bench"),
                    QStringLiteral("1.0"), {}, true, zqCE_UTF8, {}, nullptr, zqPDT_PlainText, false, {},
                    zqEFV_V1_5);
    return file;
}

int g_round = 0;

void importPackage()
{
    Fixture &f = fixture();
    QString info;
    const QString file = packageFile();
    // Into a fresh root each time, so every node is written.
    f.store->Import(QStringLiteral("/bench/Import%1").arg(++g_round), file, info, {}, true, false, false,
                    false, true);
}

// The same 20,000 rows through QtSql: prepared INSERTs in one transaction.
void plainImport()
{
    Fixture &f = fixture();
    const int round = ++g_round;
    f.plain.transaction();
    QSqlQuery q(f.plain);
    q.prepare(QStringLiteral(
        "INSERT INTO zq_configuration (ID,PARENTID,KEYNAME,DATATYPE,KEYVALUE) VALUES (?,?,?,?,?)"));
    for (int i = 0; i < kPackageNodes; ++i) {
        const QString node = QStringLiteral("R%1N%2").arg(round).arg(i);
        q.addBindValue(node);
        q.addBindValue(QStringLiteral("ROOT%1").arg(round));
        q.addBindValue(QStringLiteral("Node%1").arg(i));
        q.addBindValue(QStringLiteral("TREE"));
        q.addBindValue(QString());
        q.exec();
        q.addBindValue(QStringLiteral("R%1V%2").arg(round).arg(i));
        q.addBindValue(node);
        q.addBindValue(QStringLiteral("Value"));
        q.addBindValue(QStringLiteral("UCS4STR"));
        q.addBindValue(QStringLiteral("text %1").arg(i));
        q.exec();
    }
    f.plain.commit();
}

void BM_CachedKeys(benchmark::State &state)
{
    for (auto _ : state)
        cachedKeys();
}
BENCHMARK(BM_CachedKeys)->Unit(benchmark::kMillisecond);

void BM_PlainKeys(benchmark::State &state)
{
    for (auto _ : state)
        plainKeys();
}
BENCHMARK(BM_PlainKeys)->Unit(benchmark::kMillisecond);

void BM_UncachedProperties(benchmark::State &state)
{
    for (auto _ : state)
        uncachedProperties();
}
BENCHMARK(BM_UncachedProperties)->Unit(benchmark::kMillisecond);

void BM_PlainProperties(benchmark::State &state)
{
    for (auto _ : state)
        plainProperties();
}
BENCHMARK(BM_PlainProperties)->Unit(benchmark::kMillisecond);

void BM_ImportPackage(benchmark::State &state)
{
    packageFile();
    for (auto _ : state)
        importPackage();
}
BENCHMARK(BM_ImportPackage)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainImport(benchmark::State &state)
{
    for (auto _ : state)
        plainImport();
}
BENCHMARK(BM_PlainImport)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (!zq::bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    std::cout << "ratio 100000 cached keys/plain SELECT: " << zq::bench::bestRatio(cachedKeys, plainKeys, 3)
              << "\n";
    std::cout << "ratio 10000 uncached properties/plain SELECT: "
              << zq::bench::bestRatio(uncachedProperties, plainProperties, 3) << "\n";
    packageFile();
    std::cout << "ratio import of 10000 nodes/plain INSERT: "
              << zq::bench::bestRatio(importPackage, plainImport, 1) << "\n";
    fixture().plain = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-plain"));
    return 0;
}

// The configuration store on a SQLite file, beside plain QtSql statements that read or write the
// same rows: 100,000 reads of cached key paths, 10,000 reads of properties that no cache holds,
// and the import of a package of 10,000 nodes, into an empty root and again over the nodes it
// made. Each printed ratio is store time / plain time.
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

// A package file of 10,000 nodes with one property each, made once. A named package imports into
// the root it was exported from, so that root is emptied again once the file is written.
const QString kPackageRoot = QStringLiteral("/bench/Package");

QString packageFile()
{
    static QString file;
    if (!file.isEmpty())
        return file;
    Fixture &f = fixture();
    const QString root = f.store->GetParentTreeId(kPackageRoot, true, false).toString();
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
    f.store->Export(kPackageRoot, file, true, true, QStringLiteral("Bench"), QStringLiteral("1.0"), {}, true,
                    zqCE_UTF8, {}, nullptr, zqPDT_PlainText, false, {}, zqEFV_V1_5);
    f.store->DeleteConfigTree(kPackageRoot);
    return file;
}

void importPackage()
{
    Fixture &f = fixture();
    QString info;
    f.store->Import(QString(), packageFile(), info, {}, true, false, false, false, true);
}

// The package's rows gone, so that the next import writes every node.
void emptyPackageRoot()
{
    fixture().store->DeleteConfigTree(kPackageRoot);
}

// The plain side's rows: ids of the store's length and spread, one parent, as the package has.
const QString kPlainRoot = QStringLiteral("PLAINROOT");

QString plainId(zq::bench::XorShift &random)
{
    QString id;
    for (int i = 0; i < 4; ++i)
        id += QStringLiteral("%1").arg(random(), 8, 16, QLatin1Char('0'));
    return id.toUpper();
}

void emptyPlainRoot()
{
    Fixture &f = fixture();
    QSqlQuery q(f.plain);
    q.prepare(QStringLiteral("DELETE FROM zq_configuration WHERE PARENTID = ? OR PARENTID IN "
                             "(SELECT ID FROM zq_configuration WHERE PARENTID = ?)"));
    q.addBindValue(kPlainRoot);
    q.addBindValue(kPlainRoot);
    q.exec();
}

// The same 20,000 rows through QtSql: prepared INSERTs in one transaction.
void plainImport()
{
    Fixture &f = fixture();
    zq::bench::XorShift random(42);
    f.plain.transaction();
    QSqlQuery q(f.plain);
    q.prepare(QStringLiteral(
        "INSERT INTO zq_configuration (ID,PARENTID,KEYNAME,DATATYPE,KEYVALUE) VALUES (?,?,?,?,?)"));
    for (int i = 0; i < kPackageNodes; ++i) {
        const QString node = plainId(random);
        q.addBindValue(node);
        q.addBindValue(kPlainRoot);
        q.addBindValue(QStringLiteral("Node%1").arg(i));
        q.addBindValue(QStringLiteral("TREE"));
        q.addBindValue(QString());
        q.exec();
        q.addBindValue(plainId(random));
        q.addBindValue(node);
        q.addBindValue(QStringLiteral("Value"));
        q.addBindValue(QStringLiteral("UCS4STR"));
        q.addBindValue(QStringLiteral("text %1").arg(i));
        q.exec();
    }
    f.plain.commit();
}

// What an import over the rows plainImport wrote must do through QtSql: per node a prepared SELECT
// of the node and one of its value, an UPDATE where the value differs (none does, as in the store's
// import of the same package again), in one transaction.
void plainReimport()
{
    Fixture &f = fixture();
    f.plain.transaction();
    QSqlQuery node(f.plain), value(f.plain), update(f.plain);
    node.prepare(QStringLiteral(
        "SELECT ID FROM zq_configuration WHERE KEYNAME = ? AND PARENTID = ? AND DATATYPE = 'TREE'"));
    value.prepare(QStringLiteral("SELECT ID,DATATYPE,KEYVALUE FROM zq_configuration WHERE KEYNAME = ? AND "
                                 "PARENTID = ? AND NOT DATATYPE = 'TREE'"));
    update.prepare(QStringLiteral("UPDATE zq_configuration SET DATATYPE = ?, KEYVALUE = ? WHERE ID = ?"));
    for (int i = 0; i < kPackageNodes; ++i) {
        node.addBindValue(QStringLiteral("Node%1").arg(i));
        node.addBindValue(kPlainRoot);
        node.exec();
        node.next();
        const QString id = node.value(0).toString();
        const QString text = QStringLiteral("text %1").arg(i);
        value.addBindValue(QStringLiteral("Value"));
        value.addBindValue(id);
        value.exec();
        if (value.next() &&
            (value.value(1).toString() != QLatin1String("UCS4STR") || value.value(2).toString() != text)) {
            update.addBindValue(QStringLiteral("UCS4STR"));
            update.addBindValue(text);
            update.addBindValue(value.value(0));
            update.exec();
        }
    }
    f.plain.commit();
}

// Best time of each side over rounds; each side's rows are prepared untimed before its run.
template <typename PrepareA, typename A, typename PrepareB, typename B>
double bestPreparedRatio(PrepareA &&prepareA, A &&a, PrepareB &&prepareB, B &&b, int rounds)
{
    double bestA = 1e300, bestB = 1e300;
    for (int round = 0; round < rounds; ++round) {
        prepareA();
        bestA = std::min(bestA, zq::bench::bestNs(a, 1));
        prepareB();
        bestB = std::min(bestB, zq::bench::bestNs(b, 1));
    }
    return bestA / bestB;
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

// Into an empty root: every node and value is inserted.
void BM_ImportPackage(benchmark::State &state)
{
    packageFile();
    for (auto _ : state) {
        state.PauseTiming();
        emptyPackageRoot();
        state.ResumeTiming();
        importPackage();
    }
}
BENCHMARK(BM_ImportPackage)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainImport(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        emptyPlainRoot();
        state.ResumeTiming();
        plainImport();
    }
}
BENCHMARK(BM_PlainImport)->Unit(benchmark::kMillisecond)->Iterations(1);

// Over the nodes the previous import wrote: every node and value is found, none changes.
void BM_ReimportPackage(benchmark::State &state)
{
    for (auto _ : state)
        importPackage();
}
BENCHMARK(BM_ReimportPackage)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainReimport(benchmark::State &state)
{
    for (auto _ : state)
        plainReimport();
}
BENCHMARK(BM_PlainReimport)->Unit(benchmark::kMillisecond)->Iterations(1);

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
    // An import takes a few tenths of a second: a slow spell of the machine can cover all of one
    // side's runs when there are only a few, so these take five rounds.
    constexpr int kImportRounds = 5;
    std::cout << "ratio import of 10000 nodes into an empty root/plain INSERT: "
              << bestPreparedRatio(emptyPackageRoot, importPackage, emptyPlainRoot, plainImport,
                                   kImportRounds)
              << "\n";
    const auto nothing = [] {};
    std::cout << "ratio import of 10000 nodes over the same nodes/plain SELECT: "
              << bestPreparedRatio(nothing, importPackage, nothing, plainReimport, kImportRounds) << "\n";
    fixture().plain = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-plain"));
    return 0;
}

// Training samples, the hand-over to the external training program, hot folders and the
// extraction cache path of the queue-server store.
#include "YonxStoreFixture.h"

#include "platform/rtl/Exceptions.h"
#include "queue/zqQueueManager.h"
#include "support/StandIn.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// Stored as the project node's Id and expected back in PROJECTID, which shows that a save finds
// its project through the queue.
const QString kProjectId = QStringLiteral("ABCDEF0123456789ABCDEF0123456789");

class YonxTraining : public YonxStoreTest
{
protected:
    void SetUp() override
    {
        YonxStoreTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function. Without
        // this check the code below would go on using a configuration and a folder that may not
        // exist.
        if (HasFatalFailure() || IsSkipped())
            return;
        m_log = m_dir.file(QStringLiteral("calls.log"));
        qputenv("ZQ_STANDIN_LOG", QFile::encodeName(m_log));
        m_trainer = installStandIn(m_dir.path(), QStringLiteral("zqtrainer"));
        ASSERT_FALSE(m_trainer.isEmpty());
        set(kBasicsNode, QStringLiteral("TrainingPath"), Variant(trainingPath()));
        const QString project = QStringLiteral("/talvo/Software/talvo Felgar/Projects/Invoices");
        set(project, QStringLiteral("Id"), Variant(kProjectId));
        set(project, QStringLiteral("ExternalProcessor"), Variant(m_trainer));
        set(project, QStringLiteral("ExternalProjectId"), Variant(QStringLiteral("EXT-7")));
        set(project, QStringLiteral("ExternalFieldMappingScheme"), Variant(QStringLiteral("/Training")));
        set(QStringLiteral("/talvo/Schemes/Mappings/Training/M1"), QStringLiteral("Source"),
            Variant(QStringLiteral("TOTAL")));
        set(QStringLiteral("/talvo/Schemes/Mappings/Training/M1"), QStringLiteral("Target"),
            Variant(QStringLiteral("Amount")));
        // TrainingInternal must be false explicitly for the external path. The Inside queue below
        // omits it, and the first test expects no program to start there.
        addQueue(QStringLiteral("DOVRA/Train"), QStringLiteral("55555555555555555555555555555555"),
                 {{QStringLiteral("TrainingAvailable"), Variant(true)},
                  {QStringLiteral("TrainingFelgarProject"), Variant(QStringLiteral("/Invoices"))},
                  {QStringLiteral("TrainingInternal"), Variant(false)}});
        addQueue(QStringLiteral("DOVRA/Inside"), QStringLiteral("66666666666666666666666666666666"),
                 {{QStringLiteral("TrainingAvailable"), Variant(true)},
                  {QStringLiteral("TrainingFelgarProject"), Variant(QStringLiteral("/Invoices"))}});
    }
    void TearDown() override
    {
        // The variable belongs to the whole process and would otherwise still point into this
        // test's folder when later tests run.
        qunsetenv("ZQ_STANDIN_LOG");
        YonxStoreTest::TearDown();
    }
    // An ASSERT needs a function returning void and leaves only this helper. The caller runs on
    // after a failed write, though the test is already marked as failed.
    void set(const QString &key, const QString &name, const Variant &value)
    {
        ASSERT_TRUE(m_cfg->SetConfigValue(key, name, value));
    }
    // The returned store holds a callback that captures this fixture, so it must not outlive the
    // test body.
    std::unique_ptr<TzqYonxManager> trainingStore()
    {
        auto s = store();
        // Page files are merged by concatenation here: the test looks at what is handed over.
        s->TIFFCreator = [this](const QStringList &files, const QString &target) {
            // Each merge overwrites the list, so it shows the pages of the latest hand-over only.
            m_merged = files;
            QByteArray all;
            for (const QString &f : files) {
                QByteArray part;
                TzqFiles::LoadFileToString(f, part);
                all += part;
            }
            return TzqFiles::SaveStringToFile(target, all, false, false, {});
        };
        return s;
    }
    // Each row is name, value, zone and page. A null zone or page leaves that attribute out
    // altogether instead of writing it empty. The value is read as UTF-8 because one sample
    // contains a euro sign; the other columns are plain Latin-1.
    static QByteArray samples(const QList<std::array<const char *, 4>> &fields)
    {
        TzqConfigTools c;
        for (const auto &f : fields) {
            // The returned slot ties the attributes below to this very field.
            const qint32 slot = TzqConfigTools::AddConfigParam(c.ConfigList, QString::fromLatin1(f[0]),
                                                               Variant(QString::fromUtf8(f[1])), false);
            // Clients send the zone as TwipsZone, but GetTrainingXML returns it under the name
            // Zone.
            if (f[2])
                c.AddAttribute(slot, QStringLiteral("TwipsZone"), Variant(QString::fromLatin1(f[2])));
            if (f[3])
                c.AddAttribute(slot, QStringLiteral("Page"), Variant(QString::fromLatin1(f[3])));
        }
        return c.BuiltConfigString(QStringLiteral("zqTrainingData"), false, false, true);
    }
    // Ends in a slash, so file names can be appended directly.
    QString trainingPath() const { return m_dir.file(QStringLiteral("training")) + u'/'; }

    QString m_log;
    QString m_trainer;
    QStringList m_merged;
};

// The keys "0042 ", "42" and "00042" must all mean 42: blanks and leading zeros do not count. The
// two saves therefore hit the same key, and the later one wins.
TEST_P(YonxTraining, SamplesAreReplacedPerKeyAndReadBack)
{
    auto s = trainingStore();
    EXPECT_TRUE(s->SaveTraining(
        QStringLiteral("/DOVRA/Inside"), QStringLiteral("anna"), TIdType(), QStringLiteral("0042 "),
        samples({{"TOTAL", "1.00", "1,2,3,4", "1"}, {"DATE", "x", nullptr, nullptr}}), {}));
    EXPECT_TRUE(s->SaveTraining(QStringLiteral("/DOVRA/Inside"), QStringLiteral("ben"), TIdType(),
                                QStringLiteral("42"), samples({{"TOTAL", "99,50 €", "10,20,30,40", "2"}}),
                                {}));
    // The first save brought TOTAL and DATE, the second only TOTAL. One remaining row proves that
    // a save replaces the whole set of a key; merging field by field would have left DATE behind
    // and given 2.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_training")), QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT KEYVALUE FROM zq_training")), QStringLiteral("42"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT PROJECTID FROM zq_training")), kProjectId);

    TzqConfigTools answer;
    QString root;
    ASSERT_TRUE(answer.ParseConfigString(
        s->GetTrainingXML(QStringLiteral("/DOVRA/Inside"), QStringLiteral("00042")), root, false));
    EXPECT_EQ(root, QStringLiteral("zqTrainingData"));
    // The attribute checks below address slot 0 directly, so the test stops here if TOTAL is
    // elsewhere.
    ASSERT_EQ(answer.GetConfigParamListId(QStringLiteral("TOTAL")), 0);
    EXPECT_EQ(answer.GetConfigParam(QStringLiteral("TOTAL")).toString(), QStringLiteral("99,50 €"));
    EXPECT_EQ(answer.GetAttribute(0, QStringLiteral("Zone"), Variant(), true).toString(),
              QStringLiteral("10,20,30,40"));
    EXPECT_EQ(answer.GetAttribute(0, QStringLiteral("User"), Variant(), true).toString(),
              QStringLiteral("ben"));
    EXPECT_EQ(answer.GetAttribute(0, QStringLiteral("Page"), Variant(), true).toString(),
              QStringLiteral("2"));
    // Nothing is started for internal training.
    EXPECT_TRUE(readStandInLog(m_log).isEmpty());

    // A key without samples still yields XML that parses, just without a TOTAL field. An unknown
    // queue or a blank key yields an empty answer, where SaveTraining throws for the same input.
    ASSERT_TRUE(answer.ParseConfigString(
        s->GetTrainingXML(QStringLiteral("/DOVRA/Inside"), QStringLiteral("7")), root, false));
    EXPECT_EQ(answer.GetListSize() == 0 || answer.GetConfigParamListId(QStringLiteral("TOTAL")) < 0, true);
    EXPECT_TRUE(s->GetTrainingXML(QStringLiteral("/DOVRA/Nope"), QStringLiteral("42")).isEmpty());
    EXPECT_TRUE(s->GetTrainingXML(QStringLiteral("/DOVRA/Inside"), QStringLiteral(" ")).isEmpty());
}

TEST_P(YonxTraining, RefusedRequestsStoreNothing)
{
    auto s = trainingStore();
    const QByteArray good = samples({{"TOTAL", "1", nullptr, nullptr}});
    // A null message marks the case where only the start of the text is compared, because the rest
    // depends on the parser. A blank key is reported with the same wording as an unknown queue.
    const struct
    {
        const char *queue;
        const char *key;
        QByteArray xml;
        QByteArray project;
        const char *message;
    } cases[] = {
        {"/DOVRA/Inside", "  ", good, {}, "queue /DOVRA/Inside not found"},
        {"/DOVRA/Nope", "42", good, {}, "queue /DOVRA/Nope not found"},
        {"/DOVRA/Invoices", "42", good, {}, "training is not available for queue /DOVRA/Invoices"},
        {"/DOVRA/Inside", "42", "<broken", {}, nullptr},
    };
    for (const auto &c : cases) {
        try {
            s->SaveTraining(QString::fromLatin1(c.queue), QStringLiteral("anna"), TIdType(),
                            QString::fromLatin1(c.key), c.xml, c.project);
            // Reached only if nothing was thrown. It does not end the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "accepted " << c.queue << " " << c.key;
        } catch (const Exception &e) {
            if (c.message)
                EXPECT_EQ(e.Message, QString::fromLatin1(c.message));
            else
                EXPECT_TRUE(e.Message.startsWith(QStringLiteral("invalid training xml (")))
                    << e.Message.toStdString();
        }
    }
    // Checked once after all four refusals, so a row left behind by any of them would show.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_training")), QStringLiteral("0"));
    // A project id given by the caller needs no known queue (and starts no external training).
    EXPECT_TRUE(s->SaveTraining(QStringLiteral("/DOVRA/Nope"), QStringLiteral("anna"), TIdType(),
                                QStringLiteral("1"), good,
                                QByteArrayLiteral("FEDCBA9876543210FEDCBA9876543210")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT PROJECTID FROM zq_training")),
              QStringLiteral("FEDCBA9876543210FEDCBA9876543210"));
}

TEST_P(YonxTraining, ExternalTrainingGetsItsFilesAndAnArgumentList)
{
    auto s = trainingStore();
    // The trainer gets the pages of a stored document, so a real tack must exist first. Its id
    // also becomes part of the file names and the job id.
    const TDocumentQueueRecord tack = makeTack(*s, QStringLiteral("/DOVRA/Train"), QStringLiteral("anna"));
    // A key that would split a command line or start a second command stays one argument.
    const QString key = QStringLiteral("7 \"; touch /tmp/x; \"");
    ASSERT_TRUE(s->SaveTraining(QStringLiteral("/DOVRA/Train"), QStringLiteral("anna"), tack.Id, key,
                                samples({{"TOTAL", "12", "1,2,3,4", "1"}, {"Amount", "3", nullptr, nullptr}}),
                                {}));
    // The trainer is a separate process and writes its log in its own time, so the test waits for
    // the entry instead of reading at once.
    const QList<StandInCall> calls = waitForStandInCalls(m_log, 1);
    ASSERT_EQ(calls.size(), 1);
    const QString stem = trainingPath() + QStringLiteral("zqFelgarTraining-") + tack.Id.toString();
    // Compared element by element: a key split at its blanks or quotes would give more than seven
    // entries.
    EXPECT_EQ(calls[0].arguments,
              (QStringList{QStringLiteral("--task=TRAINING"), QStringLiteral("--projectid=EXT-7"),
                           QStringLiteral("--jobid=") + tack.Id.toString(), QStringLiteral("--instanceid=0"),
                           QStringLiteral("--keyvalue=") + key,
                           QStringLiteral("--trainingxml=") + stem + QStringLiteral("~~~.xml"),
                           QStringLiteral("--sourcefile=") + stem + QStringLiteral("~~~.tif")}));
    EXPECT_EQ(m_merged.size(), 2) << "every page of the tack";
    QByteArray tiff;
    ASSERT_TRUE(TzqFiles::LoadFileToString(stem + QStringLiteral("~~~.tif"), tiff));
    // The replaced TIFFCreator just joins the files, so this text also proves the page order, page
    // 0 before page 1.
    EXPECT_EQ(tiff, QByteArrayLiteral("%PDF-page-0%PDF-page-1"));
    // The hand-over XML carries the mapped names; the table keeps the client's.
    QByteArray handOver;
    ASSERT_TRUE(TzqFiles::LoadFileToString(stem + QStringLiteral("~~~.xml"), handOver));
    TzqConfigTools mapped;
    QString root;
    ASSERT_TRUE(mapped.ParseConfigString(handOver, root, false));
    // The only mapping is TOTAL to Amount, yet the client also sent a field named Amount. The two
    // names change places: TOTAL=12 arrives as Amount=12 and Amount=3 as TOTAL=3, so neither value
    // overwrites the other.
    EXPECT_EQ(mapped.GetConfigParam(QStringLiteral("Amount")).toString(), QStringLiteral("12"));
    EXPECT_EQ(mapped.GetConfigParam(QStringLiteral("TOTAL")).toString(), QStringLiteral("3"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT TRAININGEXAMPLE FROM zq_training WHERE TRAININGFIELD = 'TOTAL'")),
              QStringLiteral("12"));
    // A successful start leaves instant training on; the next test covers the opposite.
    EXPECT_TRUE(s->InstantTraining());
}

TEST_P(YonxTraining, AMissingProcessorTurnsInstantTrainingOffAndWritesTheJobAsData)
{
    set(QStringLiteral("/talvo/Software/talvo Felgar/Projects/Invoices"), QStringLiteral("ExternalProcessor"),
        Variant(m_dir.file(QStringLiteral("no-such-trainer"))));
    auto s = trainingStore();
    const TDocumentQueueRecord tack = makeTack(*s, QStringLiteral("/DOVRA/Train"), QStringLiteral("anna"));
    // The first round meets the missing program and switches instant training off. The second
    // starts with it already off and must still accept the samples.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(s->SaveTraining(QStringLiteral("/DOVRA/Train"), QStringLiteral("anna"), tack.Id,
                                    QStringLiteral("9"), samples({{"TOTAL", "1", nullptr, nullptr}}), {}));
        EXPECT_FALSE(s->InstantTraining());
    }
    QByteArray job;
    ASSERT_TRUE(TzqFiles::LoadFileToString(trainingPath() + QStringLiteral("zqFelgarTraining-") +
                                               tack.Id.toString() + QStringLiteral("~~~.job"),
                                           job));
    TzqConfigTools config;
    QString root;
    ASSERT_TRUE(config.ParseConfigString(job, root, false));
    EXPECT_EQ(root, QStringLiteral("zqTrainingJob"));
    EXPECT_EQ(config.GetConfigParam(QStringLiteral("Program")).toString(),
              m_dir.file(QStringLiteral("no-such-trainer")));
    QStringList arguments;
    // The parameter name Argument repeats, once per argument, so the list is walked instead of
    // asking for a single value by name. List order is argument order.
    for (const TzqConfigPart &p : std::as_const(config.ConfigList))
        if (p.Active && p.Param == u"Argument")
            arguments << p.Value.toString();
    // Both rounds use the same tack and thus the same job file name. Seven entries, not fourteen,
    // show that the second round did not append to the first. Index 4 is the key, as in the direct
    // call.
    ASSERT_EQ(arguments.size(), 7);
    EXPECT_EQ(arguments[4], QStringLiteral("--keyvalue=9"));
    EXPECT_TRUE(readStandInLog(m_log).isEmpty());
}

TEST_P(YonxTraining, HotFolderFilesBecomeTacksAndFailingOnesMoveAside)
{
    const QString hot = m_dir.file(QStringLiteral("hot")) + u'/';
    QDir().mkpath(hot);
    // The setting holds folder and file pattern together, not just a folder.
    m_cfg->SetConfigValue(kQueuesNode + QStringLiteral("/DOVRA/Orders"), QStringLiteral("HotFolderPath"),
                          Variant(hot + QStringLiteral("*.xml")));
    TzqQueueTools tools;
    for (int i = 0; i < 2; ++i) {
        TDocumentQueueRecord r;
        InitQueueRecord(r);
        TzqMetaField number;
        number.IntField = QStringLiteral("Number");
        number.ExtField = QStringLiteral("INV");
        number.Value = QString::number(i);
        r.MetaData.append(number);
        TzqBlob b;
        b.Extension = QStringLiteral(".pdf");
        b.BlobData = QByteArrayLiteral("%PDF-hot");
        b.BlobSize = b.BlobData.size();
        r.Blobs << b;
        QString file = hot + QStringLiteral("doc") + QString::number(i) + QStringLiteral(".xml");
        ASSERT_TRUE(tools.SaveDocumentXML(file, false, r, true)) << tools.Message.toStdString();
    }
    // Cut off in the middle of a tag, so it can never be parsed, but its name still matches the
    // pattern.
    ASSERT_TRUE(
        TzqFiles::SaveStringToFile(hot + QStringLiteral("broken.xml"), "<zqDocument", false, false, {}));

    auto s = store();
    // Imported files disappear at once. The broken one stays through two calls and moves to the
    // error subfolder on the third, so a passing problem gets further tries.
    s->ImportHotFolders();
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks WHERE QUEUEID = '") + kOrdersId + u'\''),
        QStringLiteral("2"));
    EXPECT_FALSE(QFile::exists(hot + QStringLiteral("doc0.xml")));
    EXPECT_FALSE(QFile::exists(hot + QStringLiteral("doc1.xml")));
    EXPECT_TRUE(QFile::exists(hot + QStringLiteral("broken.xml")));
    s->ImportHotFolders();
    EXPECT_TRUE(QFile::exists(hot + QStringLiteral("broken.xml"))) << "tried again";
    s->ImportHotFolders();
    EXPECT_FALSE(QFile::exists(hot + QStringLiteral("broken.xml")));
    EXPECT_TRUE(QFile::exists(hot + QStringLiteral("error/broken.xml")));
    // A fourth call shows that the file under error is not picked up again and that no tack is
    // added.
    s->ImportHotFolders();
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks WHERE QUEUEID = '") + kOrdersId + u'\''),
        QStringLiteral("2"));
}

// A file imported that cannot be removed (the server may read the folder but not change it) is
// not imported again at every call while it stays as it is.
TEST_P(YonxTraining, AnImportedFileThatCannotBeRemovedBecomesOneTack)
{
    const QString hot = m_dir.file(QStringLiteral("hot")) + u'/';
    QDir().mkpath(hot);
    m_cfg->SetConfigValue(kQueuesNode + QStringLiteral("/DOVRA/Orders"), QStringLiteral("HotFolderPath"),
                          Variant(hot + QStringLiteral("*.xml")));
    TDocumentQueueRecord r;
    InitQueueRecord(r);
    TzqBlob b;
    b.Extension = QStringLiteral(".pdf");
    b.BlobData = QByteArrayLiteral("%PDF-kept");
    b.BlobSize = b.BlobData.size();
    r.Blobs << b;
    QString file = hot + QStringLiteral("kept.xml");
    TzqQueueTools tools;
    ASSERT_TRUE(tools.SaveDocumentXML(file, false, r, true)) << tools.Message.toStdString();
    // Even the superuser cannot remove an immutable file.
    const auto immutable = [&](bool on) {
        return QProcess::execute(QStringLiteral("chattr"),
                                 {on ? QStringLiteral("+i") : QStringLiteral("-i"), file}) == 0;
    };
    if (!immutable(true))
        GTEST_SKIP() << "files cannot be made immutable here";
    auto s = store();
    // Three calls would give three tacks if the store did not remember the file it could not
    // remove.
    for (int call = 0; call < 3; ++call)
        s->ImportHotFolders();
    const QString tacks =
        scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks WHERE QUEUEID = '") + kOrdersId + u'\'');
    // Both results are taken before the flag is cleared, and nothing up to that point may end the
    // test early: a file left immutable could not be deleted with the test's folder.
    const bool kept = QFile::exists(file);
    EXPECT_TRUE(immutable(false));
    EXPECT_TRUE(kept);
    EXPECT_EQ(tacks, QStringLiteral("1"));
}

TEST_P(YonxTraining, ExtractionCachePathStaysInItsFolder)
{
    auto s = store();
    const QString cache = m_sys + QStringLiteral("data/felgar/cache/");
    // The first two characters of the id name the subfolder, so AB12 goes to AB/AB12.xml.
    EXPECT_EQ(s->GetFelgarXMLCachePath(QStringLiteral("AB12")), cache + QStringLiteral("AB/AB12.xml"));
    const QString evil = s->GetFelgarXMLCachePath(QStringLiteral("../../etc/passwd"));
    EXPECT_TRUE(evil.startsWith(cache)) << evil.toStdString();
    // The prefix check alone would also accept a path that climbs out again through "..". Exactly
    // one slash after the cache folder means one subfolder and one file name, as in AB/AB12.xml.
    EXPECT_EQ(evil.mid(cache.size()).count(u'/'), 1) << evil.toStdString();
}

// Runs every test above once per database backend, with the backend's name in the test name.
INSTANTIATE_TEST_SUITE_P(Backends, YonxTraining, allDbBackends(), dbBackendName);

} // namespace
} // namespace zq

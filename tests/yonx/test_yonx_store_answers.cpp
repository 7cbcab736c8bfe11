// The store's cache refresh and answers, and the worker thread that makes preview images.
#include "YonxStoreFixture.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <atomic>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// Adds two helpers to the store fixture: one writes engine packages into the configuration, the
// other waits for work done on the worker thread. What a test writes to the configuration reaches
// the store's answers through UpdateCache(true).
class YonxStoreAnswers : public YonxStoreTest
{
protected:
    // Stores one package as a pair of values whose names end in the platform word, the library
    // itself as Base64 text. Without a hash argument the MD5 of the bytes is used, so the pair
    // agrees; passing another hash makes a pair that a refresh rejects.
    void engine(const QString &key, const QString &word, const QByteArray &bytes, const QByteArray &hash = {})
    {
        m_cfg->SetConfigValue(key, QStringLiteral("LibraryHash ") + word,
                              Variant(hash.isEmpty() ? TzqMD5::GetMD5FromString(bytes) : hash));
        m_cfg->SetConfigValue(key, QStringLiteral("LibraryData ") + word,
                              Variant(TzqBase64::StrToBase64(bytes, false)));
    }
    // Waits (without a time limit of its own beyond a generous guard) until cond holds.
    template <typename F> static bool eventually(F &&cond)
    {
        QDeadlineTimer guard(60000);
        // The condition is tested before the deadline, so it is tried at least once. Running out
        // of time returns false, which lets the caller's assertion fail instead of hanging the
        // run.
        while (!cond()) {
            if (guard.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }
};

TEST_P(YonxStoreAnswers, RefreshPublishesAllCachesAndAnswersByPlatform)
{
    auto s = store();
    s->UpdateCache(false);
    EXPECT_TRUE(s->Caches()->EnginePackages.isEmpty()) << "no refresh without ForceUpdate";
    // FAIL records the failure and returns from the test, so the catch below sees just the
    // exception of the store.
    try {
        s->GetEngineConfigXML(QStringLiteral("/Recognition/OCR"), zqOSP_Linux64);
        FAIL() << "unknown engine answered";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message,
                  QStringLiteral("engine /Recognition/OCR not found - please check your configuration!"));
    }

    // Both platforms share one engine key and differ in content, so a mixed-up answer shows in the
    // hash. The key is written with the /talvo/Engines prefix, while the look-ups below name the
    // engine without it.
    engine(QStringLiteral("/talvo/Engines/Recognition/OCR"), QStringLiteral("Linux64"),
           QByteArrayLiteral("so"));
    engine(QStringLiteral("/talvo/Engines/Recognition/OCR"), QStringLiteral("Win64"),
           QByteArrayLiteral("dll"));
    m_cfg->SetConfigValue(kQueuesNode + QStringLiteral("/DOVRA/Invoices"), QStringLiteral("SCOEngine"),
                          Variant(QStringLiteral("/OCR")));
    s->UpdateCache(true);
    EXPECT_EQ(s->GetEngineHash(QStringLiteral("/Recognition/OCR"), zqOSP_Linux64),
              TzqMD5::GetMD5FromString("so"));
    EXPECT_EQ(s->GetEngineHash(QStringLiteral("/Recognition/OCR"), zqOSP_Win64),
              TzqMD5::GetMD5FromString("dll"));
    // Zip files begin with the letters PK, so the package is recognised without unpacking it.
    const QByteArray zip = s->GetEngine(QStringLiteral("/Recognition/OCR"), zqOSP_Linux64);
    EXPECT_TRUE(zip.startsWith("PK")) << "a zip package";
    TzqConfigTools config;
    QString root;
    ASSERT_TRUE(config.ParseConfigString(
        s->GetEngineConfigXML(QStringLiteral("/Recognition/OCR"), zqOSP_Linux64), root, false));
    EXPECT_EQ(root, QStringLiteral("zqEngine"));
    EXPECT_TRUE(config.GetConfigParam(QStringLiteral("Filename")).toString().endsWith(u".so"));

    // Applications of the work-queue configuration, field schemes and queue infos.
    EXPECT_GE(s->GetApplicationIntId(QStringLiteral("/DOVRA/Invoices")), 0);
    // An application can be asked for by its path or by its id, and both must lead to the same
    // number.
    EXPECT_EQ(s->GetApplicationIntId(QStringLiteral("/DOVRA/Invoices")), s->GetApplicationIntId(kInvoicesId));
    ASSERT_TRUE(config.ParseConfigString(s->GetApplicationPropertiesXML(kInvoicesId), root, false));
    // The hash is that of the Win64 library although the Linux64 one was written first, so the
    // order of writing does not decide which package counts as first.
    EXPECT_EQ(config.GetConfigParam(QStringLiteral("Engines/Recognition/OCR/Hash")).toString().toLatin1(),
              TzqMD5::GetMD5FromString("dll"))
        << "the first package of the name";
    // Each call must throw with exactly the text beside it. ADD_FAILURE is used in the loop
    // because, unlike FAIL, it does not return, so the remaining cases still run.
    const struct
    {
        std::function<void()> call;
        const char *message;
    } unknown[] = {
        {[&] { s->GetApplicationPropertiesXML(QStringLiteral("/DOVRA/Nope")); },
         "application /DOVRA/Nope not found - please check your configuration!"},
        {[&] { s->GetFieldSchemeXML(QStringLiteral("/Nope")); },
         "field scheme /Nope not found - please check your configuration!"},
        {[&] { s->GetApplicationInfoXML(QStringLiteral("Nope")); },
         "application Nope not found - please check your configuration!"},
    };
    for (const auto &u : unknown) {
        try {
            u.call();
            ADD_FAILURE() << "answered: " << u.message;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, QString::fromLatin1(u.message));
        }
    }
    // A missing resource is answered with an empty result, not with an exception as in the three
    // cases above.
    EXPECT_TRUE(s->GetResourceXML(QStringLiteral("/talvo/Scripts/Nope")).isEmpty());
    ASSERT_TRUE(config.ParseConfigString(s->GetApplicationInfoXML(kOrdersId), root, false));
    EXPECT_EQ(root, QStringLiteral("zqQueueInfo"));
    EXPECT_EQ(config.GetConfigParam(QStringLiteral("Id")).toString(), kOrdersId);
}

TEST_P(YonxStoreAnswers, AFailedRefreshKeepsThePublishedCaches)
{
    engine(QStringLiteral("/talvo/Engines/Export/Good"), QStringLiteral("Linux64"),
           QByteArrayLiteral("good"));
    auto s = store();
    s->UpdateCache(true);
    // Held across the failed refresh so that the later comparison asks for the very same set, not
    // for a new one with equal content.
    const TzqYonxCachesPtr before = s->Caches();
    ASSERT_EQ(before->EnginePackages.size(), 1);
    // A library whose data does not carry its hash stops the refresh.
    engine(QStringLiteral("/talvo/Engines/Export/Bad"), QStringLiteral("Linux64"), QByteArrayLiteral("bad"),
           TzqMD5::GetMD5FromString("something else"));
    EXPECT_THROW(s->UpdateCache(true), Exception);
    // The failure is reported twice, by the exception and in the store's Message, which names the
    // step that stopped.
    EXPECT_TRUE(s->Message.text().startsWith(QStringLiteral("streaming engine to ")));
    EXPECT_EQ(s->Caches(), before);
    EXPECT_EQ(s->GetEngineHash(QStringLiteral("/Export/Good"), zqOSP_Linux64),
              TzqMD5::GetMD5FromString("good"));
}

TEST_P(YonxStoreAnswers, ReadersKeepTheirSetWhileRefreshesReplaceIt)
{
    engine(QStringLiteral("/talvo/Engines/Export/Good"), QStringLiteral("Linux64"),
           QByteArrayLiteral("good"));
    auto s = store();
    s->UpdateCache(true);
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    // Nothing between here and the join may leave the test early: destroying a std::thread that is
    // still joinable ends the program.
    std::thread reader([&] {
        while (!stop) {
            // The set is fetched once per pass and used for both reads. Asking the store again for
            // the second read could return a newer set, in which the id need not fit.
            const TzqYonxCachesPtr set = s->Caches();
            // A set is whole: its lookups and its lists agree.
            const qint32 id = set->GetEngineIntId(QStringLiteral("/Export/Good"), zqOSP_Linux64);
            // The sign is tested first, so a failed look-up is reported and never used as an
            // index.
            if (id < 0 || set->EnginePackages.at(id).Engine != QStringLiteral("/Export/Good"))
                ADD_FAILURE() << "a reader saw a set without its engine";
            ++answers;
        }
    });
    for (int i = 0; i < 5; ++i)
        s->UpdateCache(true);
    stop = true;
    reader.join();
    EXPECT_GT(answers.load(), 0);
}

TEST_P(YonxStoreAnswers, WorkerKeepsNoWorkWhenPreviewsAreOff)
{
    auto s = store();
    std::atomic<int> made{0};
    // Should the worker call the converter after all, the counter shows it; the test leaves
    // WebImageGenerate untouched.
    s->WebImageGenerator = [&](const QString &, const QString &, QStringList &, qint32, qint32) {
        ++made;
        return true;
    };
    const quint64 start = s->WorkerThread().Rounds();
    upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), QByteArrayLiteral("page"));
    // No result is expected that could be waited for, so the worker's round counter shows that it
    // kept running.
    ASSERT_TRUE(eventually([&] { return s->WorkerThread().Rounds() >= start + 3; }));
    TzqBlobs left;
    s->GetBlobWorkList(left);
    EXPECT_TRUE(left.isEmpty());
    EXPECT_EQ(made.load(), 0);
    // The page count is still -1, the mark of a blob not yet converted; the next test sees 0 for a
    // failed one.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs WHERE PAGECOUNT = -1")),
              QStringLiteral("1"));
}

TEST_P(YonxStoreAnswers, WorkerMakesPreviewsAndSurvivesAFailingBlob)
{
    auto s = store();
    // The converter is in place before the worker may use it.
    s->WebImageGenerator = [](const QString &source, const QString &target, QStringList &files, qint32,
                              qint32) {
        // The uploaded bytes steer the converter: BAD throws, otherwise the page count is the
        // number of bars plus one. "p1|p2|p3" has two bars and gives three files, numbered 00000
        // to 00002; "one" gives a single file.
        QByteArray data;
        TzqFiles::LoadFileToString(source, data);
        if (data == "BAD")
            throw Exception(QStringLiteral("damaged page file"));
        for (int page = 0; page < data.count('|') + 1; ++page) {
            const QString file =
                target + u'_' + QString::number(page).rightJustified(5, u'0') + QStringLiteral(".jpg");
            TzqFiles::SaveStringToFile(file, "jpeg", false, false, {});
            files << file;
        }
        return true;
    };
    s->WebImageGenerate = true;
    const QByteArray bad = upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), "BAD");
    const QByteArray good = upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), "p1|p2|p3");
    // Reads the count from the database, where the worker's result for a blob becomes visible.
    const auto count = [&](const QByteArray &id) {
        return scalar(QStringLiteral("SELECT PAGECOUNT FROM zq_yonx_blobs WHERE ID = '") +
                      QString::fromLatin1(id) + u'\'');
    };
    // Both results are awaited in one condition, so it does not matter which blob the worker takes
    // first.
    ASSERT_TRUE(eventually([&] { return count(good) == u"3" && count(bad) == u"0"; }))
        << count(good).toStdString() << "/" << count(bad).toStdString();
    EXPECT_TRUE(QFile::exists(s->GetBlobAlternativeLink(TIdType(good), 2)));
    // The worker still runs after the failing blob: a later upload is handled too.
    const QByteArray later = upload(*s, QStringLiteral("/DOVRA/Orders"), QStringLiteral("anna"), "one");
    EXPECT_TRUE(eventually([&] { return count(later) == u"1"; }));
}

// Runs each test above once per database backend, with the backend's name in the test name.
INSTANTIATE_TEST_SUITE_P(Backends, YonxStoreAnswers, allDbBackends(), dbBackendName);

} // namespace
} // namespace zq

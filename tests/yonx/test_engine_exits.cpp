/*
 * Checks how the engine manager drives user exit and export libraries, and how it turns field
 * values into text. The configuration given at registration steers the sample engine: which code
 * fails, what count it reports, whether it allows deletion. A test runs one job, then compares the
 * result, the message and often the engine's own call log, which shows the codes in the order they
 * arrived. Reading that log also empties it, so where a test reads it decides which calls are
 * seen.
 */
#include "EngineFixture.h"

#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "system/zqFiles.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

using namespace zq::test;

namespace zq {
namespace {

using UserexitTest = EngineTest;

// One job is traced in both text widths: 200 clears the engine's pairs, 300 sends each field, 410
// asks for the count and 500 fetches each value by name. The engine answers in capitals, so "a"
// comes back as "A".
TEST_F(UserexitTest, SendsTheFieldsAndTakesTheNewValues)
{
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide);
        TzqClientEngineManager manager;
        const qint32 id =
            load(manager, QStringLiteral("zqtest_userexit"), zqET_UserExit, wide, QStringLiteral("x=1"));
        // Read only to empty the log; the calls made while loading would otherwise stand before
        // the job's in the comparison below.
        callLog(manager, id);
        TzqUserexitResultSet fields{{false, QStringLiteral("Name1"), QStringLiteral("a")},
                                    {false, QStringLiteral("Name2"), QString()},
                                    {false, QStringLiteral("City"), QStringLiteral("köln")}};
        EXPECT_TRUE(manager.ExecuteUserexit(id, QStringLiteral("Name1"), fields))
            << manager.Message.toStdString();
        // The engine writes its message buffer only when it has something to say, so a clean run
        // leaves the message empty.
        EXPECT_EQ(manager.Message, QString());
        ASSERT_EQ(fields.size(), 3);
        EXPECT_EQ(fields.at(0).Value, QStringLiteral("A"));
        EXPECT_EQ(fields.at(1).Value, QString());
        EXPECT_EQ(fields.at(2).Value, QStringLiteral("K?LN"));
        // The configuration is sent again for the job, and an empty value still gets its 300 line.
        // The closing 999 is the log request itself, logged before it is answered.
        EXPECT_EQ(callLog(manager, id),
                  QStringLiteral("110:x=1\n200:Name1\n300:Name1=a\n300:Name2=\n300:City=k?ln\n"
                                 "400:Name1\n410:Name1\n500:Name1\n500:Name2\n500:City\n999:\n"));
    }
}

TEST_F(UserexitTest, CountOfChangedFieldsDecidesWhetherValuesAreReadBack)
{
    // The engine returns the configured text as its answer to 410. Zero, a negative number and an
    // empty answer mean that nothing changed, but "abc", which is no number, still leads to the
    // values being read.
    const struct
    {
        const char *config;
        bool readBack;
    } cases[] = {
        {"count=0", false}, {"count=", false}, {"count=-2", false}, {"count=abc", true}, {"count=1", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        TzqClientEngineManager manager;
        const qint32 id =
            load(manager, QStringLiteral("zqtest_userexit"), zqET_UserExit, true, QLatin1String(c.config));
        TzqUserexitResultSet fields{{false, QStringLiteral("F"), QStringLiteral("v")}};
        EXPECT_TRUE(manager.ExecuteUserexit(id, QStringLiteral("F"), fields));
        if (c.readBack) {
            ASSERT_EQ(fields.size(), 1);
            EXPECT_EQ(fields.at(0).Value, QStringLiteral("V"));
        } else {
            // Success without changes empties the caller's list, so an empty list here means "keep
            // the old values", not "the fields are gone".
            EXPECT_TRUE(fields.isEmpty());
        }
    }
}

TEST_F(UserexitTest, RefusesWhatItCannotRunAndReportsTheFailedCode)
{
    TzqClientEngineManager manager;
    // Code 300 is the first to carry a field, so the job starts normally and breaks off while the
    // fields are being sent.
    const qint32 exit = load(manager, QStringLiteral("zqtest_userexit"), zqET_UserExit, true,
                             QStringLiteral("fail=300;failmsg=no such field"));
    const qint32 reco = load(manager, QStringLiteral("zqtest_reco8"), zqET_RecognitionEngine, false);
    // Registered but never initialised. ExecuteUserexit refuses such an engine, whereas
    // ExecuteExport initialises it on first use.
    const qint32 idle =
        manager.RegisterEngine(QStringLiteral("idle"), engineFile(QStringLiteral("zqtest_userexit")),
                               QString(), "", true, zqET_UserExit);
    TzqUserexitResultSet fields{{false, QStringLiteral("F"), QStringLiteral("v")}};
    // Three engines are registered, so 5 belongs to none of them. In the last row the engine's own
    // text sits inside the manager's, and both name the failing code 300.
    const struct
    {
        qint32 id;
        const char *message;
    } cases[] = {
        {5, "invalid engine id (5)"},
        {idle, "engine is not initialized (exception state: False)"},
        {reco, "wrong engine type selected"},
        {exit,
         "userexit library returned an error (300) - Exception - engine library returned an error (300 - no "
         "such field)"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(manager.ExecuteUserexit(c.id, QStringLiteral("F"), fields));
        EXPECT_EQ(manager.Message, QLatin1String(c.message));
    }
    // A failed job leaves the caller's list alone, unlike a successful one that reports no
    // changes.
    EXPECT_EQ(fields.size(), 1);
}

// Gives the tests the export's value texts under a chosen locale.
class ExportManager : public TzqClientEngineManager
{
public:
    // A given shortDate replaces the locale's pattern, so an expected date text rests on the
    // pattern passed in and not on the locale's data.
    explicit ExportManager(const QString &locale = QStringLiteral("en-US"),
                           const QString &shortDate = QString())
    {
        LocalFormatSettings = rtl::TFormatSettings::Create(locale);
        if (!shortDate.isEmpty())
            LocalFormatSettings.ShortDateFormat = shortDate;
    }
    // Returns the text that FormatExportValue hands back through a parameter. The mode is the
    // interface version: 1 writes values for the locale, 2 in a fixed form.
    QString format(qint32 mode, const rtl::Variant &value, quint16 varType) const
    {
        QString text;
        FormatExportValue(mode, value, text, varType);
        return text;
    }
};

TEST(ExportValueText, FollowsTheFieldTypeTheLocaleAndTheInterfaceVersion)
{
    const ExportManager english, german(QStringLiteral("de-DE"), QStringLiteral("dd.mm.yyyy"));
    // The fraction 0.75 stands for 18:00; the expected date texts show that the time of day is
    // dropped.
    const rtl::TDateTime day = rtl::EncodeDate(2024, 3, 1) + 0.75;
    // Version 2 ignores the locale: German settings still give a decimal point and a year-first
    // date, and a positive number keeps a blank in the sign's place. In version 1, currency has
    // two decimals with halves rounded away from zero, so -1234567.125 ends in .13.
    const struct
    {
        // A reference, so the rows share the two managers above, which have to outlive the table.
        const ExportManager &manager;
        qint32 mode;
        rtl::Variant value;
        quint16 varType;
        const char *text;
    } cases[] = {
        {english, 1, rtl::Currency(1234.5), rtl::varCurrency, "1,234.50"},
        {german, 1, rtl::Currency(1234.5), rtl::varCurrency, "1.234,50"},
        {english, 1, -1234567.125, rtl::varCurrency, "-1,234,567.13"},
        {english, 1, 0.5, rtl::varCurrency, "0.50"},
        {english, 2, rtl::Currency(1234.5), rtl::varCurrency, " 1.23450000000000E+0003"},
        {german, 2, 2.5, rtl::varDouble, " 2.50000000000000E+0000"},
        {german, 1, 2.5, rtl::varDouble, "2,5"},
        {german, 1, rtl::Variant(day), rtl::varDate, "01.03.2024"},
        {german, 2, rtl::Variant(day), rtl::varDate, "2024-03-01"},
        {english, 1, true, rtl::varBoolean, "True"},
        {english, 2, false, rtl::varBoolean, "False"},
        {english, 1, QStringLiteral("4711"), rtl::varUString, "4711"},
        // The field's type decides, not the value's own.
        {german, 1, 3, rtl::varCurrency, "3,00"},
        {german, 1, 3, rtl::varDouble, "3"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.manager.format(c.mode, c.value, c.varType), QString::fromUtf8(c.text)) << c.text;
    }
}

// Supplies a document of two files and four fields for the export tests. Only part of it is meant
// to reach the engine, so each test also shows what is left out.
class ExportTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        m_page = m_dir.write(QStringLiteral("page1.tif"), "II*");
        m_other = m_dir.write(QStringLiteral("page2.tif"), "II*");
        // The leading flag selects a blob for the export. Page 2 is not selected, so its file must
        // be neither sent nor deleted.
        m_blobs = {
            {true, QStringLiteral("Page 1"), m_page, {}, 3, TzqDataOrigin::zqDO_FileSystem, {}, {}, {}, 0},
            {false, QStringLiteral("Page 2"), m_other, {}, 3, TzqDataOrigin::zqDO_FileSystem, {}, {}, {}, 0}};
        // The second field has no name, which keeps it out of the 400 lines; the other three cover
        // text, currency and date.
        m_fields = {{QStringLiteral("Invoice no"), QStringLiteral("4711"), rtl::varUString, 0, 0, {}},
                    {QString(), QStringLiteral("never sent"), rtl::varUString, 0, 0, {}},
                    {QStringLiteral("Amount"), rtl::Currency(1234.5), rtl::varCurrency, 0, 0, {}},
                    {QStringLiteral("Invoice date"),
                     rtl::Variant(rtl::EncodeDate(2024, 3, 1)),
                     rtl::varDate,
                     0,
                     0,
                     {}}};
    }
    // Only registers the engine; the first ExecuteExport loads and initialises it. The default
    // library speaks interface version 1, zqtest_export2 version 2.
    qint32 exporter(ExportManager &manager, const QString &config,
                    const QString &library = QStringLiteral("zqtest_export1"))
    {
        return manager.RegisterEngine(QStringLiteral("SAP"), engineFile(library), config, "", true,
                                      zqET_ExportService);
    }
    // Looks at the owner's write bit instead of trying to open the file, so the answer is the same
    // when the tests run as root.
    static bool writable(const QString &path)
    {
        return QFileInfo(path).permissions() & QFileDevice::WriteOwner;
    }

    QString m_page, m_other;
    TzqDocumentBlobs m_blobs;
    TzqDocumentFields m_fields;
};

// Follows a whole export: 100, 105 and 101 belong to the initialisation, 550 asks whether files
// may be deleted, 500 and 510 carry a file's path and name, 600 runs the export and 170 exchanges
// the buffer.
TEST_F(ExportTest, InitialisesOnFirstUseAndSendsTheDocument)
{
    ExportManager manager;
    const qint32 id = exporter(manager, QStringLiteral("delete=0"));
    QString buffer = QStringLiteral("state");
    EXPECT_TRUE(manager.ExecuteExport(id, m_fields, m_blobs, QStringLiteral("dest"),
                                      QStringLiteral("Subject"), false, false, buffer))
        << manager.Message.toStdString();
    // The engine wraps the text it gets with 170, so the brackets prove that the caller's buffer
    // went in and the answer came out.
    EXPECT_EQ(buffer, QStringLiteral("B[state]"));
    // The message ends with the time taken, which varies, so just its beginning and end are
    // compared.
    EXPECT_TRUE(manager.Message.startsWith(QStringLiteral("successfully exported: B[state] (")));
    EXPECT_TRUE(manager.Message.endsWith(QStringLiteral("ms)")));
    // The configuration appears twice, once for the initialisation and once for the job. A later
    // export on the same engine should show it only once.
    EXPECT_EQ(callLog(manager, id).toStdString(),
              (QStringLiteral("100:\n105:\n101:\n110:delete=0\n110:delete=0\n550:\n130:dest\n200:\n"
                              "300:Subject\n400:Invoice no=4711\n400:Amount=1,234.50\n"
                              "400:Invoice date=3/1/24\n500:") +
               m_page + QStringLiteral("\n510:Page 1\n600:\n170:state\n999:\n"))
                  .toStdString());
    EXPECT_TRUE(QFile::exists(m_page) && QFile::exists(m_other));
    EXPECT_TRUE(writable(m_page));
}

// In version 2 a 400 line carries the field's type in brackets after the name. The blobs are
// cleared, which also shows that a document without files can be exported.
TEST_F(ExportTest, InterfaceVersionTwoGetsTypedLines)
{
    ExportManager manager;
    const qint32 id = exporter(manager, QString(), QStringLiteral("zqtest_export2"));
    QString buffer;
    m_blobs.clear();
    EXPECT_TRUE(manager.ExecuteExport(id, m_fields, m_blobs, QString(), QString(), false, false, buffer));
    const QString log = callLog(manager, id);
    EXPECT_TRUE(log.contains(QStringLiteral("400:Invoice date[DATE]=2024-03-01\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("400:Invoice no[UCS4STR]=4711\n"))) << log.toStdString();
}

TEST_F(ExportTest, DeletesOnlyTheExportedFilesWhenCallerAndEngineAgree)
{
    // Deletion needs both the caller's flag and the engine's consent. Only "0" is tried as a
    // refusal; "X", though no number, counts as consent.
    const struct
    {
        const char *config;
        bool deleteFiles;
        bool pageGone;
    } cases[] = {{"delete=1", true, true},
                 {"delete=1", false, false},
                 {"delete=0", true, false},
                 {"delete=X", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        // An earlier round may have deleted the page, and the next export would then stop at a
        // missing file.
        m_dir.write(QStringLiteral("page1.tif"), "II*");
        ExportManager manager;
        const qint32 id = exporter(manager, QLatin1String(c.config));
        QString buffer;
        EXPECT_TRUE(
            manager.ExecuteExport(id, m_fields, m_blobs, QString(), QString(), c.deleteFiles, false, buffer));
        EXPECT_EQ(QFile::exists(m_page), !c.pageGone);
        // A file that took no part in the export is not the export's to delete.
        EXPECT_TRUE(QFile::exists(m_other));
    }
}

// The engine fails at 600, when the files have already been handed over. The manager still fetches
// the buffer with 170, so the caller gets the engine's state even from a failed export.
TEST_F(ExportTest, FailedExportStillReturnsTheEngineBufferAndGivesTheFilesBack)
{
    for (bool delOnError : {false, true}) {
        SCOPED_TRACE(delOnError);
        m_dir.write(QStringLiteral("page1.tif"), "II*");
        ExportManager manager;
        // The engine consents to deletion and the caller asks for it below, so whether the page
        // survives depends on delOnError alone.
        const qint32 id = exporter(manager, QStringLiteral("delete=1;fail=600;failmsg=target down"));
        QString buffer = QStringLiteral("b");
        EXPECT_FALSE(
            manager.ExecuteExport(id, m_fields, m_blobs, QString(), QString(), true, delOnError, buffer));
        EXPECT_EQ(manager.Message,
                  QStringLiteral("library returned an error (600) - Exception - engine library "
                                 "returned an error (600 - target down)"));
        EXPECT_EQ(buffer, QStringLiteral("B[b]"));
        EXPECT_EQ(QFile::exists(m_page), !delOnError);
        // The permissions can be checked only in the round that keeps the file.
        if (!delOnError) {
            EXPECT_TRUE(writable(m_page));
        }
        EXPECT_TRUE(QFile::exists(m_other));
    }
}

TEST_F(ExportTest, StopsBeforeTheExportWhenAFileIsMissingOrCannotBeMarked)
{
    // This file exists, but the Linux proc file system refuses a change of its mode even to root,
    // so marking it fails whoever runs the tests.
    const QString unmarkable = QStringLiteral("/proc/self/status");
    const QString missing = m_dir.file(QStringLiteral("gone.tif"));
    const struct
    {
        QString file;
        QString message;
    } cases[] = {
        {missing, QStringLiteral("file ") + missing + QStringLiteral(" not found!")},
        {unmarkable, QStringLiteral("not enough rights on file ") + unmarkable +
                         QStringLiteral(" - please verify permissions!")},
    };
    for (const auto &c : cases) {
        ExportManager manager;
        const qint32 id = exporter(manager, QString());
        TzqDocumentBlobs blobs = m_blobs;
        // The bad file goes after the good page, so the export has already marked one file when it
        // has to give up.
        blobs.append(
            {true, QStringLiteral("Bad"), c.file, {}, 0, TzqDataOrigin::zqDO_FileSystem, {}, {}, {}, 0});
        QString buffer;
        EXPECT_FALSE(manager.ExecuteExport(id, m_fields, blobs, QString(), QString(), false, false, buffer));
        EXPECT_EQ(manager.Message, c.message);
        // Without 600 in the log the engine never reached the export itself. The log can still be
        // read because a file problem leaves the engine loaded.
        EXPECT_FALSE(callLog(manager, id).contains(QStringLiteral("600:")));
        // The file marked before the failure has its permissions back.
        EXPECT_TRUE(writable(m_page));
    }
}

TEST_F(ExportTest, ValueThatCannotTakeItsFieldTypeFailsTheExportWithTheReason)
{
    ExportManager manager;
    const qint32 id = exporter(manager, QString());
    // "abc" has no reading as a number, and the field's type, not the value's, decides the
    // conversion. As the last field it fails after the valid ones have been formatted.
    m_fields.append({QStringLiteral("Total"), QStringLiteral("abc"), rtl::varDouble, 0, 0, {}});
    QString buffer;
    EXPECT_FALSE(manager.ExecuteExport(id, m_fields, m_blobs, QString(), QString(), false, false, buffer));
    // The message names the type of the value that could not be converted; only this part is
    // checked, not the whole wording.
    EXPECT_TRUE(manager.Message.contains(QStringLiteral("UnicodeString"))) << manager.Message.toStdString();
    EXPECT_FALSE(callLog(manager, id).contains(QStringLiteral("600:")));
}

TEST_F(ExportTest, RefusesWrongEnginesAndDoesNotRetryAFailedInitialisation)
{
    ExportManager manager;
    // Registered without being initialised, yet the answer below is about the type: ExecuteExport
    // checks the type before it tries to load anything.
    const qint32 reco =
        manager.RegisterEngine(QStringLiteral("R"), engineFile(QStringLiteral("zqtest_reco8")), QString(), "",
                               false, zqET_RecognitionEngine);
    const QString path = m_dir.file(QStringLiteral("missing.so"));
    // Registration does not open the library, so a path to nothing still gets an id, and the
    // failure shows at the first export.
    const qint32 broken =
        manager.RegisterEngine(QStringLiteral("SAP"), path, QString(), "", true, zqET_ExportService);
    QString buffer;
    // The order of the rows matters. Both last rows use the same engine: the first attempt fails
    // to load it, the second finds it in exception state and does not try again. Ids count from
    // zero, so with two engines 2 is the first invalid one.
    const struct
    {
        qint32 id;
        QString message;
    } cases[] = {
        {-1, QStringLiteral("bad engineid selected")},
        {2, QStringLiteral("bad engineid selected")},
        {reco, QStringLiteral("wrong engine type selected")},
        {broken, QStringLiteral("engine is not initialized (engine initialization exception of SAP (") +
                     path + QStringLiteral(") - cannot load library)")},
        {broken, QStringLiteral("engine is not initialized (engine initialization exception of SAP (") +
                     path + QStringLiteral(") - engine is in exception state)")},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(
            manager.ExecuteExport(c.id, m_fields, m_blobs, QString(), QString(), false, false, buffer));
        EXPECT_EQ(manager.Message, c.message);
    }
}

} // namespace
} // namespace zq

// The SAP export of a binding through the application's export service (a sample export engine in
// the engine host), and the result file the bridge reads.
#include "EngineFixture.h"
#include "MaskFixture.h"

#include "platform/engine/EngineHost.h"
#include "queue/zqQueueManager.h"
#include "support/TempDir.h"
#include "system/zqConfigTools.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>

namespace zq::dovra::test {
namespace {

const TIdType kTack("7ac00000000000000000000000000001");
// The blob ids share their first character, so the cached pages land in the same blob folder and
// differ by file name.
const TIdType kPage1("b1000000000000000000000000000001");
const TIdType kPage2("b1000000000000000000000000000002");
const TIdType kWord("b1000000000000000000000000000003");

// What a test reads back from the result file. The code stays -1 if the file is absent or cannot
// be parsed, and also if it has no ReturnCode, so a missing result is never mistaken for code 0.
struct SapResult
{
    QString root;
    qint32 code = -1;
    QString message;
    QString docId;
};

// Sets up an application with SAP export active, one binding in slot 0 and six header fields, then
// lets the core export through a sample engine running in the engine host. A test first calls
// exporter() to register that engine, then adds pages with addPage() and runs SAPExport. The
// outcome is checked from two sides: result() parses the file the core wrote, and indexCalls()
// asks the engine which fields and files it was given.
class SapTest : public MaskTest
{
protected:
    void SetUp() override
    {
        MaskTest::SetUp();
        engine::SetHostProgram(zq::test::EngineHostProgram());
        // This setting belongs to the engine layer, not to the core of one test, so TearDown has
        // to set it again for the tests that follow.
        engine::SetCallTimeout(20000);
        TzqSchemeFields header;
        // Each position stands for one export rule: 0 a text with a value, 1 a number with a
        // value, 2 a number left empty, 3 a separator, 4 an inactive field, 5 a text left empty.
        // All six get an external name, so a field that stays out does so because of its type,
        // state or value and not for want of a name.
        header << schemeField(QStringLiteral("INVOICE_NO"))
               << schemeField(QStringLiteral("AMOUNT"), zqSFT_Editbox, zqFDT_Float)
               << schemeField(QStringLiteral("TAX"), zqSFT_Editbox, zqFDT_Currency)
               << schemeField(QStringLiteral("SEP"), zqSFT_Separator) << schemeField(QStringLiteral("OFF"))
               << schemeField(QStringLiteral("NOTE"));
        header[0].ExternalField = QStringLiteral("BELNR");
        header[1].ExternalField = QStringLiteral("WRBTR");
        header[2].ExternalField = QStringLiteral("MWSTS");
        header[3].ExternalField = QStringLiteral("SEPARATOR");
        header[4].ExternalField = QStringLiteral("INACTIVE");
        header[4].Active = false;
        header[5].ExternalField = QStringLiteral("NOTE");
        open(header);
        TzqApplication &app = m_core->ActiveApplication;
        // The id must be set before CreateApplicationPaths, because the folders are built from the
        // open application's id.
        app.YonxApplication.Id = TIdType(kAppId.toLatin1());
        app.YonxApplication.SAP.Active = true;
        // The core finds the engine by this name; exporter() registers it under the same one.
        app.YonxApplication.SAP.Exportservice.Name = QStringLiteral("SAPEXPORT");
        m_core->CreateApplicationPaths();
        m_core->InitBlobs();
        m_core->InitTacks();
        m_core->SAPOptions.ResultXML = m_out.file(QStringLiteral("result.xml"));
        m_core->SAPOptions.Repository = QStringLiteral("A1");
        // Two steps of 1 keep the wait for an uncached page short, so the test that runs into it
        // ends quickly.
        m_core->SAPCacheWaitSteps = 2;
        m_core->SAPCacheWaitMs = 1;
        addTack(0, kTack);
        // Makes the binding the shown one, so that the export takes its field values from the
        // mask. Tests that want the stored document instead clear this id or switch the work
        // stack.
        m_core->ActiveApplication.View.TackId = kTack;
        m_core->IndexMask.SetHeaderFieldValue(0, QStringLiteral("0815"));
        m_core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("12.5"));
    }
    void TearDown() override
    {
        // A test that never calls exporter() may have no engine manager. The engines are finalized
        // before the base class tears down what they were used with.
        if (m_core && m_core->ActiveApplication.EngineManager)
            (void)m_core->ActiveApplication.EngineManager->FinalizeEngines();
        engine::SetCallTimeout(600000);
        MaskTest::TearDown();
    }
    // Registers the sample export engine under a fresh manager, with Config steering its
    // behaviour, for example "fail=600;failmsg=target down" to make it refuse. It may be called
    // repeatedly in a test: the library is copied into the test's folder once, and each call
    // replaces the manager and the engine number that indexCalls() uses.
    void exporter(const QString &Config = QStringLiteral("delete=0"))
    {
        const QString copy = m_out.file(QStringLiteral("zqtest_export1.so"));
        if (!QFile::exists(copy)) {
            ASSERT_TRUE(QFile::copy(zq::test::BuiltSampleEngine(QStringLiteral("zqtest_export1")), copy));
        }
        auto manager = std::make_shared<TzqClientEngineManager>();
        m_engine = manager->RegisterEngine(QStringLiteral("SAPEXPORT"), copy, Config, QByteArray(), true,
                                           zqET_ExportService);
        m_core->ActiveApplication.EngineManager = manager;
    }
    void addTack(qint32 Slot, const TIdType &Id)
    {
        TzqTack &t = m_core->Tacks[Slot];
        t.Active = true;
        t.Id = Id;
    }
    // A cached page of the tack; Png makes it an image page.
    QString addPage(qint32 Slot, const TIdType &Id, const QString &Name, const QString &Extension,
                    bool Cached = true)
    {
        TzqBlob &b = m_core->Blobs[Slot];
        b.Active = true;
        b.Id = Id;
        b.TackId = kTack;
        b.Name = Name;
        b.Extension = Extension;
        b.MimeType =
            Extension == u".png" ? QStringLiteral("image/png") : QStringLiteral("application/msword");
        b.Cached = Cached;
        // The same place where the core looks for the blob: its cache folder, then the id and the
        // extension. The returned path is what the engine is expected to receive.
        const QString path = m_core->GetBlobCachePath(Id) + Id.toString().trimmed() + Extension;
        QDir().mkpath(QFileInfo(path).path());
        // The PDF conversion has to read image pages, so these are real PNG files; for other types
        // a few bytes will do, since they are passed on as files. The file is written even with
        // Cached false, which leaves the flag as the sole difference to a cached page.
        if (Extension == u".png") {
            QImage page(200, 280, QImage::Format_RGB32);
            page.fill(Qt::white);
            EXPECT_TRUE(page.save(path, "PNG"));
        } else {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("word file");
        }
        b.Size = qint32(QFileInfo(path).size());
        return path;
    }
    // Reads the current result file anew on each call. An unreadable file gives the defaults, so a
    // test sees code -1 rather than a failure in here.
    SapResult result() const
    {
        SapResult r;
        QFile f(m_core->SAPOptions.ResultXML);
        if (!f.open(QIODevice::ReadOnly))
            return r;
        TzqConfigTools cfg;
        if (!cfg.ParseConfigString(cfg.ConfigList, f.readAll(), r.root, false))
            return r;
        r.code = cfg.GetConfigParam(QStringLiteral("ReturnCode"), rtl::Variant(-1)).toInteger();
        r.message = cfg.GetConfigParam(QStringLiteral("Message")).toString();
        r.docId = cfg.GetConfigParam(QStringLiteral("DocId")).toString();
        return r;
    }
    // Function 999 of the sample engine returns its call log as text, one call per line. Lines
    // start with a number and a colon: 400 for a field as name=value, 500 for a file path, 510 for
    // a file's description.
    QStringList indexCalls()
    {
        QString log;
        EXPECT_EQ(m_core->ActiveApplication.EngineManager->ExecEngineFuncExt(m_engine, 999, QString(), log),
                  0);
        return log.split(u'\n');
    }
    // The joined PDF has a fixed name in the application's temp folder, so a test can tell whether
    // it was passed on and whether it is gone afterwards.
    QString pdfPath() const { return m_core->GetTempPath() + QStringLiteral("zqSAPOLEExport~~~.pdf"); }

    zq::test::TempDir m_out;
    qint32 m_engine = -1;
};

// Keeps the lines that start with the prefix, in their order, and cuts it off: "400:BELNR=0815"
// becomes "BELNR=0815". No match gives an empty list, which is why callers check for that before
// they use first().
QStringList withPrefix(const QStringList &Lines, const QString &Prefix)
{
    QStringList out;
    for (const QString &l : Lines)
        if (l.startsWith(Prefix))
            out << l.mid(Prefix.size());
    return out;
}

TEST_F(SapTest, ExportsTheShownBindingsFieldsAndPagesAndWritesTheDocumentId)
{
    exporter();
    const QString page = addPage(0, kPage1, QStringLiteral("Page 1"), QStringLiteral(".png"));
    const QString word = addPage(1, kWord, QStringLiteral("Letter"), QStringLiteral(".doc"));
    // Neither 0 nor -1, the values a success and a failure leave, so the check below proves that
    // the export set it.
    qint32 exported = -5;
    ASSERT_TRUE(m_core->SAPExport(exported)) << result().message.toStdString();
    EXPECT_EQ(exported, 0);
    const SapResult r = result();
    EXPECT_EQ(r.root, u"zqSAPResult");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.docId, u"B[]"); // what the sample service answers
    EXPECT_EQ(r.message, QString());

    const QStringList log = indexCalls();
    // Empty number fields, separators and inactive fields stay out; an empty text goes; CONTREP is last.
    const QStringList fields = withPrefix(log, QStringLiteral("400:"));
    ASSERT_FALSE(fields.isEmpty());
    EXPECT_EQ(fields.first(), u"BELNR=0815");
    EXPECT_TRUE(fields.contains(QStringLiteral("NOTE=")));
    // The amount must be sent exactly once; how 12.5 is written out is not fixed here.
    EXPECT_EQ(fields.filter(QStringLiteral("WRBTR=")).size(), 1);
    EXPECT_TRUE(fields.filter(QStringLiteral("MWSTS")).isEmpty());
    EXPECT_TRUE(fields.filter(QStringLiteral("SEPARATOR")).isEmpty());
    EXPECT_TRUE(fields.filter(QStringLiteral("INACTIVE")).isEmpty());
    EXPECT_EQ(fields.last(), u"CONTREP=A1");
    // Without PDF conversion every page goes as it is, in slot order.
    EXPECT_EQ(withPrefix(log, QStringLiteral("500:")), QStringList({page, word}));
}

TEST_F(SapTest, PdfConversionJoinsTheImagePagesBehindTheOtherFilesAndRemovesTheTemporaryPdf)
{
    m_core->ActiveApplication.YonxApplication.SAP.PDFConversion = true;
    exporter();
    addPage(0, kPage1, QStringLiteral("Page 1"), QStringLiteral(".png"));
    const QString word = addPage(1, kWord, QStringLiteral("Letter"), QStringLiteral(".doc"));
    addPage(2, kPage2, QStringLiteral("Page 2"), QStringLiteral(".png"));
    qint32 exported = -1;
    ASSERT_TRUE(m_core->SAPExport(exported)) << result().message.toStdString();
    const QStringList log = indexCalls();
    // Slots 0 and 2 hold images, slot 1 the letter. The letter goes first as its own file, then
    // both images follow as a single PDF, so three pages become two files.
    EXPECT_EQ(withPrefix(log, QStringLiteral("500:")), QStringList({word, pdfPath()}));
    // A file passed on unchanged keeps its page name as description, while the joined PDF gets a
    // fixed title as it stands for several pages.
    EXPECT_EQ(withPrefix(log, QStringLiteral("510:")),
              QStringList({QStringLiteral("Letter"), QStringLiteral("talvo SAP Document")}));
    // The PDF is gone as soon as SAPExport returns, so the engine must have finished with it by
    // then.
    EXPECT_FALSE(QFile::exists(pdfPath()));
}

TEST_F(SapTest, EveryFailureLeavesItsResultFile)
{
    exporter();
    addPage(0, kPage1, QStringLiteral("Page 1"), QStringLiteral(".png"));
    TzqYonxSAPOptions &sap = m_core->ActiveApplication.YonxApplication.SAP;
    // Each case spoils one thing in the shared core and puts it right again, so the next case
    // meets its own failure only. Neighbouring cases expect different messages, so a result file
    // left over from the case before would not pass.
    const struct
    {
        const char *name;
        std::function<void()> arrange, undo;
        qint32 code;
        QString message;
    } cases[] = {
        {"no SAP application", [&] { sap.Active = false; }, [&] { sap.Active = true; }, 2,
         QStringLiteral("No SAP application!")},
        {"no export service", [&] { sap.Exportservice.Name = QStringLiteral("NONE"); },
         [&] { sap.Exportservice.Name = QStringLiteral("SAPEXPORT"); }, 2,
         QStringLiteral("Internal exportservice engine identifier not found!")},
        {"no binding", [&] { m_core->Tacks[0].Active = false; }, [&] { m_core->Tacks[0].Active = true; }, 0,
         QString()},
        {"export refused", [&] { exporter(QStringLiteral("fail=600;failmsg=target down")); },
         [&] { exporter(); }, 2,
         QStringLiteral(
             "library returned an error (600) - Exception - engine library returned an error (600 - "
             "target down)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Preset to a value no outcome produces, to show that a failed export sets -1 itself.
        qint32 exported = 7;
        EXPECT_FALSE(m_core->SAPExport(exported));
        EXPECT_EQ(exported, -1);
        const SapResult r = result();
        // A failed export does not always carry an error code: without an active binding SAPExport
        // returns false and -1, yet the file says 0 with an empty message. The result file alone
        // therefore does not tell that case from a success; the missing document id does.
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.docId, QString());
        c.undo();
    }
}

TEST_F(SapTest, APageThatIsNotCachedEndsTheExportWithCode2)
{
    exporter();
    m_core->ActiveApplication.YonxApplication.SAP.PDFConversion = true;
    // The file exists on disk, but the page is marked as not cached; the export goes by the mark
    // and gives up after the short wait set in SetUp.
    const QString page = addPage(0, kPage1, QStringLiteral("Page 1"), QStringLiteral(".png"), false);
    qint32 exported = -1;
    EXPECT_FALSE(m_core->SAPExport(exported));
    EXPECT_EQ(result().code, 2);
    EXPECT_EQ(result().message, QStringLiteral("Unable to cache blob ") + page + u'!');
    EXPECT_EQ(TIdType(m_core->PriorityBlobId), kPage1) << "the threads are asked for the page first";
    // Conversion is on, so this also covers that no half-made PDF stays behind when a page is
    // missing.
    EXPECT_FALSE(QFile::exists(pdfPath()));
}

TEST_F(SapTest, WithoutAShownBindingTheBindingsOwnDocumentIsExportedOrTheExportRefused)
{
    exporter();
    addPage(0, kPage1, QStringLiteral("Page 1"), QStringLiteral(".png"));
    m_core->ActiveApplication.View.TackId = TIdType();
    // The mask shows values of no binding; the binding's own document says otherwise.
    m_core->IndexMask.SetHeaderFieldValue(0, QStringLiteral("not this one"));
    // Builds the stored document of the binding with one field, 4711, which differs from the
    // mask's text. The value sent then shows which of the two sources was used. The names match
    // those of header field 0.
    TDocumentQueueRecord document;
    TzqMetaField invoice;
    invoice.IntField = QStringLiteral("INVOICE_NO");
    invoice.ExtField = QStringLiteral("BELNR");
    invoice.Value = QStringLiteral("4711");
    invoice.VarValue = rtl::Variant(invoice.Value);
    invoice.VarType = rtl::varOleStr;
    document.MetaData.append(invoice);
    TzqQueueTools queue;
    QByteArray xml;
    ASSERT_TRUE(queue.CreateDocumentXML(document, xml, false)) << queue.Message.toStdString();
    {
        // The block closes the file, which flushes it to disk, before the export reads it.
        QFile cache(m_core->GetDocCacheFilePath(kTack));
        QDir().mkpath(QFileInfo(cache).path());
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        cache.write(xml);
    }
    qint32 exported = -1;
    ASSERT_TRUE(m_core->SAPExport(exported)) << result().message.toStdString();
    const QStringList sent = withPrefix(indexCalls(), QStringLiteral("400:"));
    ASSERT_FALSE(sent.isEmpty());
    // The only active binding was found without being shown, and its document won over the mask.
    EXPECT_EQ(sent.first(), u"BELNR=4711");

    // A binding whose document cannot be had is not exported with the mask's values.
    m_core->ActiveApplication.View.TackId = TIdType();
    // The cached document is replaced by text that is not well-formed, so the binding is still
    // there but its values cannot be read.
    QFile broken(m_core->GetDocCacheFilePath(kTack));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("<not a document");
    broken.close();
    // This failure comes out as an exception, unlike the cases where SAPExport returns false. The
    // result file must be written all the same, since its reader sees nothing of the exception.
    EXPECT_FALSE(zq::test::raised([&] { (void)m_core->SAPExport(exported); }).isEmpty());
    EXPECT_EQ(result().code, 2);
    EXPECT_FALSE(result().message.isEmpty());
    // Nothing may reach the engine; the check also relies on the fields of the first export no
    // longer being in the log.
    EXPECT_TRUE(withPrefix(indexCalls(), QStringLiteral("400:")).isEmpty());
}

// On the Stack or the Reserve the mask is that page's, whatever binding was shown last: the export
// takes the binding's stored values and leaves the operator's typing in the mask. A shown binding's
// number field that holds no number goes as typed, as its document has it, never as 0.
TEST_F(SapTest, OnTheStackTheStoredBindingIsExportedAndTheMaskStaysTypedTextGoesAsTyped)
{
    exporter();
    addPage(0, kPage1, QStringLiteral("Page 1"), QStringLiteral(".png"));
    TzqApplication &app = m_core->ActiveApplication;
    // The stored document again has only INVOICE_NO, while the mask still holds the amount 12.5
    // from SetUp. An export that mixed both sources would send a WRBTR line.
    TDocumentQueueRecord document;
    TzqMetaField invoice;
    invoice.IntField = QStringLiteral("INVOICE_NO");
    invoice.ExtField = QStringLiteral("BELNR");
    invoice.Value = QStringLiteral("4711");
    invoice.VarValue = rtl::Variant(invoice.Value);
    invoice.VarType = rtl::varOleStr;
    document.MetaData.append(invoice);
    TzqQueueTools queue;
    QByteArray xml;
    ASSERT_TRUE(queue.CreateDocumentXML(document, xml, false)) << queue.Message.toStdString();
    {
        QFile cache(m_core->GetDocCacheFilePath(kTack));
        QDir().mkpath(QFileInfo(cache).path());
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        cache.write(xml);
    }
    // Reads a header field back from the mask by its technical name, to see whether the export
    // overwrote what was typed.
    const auto maskText = [this](qint32 Field) {
        return m_core->IndexMask
            .GetDirectFieldValue(m_core->ActiveApplication.HeaderFieldScheme[Field].TechnicalName, true)
            .toString();
    };
    for (const TzqWorkStack page : {TzqWorkStack::zqWS_Stack, TzqWorkStack::zqWS_Reserve}) {
        SCOPED_TRACE(int(page));
        app.View.ActiveWorkStack = page;
        app.View.TackId = kTack; // the binding shown last before the page changed
        m_core->IndexMask.SetHeaderFieldValue(0, QStringLiteral("typed on the stack"));
        qint32 exported = -1;
        ASSERT_TRUE(m_core->SAPExport(exported)) << result().message.toStdString();
        const QStringList sent = withPrefix(indexCalls(), QStringLiteral("400:"));
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.first(), u"BELNR=4711");
        EXPECT_TRUE(sent.filter(QStringLiteral("WRBTR")).isEmpty()) << "the stored binding has no amount";
        EXPECT_EQ(maskText(0), u"typed on the stack");
    }

    app.View.ActiveWorkStack = TzqWorkStack::zqWS_Tacks;
    app.View.TackId = kTack;
    // With the bindings page active and the binding shown, the mask is the source again: 0815 is
    // sent although the stored document still says 4711.
    m_core->IndexMask.SetHeaderFieldValue(0, QStringLiteral("0815"));
    // The field is a float and "12 EUR" does not convert, so the text itself must arrive as
    // WRBTR=12 EUR.
    m_core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("12 EUR"));
    m_core->IndexMask.GetValuesFromIndexMask(true, false, -1, false);
    qint32 exported = -1;
    ASSERT_TRUE(m_core->SAPExport(exported)) << result().message.toStdString();
    const QStringList sent = withPrefix(indexCalls(), QStringLiteral("400:"));
    // value(0) gives an empty string for an empty list, so a missing log fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(sent.value(0), u"BELNR=0815");
    EXPECT_EQ(sent.filter(QStringLiteral("WRBTR=")), QStringList{QStringLiteral("WRBTR=12 EUR")});
}

TEST_F(SapTest, ResultFileIsReplacedWholeAndOnlyAtAFullPath)
{
    QFile old(m_core->SAPOptions.ResultXML);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old content is far longer than a result. If the new one were written over it without
    // truncation, the rest of the x characters would remain and the file would no longer parse.
    old.write(QByteArray(5000, 'x'));
    old.close();
    EXPECT_TRUE(m_core->CreateSAPOLEResultXML(1, QString(), QString()));
    EXPECT_EQ(result().code, 1);
    // Hidden files are listed too, so a temporary file with "result" in its name that was left
    // beside the target would raise the count above 1.
    EXPECT_EQ(
        QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("result")).size(), 1);

    // A relative path is refused outright, and nothing may appear in the working directory.
    m_core->SAPOptions.ResultXML = QStringLiteral("relative.xml");
    EXPECT_FALSE(m_core->CreateSAPOLEResultXML(0, QString(), QString()));
    EXPECT_FALSE(QFile::exists(QStringLiteral("relative.xml")));
    // A full path whose folder does not exist also ends in false, reported by the return value.
    m_core->SAPOptions.ResultXML = m_out.file(QStringLiteral("missing/folder/result.xml"));
    EXPECT_FALSE(m_core->CreateSAPOLEResultXML(0, QString(), QString()));
}

} // namespace
} // namespace zq::dovra::test

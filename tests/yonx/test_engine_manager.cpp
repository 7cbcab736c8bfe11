/*
 * Runs TzqClientEngineManager against small sample engine libraries and checks its ids, state
 * flags and exact message texts. An engine is registered, which gives the id that is also its
 * index in Engines, then initialised, called by function number through ExecEngineFunc or
 * ExecEngineFuncExt, and finalised. The load helper covers the first two steps in one call. Where
 * a failure matters, hostOf is read before and after the call, since a changed answer means that
 * the engine now runs in a new host. The last two tests need no manager: they read export names
 * straight from library images.
 */
#include "EngineFixture.h"

#include "platform/engine/ElfExports.h"
#include "platform/engine/EngineHost.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

using namespace zq::test;

namespace zq {
namespace {

using EngineManagerTest = EngineTest;

// Ids count up from 0 in the order of registration. A name that is taken already, here "sco" after
// "SCO", still gets an entry of its own.
TEST_F(EngineManagerTest, FindsEnginesByNameWithoutRegardToCase)
{
    TzqClientEngineManager manager;
    EXPECT_EQ(manager.Version, QStringLiteral("1.8.0"));
    EXPECT_EQ(manager.RegisterEngine(QStringLiteral("SCO"), QStringLiteral("/e/a.so"), QString(), "", true,
                                     zqET_RecognitionEngine),
              0);
    EXPECT_EQ(manager.RegisterEngine(QStringLiteral("Zone"), QStringLiteral("/e/b.so"), QString(), "", true,
                                     zqET_RecognitionEngine),
              1);
    // The literal is split after \xfc because the next letter, f, is a hexadecimal digit and would
    // otherwise become part of the escape.
    EXPECT_EQ(manager.RegisterEngine(QStringLiteral("sco"), QStringLiteral("/e/c.so"), QString(),
                                     QByteArray("Pr\xfc"
                                                "fung"),
                                     false, zqET_UserExit),
              2);
    // Entries 0 and 2 both match; the first one registered wins, although entry 2 has the very
    // spelling asked for.
    EXPECT_EQ(manager.GetEngineId(QStringLiteral("sco")), 0);
    EXPECT_EQ(manager.GetEngineId(QStringLiteral("zONE")), 1);
    EXPECT_EQ(manager.GetEngineId(QStringLiteral("none")), -1);
    EXPECT_EQ(manager.Engines.at(2).Script, QStringLiteral("Prüfung"));
    EXPECT_FALSE(manager.Engines.at(2).Initialized || manager.Engines.at(2).Loaded ||
                 manager.Engines.at(2).Exception);
    EXPECT_TRUE(manager.IsValidEngine(2));
    EXPECT_FALSE(manager.IsValidEngine(3));
    EXPECT_FALSE(manager.IsValidEngine(-1));
}

TEST_F(EngineManagerTest, InitialisesThroughTheSequenceOnceAndSendsNothingMore)
{
    TzqClientEngineManager manager;
    const qint32 id =
        load(manager, QStringLiteral("zqtest_reco8"), zqET_RecognitionEngine, false, QStringLiteral("a=1"));
    const TEngine &engine = manager.Engines.at(id);
    EXPECT_EQ(manager.Message, QStringLiteral("engine successfully initialized - version 8.1"));
    EXPECT_TRUE(engine.Initialized && engine.Loaded && !engine.Exception);
    EXPECT_EQ(engine.Version, QStringLiteral("8.1"));
    EXPECT_EQ(engine.InterfaceVersion, 0); // an empty answer
    EXPECT_EQ(engine.DllInterfaceType, zqEIT_PASCAL);
    EXPECT_EQ(engine.ALibFunction.Name, QByteArray("zqRecoEngine"));
    // One of the four entry points is set, the one that fits the library's call form and character
    // width; the other three stay empty.
    EXPECT_FALSE(engine.WLibFunction || engine.WSTDCALLLibFunction || engine.ASTDCALLLibFunction);
    // Each line of the log is a function number and its input. Reading the log is itself call 999
    // and empties it, which is why the second reading below shows nothing but its own line.
    EXPECT_EQ(callLog(manager, id), QStringLiteral("100:\n105:\n101:\n110:a=1\n999:\n"));

    EXPECT_TRUE(manager.InitializeEngine(id));
    EXPECT_EQ(manager.Message, QStringLiteral("engine already initialized"));
    EXPECT_EQ(callLog(manager, id), QStringLiteral("999:\n"));
}

// One row of the initialisation table. The last two fields are compared only when initialised is
// true, so their values in failing rows have no effect.
struct InitCase
{
    const char *library;
    bool wide;
    TEngineType type;
    bool initialised;
    const char *versionOrFailure; // the version, or the end of the failure message
    qint32 interfaceVersion;
    TEngineDllInterfaceType form;
};

// Rows differ in library, width and type, as each can decide the outcome. zqtest_noversion
// initialises with version "unknown" when called narrow but fails when called wide, and
// zqtest_reco8, which works narrow as a recognition engine, fails when registered wide or as an
// import engine.
TEST_F(EngineManagerTest, InitialisationAnswersAndFailures)
{
    const InitCase cases[] = {
        {"zqtest_recowide", true, zqET_RecognitionEngine, true, "2.5", 2,
         zqEIT_STDCALL}, // marker in capitals
        {"zqtest_noversion", false, zqET_RecognitionEngine, true, "unknown", 1, zqEIT_PASCAL},
        {"zqtest_noversion", true, zqET_RecognitionEngine, false,
         " - engine library returned an error during get version (105 - Exception - engine library returned "
         "an "
         "error (105 - no version))",
         0, zqEIT_PASCAL},
        {"zqtest_ifacex", false, zqET_RecognitionEngine, true, "1.0", 1, zqEIT_PASCAL},
        {"zqtest_failinit", true, zqET_RecognitionEngine, false,
         " - engine library returned an error during initialize (100 - Exception - engine library returned "
         "an error "
         "(100 - init refused))",
         0, zqEIT_PASCAL},
        {"zqtest_reco8", true, zqET_RecognitionEngine, false, " - cannot load library function", 0,
         zqEIT_PASCAL},
        {"zqtest_reco8", false, zqET_ImportEngine, false, " - unknown enginetype", 0, zqEIT_PASCAL},
        {"zqtest_export1", false, zqET_ExportService, true, "1.0", 1, zqEIT_PASCAL},
    };
    for (const InitCase &c : cases) {
        SCOPED_TRACE(c.library);
        TzqClientEngineManager manager;
        const QString path = engineFile(QLatin1String(c.library));
        const qint32 id = manager.RegisterEngine(QStringLiteral("E"), path, QString(), "", c.wide, c.type);
        EXPECT_EQ(manager.InitializeEngine(id), c.initialised);
        const TEngine &engine = manager.Engines.at(id);
        EXPECT_EQ(engine.Initialized, c.initialised);
        EXPECT_EQ(engine.Exception, !c.initialised);
        // Loaded is true in failing rows too: a missing function, an unknown type or a refused
        // call is found only after the library was opened.
        EXPECT_TRUE(engine.Loaded);
        if (c.initialised) {
            EXPECT_EQ(engine.Version, QLatin1String(c.versionOrFailure));
            EXPECT_EQ(engine.InterfaceVersion, c.interfaceVersion);
            EXPECT_EQ(engine.DllInterfaceType, c.form);
        } else {
            EXPECT_EQ(manager.Message, QStringLiteral("engine initialization exception of E (") + path +
                                           u')' + QLatin1String(c.versionOrFailure));
            // The exception state holds until the library is finalised.
            EXPECT_FALSE(manager.InitializeEngine(id));
            EXPECT_TRUE(manager.Message.endsWith(QStringLiteral(" - engine is in exception state")));
            // Finalising returns the engine from the exception state because its library was
            // loaded; the next test shows that an engine that never loaded stays in it.
            EXPECT_TRUE(manager.FinalizeEngine(id));
            EXPECT_FALSE(manager.Engines.at(id).Exception);
        }
    }
}

TEST_F(EngineManagerTest, LibraryThatCannotBeLoadedStaysInTheExceptionState)
{
    TzqClientEngineManager manager;
    const QString path = m_dir.file(QStringLiteral("missing.so"));
    const qint32 id =
        manager.RegisterEngine(QStringLiteral("Gone"), path, QString(), "", true, zqET_UserExit);
    EXPECT_FALSE(manager.InitializeEngine(id));
    EXPECT_EQ(manager.Message, QStringLiteral("engine initialization exception of Gone (") + path +
                                   QStringLiteral(") - cannot load library"));
    EXPECT_FALSE(manager.Engines.at(id).Loaded);
    EXPECT_TRUE(manager.FinalizeEngine(id));
    // FinalizeEngine reports success, yet with no library loaded there was nothing to unload and
    // Exception stays set.
    EXPECT_TRUE(manager.Engines.at(id).Exception);
    EXPECT_FALSE(manager.InitializeEngine(7));
    EXPECT_EQ(manager.Message, QStringLiteral("engine initialization exception (invalid engine id (7))"));
    EXPECT_FALSE(manager.FinalizeEngine(7));
    EXPECT_EQ(manager.Message,
              QStringLiteral("error during engine finalize operation (invalid engine id (7))"));
    EXPECT_FALSE(manager.ReInitializeEngine(-1));
    EXPECT_EQ(manager.Message,
              QStringLiteral("error during engine reinitialization (invalid engine id (-1))"));
}

TEST_F(EngineManagerTest, WorkerThreadLoadsAPrivateCopyAndRemovesItOnFinalize)
{
    TzqClientEngineManager manager;
    // Set before load, because the name of the private copy is made from it: 4242 is padded with
    // zeros to ten digits, giving zqtest_sco_0000004242.so.
    manager.ThreadId = 4242;
    const QString copy = m_dir.file(QStringLiteral("zqtest_sco_0000004242.so"));
    const qint32 id = load(manager, QStringLiteral("zqtest_sco"), zqET_RecognitionEngine, true);
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(manager.FinalizeEngine(id));
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(manager.ReInitializeEngine(id)) << manager.Message.toStdString();
    EXPECT_TRUE(QFile::exists(copy));
    QString zones;
    // Calls through the new copy show that it is usable: 300 answers the number of zones and 310,
    // given the index 1, the edges and text of the second one.
    EXPECT_TRUE(manager.ExecEngineFunc(id, 300, QString(), zones));
    EXPECT_EQ(zones, QStringLiteral("2"));
    EXPECT_TRUE(manager.ExecEngineFunc(id, 310, QStringLiteral("1"), zones));
    EXPECT_EQ(zones, QStringLiteral("110,20,200,40,zone1"));
    // A failure names the copy, which is what was loaded.
    manager.Engines[id].Initialized = false;
    manager.Engines[id].Exception = true;
    EXPECT_FALSE(manager.InitializeEngine(id));
    EXPECT_TRUE(manager.Message.contains(copy));
}

TEST_F(EngineManagerTest, CallBufferSizeFollowsTheValueAndHoldsTheWideTerminator)
{
    TzqClientEngineManager manager;
    const qint32 wide = load(manager, QStringLiteral("zqtest_recowide"), zqET_RecognitionEngine, true);
    const qint32 narrow = load(manager, QStringLiteral("zqtest_reco8"), zqET_RecognitionEngine, false);
    const struct
    {
        qint32 id;
        // Length of the input in UTF-16 units. The expected sizes are twice that length plus a
        // terminator of two bytes (wide) or one (narrow), and at least 100000: 49999 wide units
        // give 99998 + 2 = 100000, 50000 give 100002, or 100001 when narrow.
        qsizetype units;
        const char *seen; // Size and the length the library read
    } cases[] = {
        {wide, 49999, "100000:49999"},   {wide, 50000, "100002:50000"}, {narrow, 49999, "100000:49999"},
        {narrow, 50000, "100001:50000"}, {narrow, 0, "100000:0"},
    };
    for (const auto &c : cases) {
        QString answer;
        EXPECT_TRUE(manager.ExecEngineFunc(c.id, 998, QString(c.units, u'x'), answer))
            << manager.Message.toStdString();
        EXPECT_EQ(answer, QLatin1String(c.seen));
    }
    // Text keeps its characters in both widths (the 8-bit one in the ANSI page).
    for (qint32 id : {wide, narrow}) {
        QString answer;
        // The euro sign has a place in the Windows-1252 page but none in Latin-1, so the narrow
        // call would lose it in a plain Latin-1 conversion.
        EXPECT_TRUE(manager.ExecEngineFunc(id, 200, QStringLiteral("Müller €"), answer));
        EXPECT_EQ(answer, QStringLiteral("R:Müller €"));
        EXPECT_EQ(manager.Message, QStringLiteral("recognised"));
    }
}

TEST_F(EngineManagerTest, LibraryErrorGivesItsResultAndTheMessageIsClearedBeforeEachCall)
{
    TzqClientEngineManager manager;
    const qint32 id = load(manager, QStringLiteral("zqtest_recowide"), zqET_RecognitionEngine, true,
                           QStringLiteral("fail=200;failmsg=page unreadable"));
    const QString host = hostOf(manager, id);
    QString result = QStringLiteral("stale");
    // 7 is the library's own result, passed on as it is; a call the manager cannot make at all, as
    // with the id 9 below, gives -1. The stale text must be gone after the failure.
    EXPECT_EQ(manager.ExecEngineFuncExt(id, 200, QStringLiteral("p.tif"), result), 7);
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(manager.Message,
              QStringLiteral("Exception - engine library returned an error (200 - page unreadable)"));
    EXPECT_FALSE(manager.ExecEngineFunc(id, 200, QStringLiteral("p.tif"), result));
    // The library says nothing on 105: what it said before is gone.
    EXPECT_EQ(manager.ExecEngineFuncExt(id, 105, QString(), result), 0);
    EXPECT_EQ(result, QStringLiteral("2.5"));
    EXPECT_EQ(manager.Message, QString());
    EXPECT_EQ(hostOf(manager, id), host);
    EXPECT_EQ(manager.ExecEngineFuncExt(9, 105, QString(), result), -1);
    EXPECT_EQ(manager.Message, QStringLiteral("Exception - invalid engine id (9)"));
}

// One call that the manager has to treat as critical. The result is -1 when the call broke off and
// the library's own number when it returned.
struct CrashCase
{
    const char *library;
    const char *config;
    const char *input;
    qint32 result;
    const char *failure; // the start of the message inside the re-initialisation's
};

TEST_F(EngineManagerTest, CriticalFailureReinitialisesInANewHostAndTheNextCallSucceeds)
{
    // The last row does not crash: the library returns normally with 7, but its message contains
    // EAccessViolation, and that text alone leads to the same reinitialisation. The error "page
    // unreadable" in the test above keeps its host.
    const CrashCase cases[] = {
        {"zqtest_crash", "", "segv", -1, "EAccessViolation - Access violation at address 0000000000000000"},
        {"zqtest_crash", "", "abort", -1, "EExternal - External exception SIGABRT"},
        {"zqtest_crash", "", "exit", -1,
         "EExternal - External exception: the engine host ended (exit code 3)"},
        {"zqtest_hang", "", "page", -1,
         "EExternal - External exception: the engine call 200 timed out after 1000 ms"},
        {"zqtest_recowide", "fail=200;failmsg=trapped EAccessViolation inside", "page", 7,
         "Exception - engine library returned an error (200 - trapped EAccessViolation inside)"},
    };
    // Keeps the hanging library from holding up the test, and is the number the time-out message
    // must show.
    engine::SetCallTimeout(1000);
    for (const CrashCase &c : cases) {
        SCOPED_TRACE(c.input);
        TzqClientEngineManager manager;
        const qint32 id =
            load(manager, QLatin1String(c.library), zqET_RecognitionEngine, true, QLatin1String(c.config));
        // Taken after load, so that a different answer after the call can only come from the
        // reinitialisation.
        const QString host = hostOf(manager, id);
        QString result = QStringLiteral("stale");
        EXPECT_EQ(manager.ExecEngineFuncExt(id, 200, QLatin1String(c.input), result), c.result);
        EXPECT_TRUE(result.isEmpty());
        EXPECT_TRUE(
            manager.Message.startsWith(QStringLiteral("critical exception trapped and engine successfully "
                                                      "reinitialized (") +
                                       QLatin1String(c.failure)))
            << manager.Message.toStdString();
        EXPECT_TRUE(manager.Message.endsWith(QStringLiteral(")!")));
        EXPECT_TRUE(manager.Engines.at(id).Initialized);
        EXPECT_NE(hostOf(manager, id), host);
        if (QLatin1String(c.library) == QLatin1String("zqtest_crash")) {
            EXPECT_TRUE(manager.ExecEngineFunc(id, 105, QString(), result)) << manager.Message.toStdString();
            EXPECT_EQ(result, QStringLiteral("1.0"));
        }
    }
}

// A division by zero also gives -1, but it is no critical failure: the message comes without the
// reinitialisation text and the host stays the same.
TEST_F(EngineManagerTest, ArithmeticFaultFailsTheCallOnly)
{
    TzqClientEngineManager manager;
    const qint32 id = load(manager, QStringLiteral("zqtest_crash"), zqET_RecognitionEngine, false);
    const QString host = hostOf(manager, id);
    QString result;
    EXPECT_EQ(manager.ExecEngineFuncExt(id, 200, QStringLiteral("divide"), result), -1);
    EXPECT_EQ(manager.Message, QStringLiteral("EDivByZero - Division by zero"));
    EXPECT_EQ(hostOf(manager, id), host);
}

TEST_F(EngineManagerTest, CrashDuringInitialisationFailsItWithoutRetrying)
{
    TzqClientEngineManager manager;
    const qint32 id =
        manager.RegisterEngine(QStringLiteral("C"), engineFile(QStringLiteral("zqtest_crashinit")), QString(),
                               "", true, zqET_RecognitionEngine);
    EXPECT_FALSE(manager.InitializeEngine(id));
    EXPECT_TRUE(manager.Message.contains(QStringLiteral("during initialize (100 - EAccessViolation - ")))
        << manager.Message.toStdString();
    EXPECT_TRUE(manager.Engines.at(id).Exception);
}

TEST_F(EngineManagerTest, ReinitialisationThatFailsSaysSo)
{
    TzqClientEngineManager manager;
    const qint32 id = load(manager, QStringLiteral("zqtest_crash"), zqET_RecognitionEngine, true);
    // The running host keeps the library mapped after its file is deleted, so the call below still
    // reaches it and crashes; only loading it again fails.
    ASSERT_TRUE(QFile::remove(manager.Engines.at(id).LibraryPath));
    QString result;
    EXPECT_EQ(manager.ExecEngineFuncExt(id, 200, QStringLiteral("segv"), result), -1);
    EXPECT_TRUE(manager.Message.startsWith(
        QStringLiteral("critical exception trapped and reinitialization failed (EAccessViolation - ")))
        << manager.Message.toStdString();
    EXPECT_TRUE(manager.Engines.at(id).Exception);
    EXPECT_FALSE(manager.Engines.at(id).Initialized);
}

TEST_F(EngineManagerTest, ExportNamesComeFromTheDynamicSymbolTable)
{
    QStringList names{QStringLiteral("old")};
    GetDllExportNames(BuiltSampleEngine(QStringLiteral("zqtest_recowide")), names);
    EXPECT_TRUE(names.contains(QStringLiteral("zqRecoEngine")));
    EXPECT_TRUE(names.contains(QStringLiteral("zqWideRecoEngine")));
    EXPECT_TRUE(names.contains(QStringLiteral("zqSTDCALLSUPPORT")));
    EXPECT_FALSE(names.contains(QStringLiteral("old")));
    EXPECT_FALSE(names.contains(QStringLiteral("run"))); // hidden
    // The wide sample exports the marker zqSTDCALLSUPPORT, which is also why it initialised as
    // zqEIT_STDCALL in the table above.
    EXPECT_TRUE(SupportsStdCall(BuiltSampleEngine(QStringLiteral("zqtest_recowide"))));
    EXPECT_FALSE(SupportsStdCall(BuiltSampleEngine(QStringLiteral("zqtest_reco8"))));
    // names still holds the exports read above, so an empty list shows that a file that cannot be
    // read clears it.
    GetDllExportNames(m_dir.file(QStringLiteral("none.so")), names);
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(EngineManagerTest, DamagedImagesGiveNoMoreThanCanBeReadSafely)
{
    QFile file(BuiltSampleEngine(QStringLiteral("zqtest_recowide")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray image = file.readAll();
    // The names of the whole image are the measure: whatever a damaged one yields must be among
    // them. No names at all is fine too.
    const QStringList all = engine::ElfExportNames(image);
    ASSERT_TRUE(all.contains(QStringLiteral("zqWideRecoEngine")));
    // Cut anywhere, the reader gives a part of the names at most.
    for (qsizetype cut :
         {qsizetype(0), qsizetype(15), qsizetype(64), image.size() / 3, image.size() / 2, image.size() - 1}) {
        for (const QString &name : engine::ElfExportNames(QByteArrayView(image).first(cut)))
            EXPECT_TRUE(all.contains(name)) << cut;
    }
    // Header fields pointing anywhere.
    const struct
    {
        qsizetype offset;
        // Bytes with a zero among them need an explicit length, as the zero would otherwise end
        // the string early.
        QByteArray bytes;
    } damage[] = {
        {0x28, QByteArray(8, '\xff')},     // section table far beyond the file
        {0x3A, QByteArray("\x01\x00", 2)}, // section header entries too small
        {0x3C, QByteArray("\xff\xff", 2)}, // more sections than there are
        {4, QByteArray(1, '\x03')},        // no known class
        {0, QByteArray("\x7f"
                       "ELG")},
    };
    for (const auto &d : damage) {
        QByteArray broken = image;
        // The replacement is as long as what it covers, so the image keeps its size and only the
        // field changes. Each round starts from an undamaged copy.
        broken.replace(d.offset, d.bytes.size(), d.bytes);
        for (const QString &name : engine::ElfExportNames(broken))
            EXPECT_TRUE(all.contains(name)) << d.offset;
    }
    EXPECT_TRUE(engine::ElfExportNames(QByteArray("MZ\x90\x00 not an elf file")).isEmpty());
}

} // namespace
} // namespace zq

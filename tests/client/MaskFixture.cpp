/*
 * Sets up the index mask on an application that exists only in memory. SetUp makes the core, hands
 * it the fake translation and gives the fake host a canvas; open() then puts the test's schemes
 * into the active application and has the mask built from them. User exit schemes have to be made
 * before open() so that they can be passed to it.
 */
#include "MaskFixture.h"

#include "EngineFixture.h"

#include "platform/engine/EngineHost.h"

#include "platform/rtl/FormatSettings.h"
#include "system/zqBase64.h"

#include <QtCore/QFile>

#include <algorithm>

namespace zq::dovra::test {

// ---- Schemes and the core ----

TzqSchemeField schemeField(const QString &Name, TzqSchemeFieldType Type, TzqFieldDataType DataType)
{
    TzqSchemeField f;
    f.Active = true;
    f.Visible = true;
    f.Enabled = true;
    f.TechnicalName = Name;
    f.DisplayText = Name;
    f.FieldType = Type;
    f.DataType = DataType;
    f.Width = 100;
    f.Height = 22;
    return f;
}

void MaskTest::SetUp()
{
    ClientTest::SetUp();
    // Numbers and dates as the English tests write them.
    rtl::TFormatSettings fs = rtl::TFormatSettings::Create(QStringLiteral("en-US"));
    fs.ShortDateFormat = QStringLiteral("m/d/yy");
    fs.DateSeparator = u'/';
    rtl::SetFormatSettings(fs);
    m_core = makeCore();
    m_core->Translation = &m_translation;
    m_core->Language = QStringLiteral("EN");
    m_window = std::make_unique<QWidget>();
    m_host.canvas = new QWidget(m_window.get());
}

void MaskTest::TearDown()
{
    // The core goes before the window, because the canvas it reaches through m_host is a child of
    // that window and is deleted with it.
    m_core.reset();
    m_window.reset();
    rtl::SetFormatSettings(rtl::TFormatSettings::Create());
    ClientTest::TearDown();
}

void MaskTest::open(const TzqSchemeFields &Header, const TzqSchemeFields &Table)
{
    TzqApplication &app = m_core->ActiveApplication;
    app.HeaderFieldScheme = Header;
    app.TableFieldScheme = Table;
    app.Active = true;
    m_core->IndexMask.BuildHeaderFields();
    m_core->IndexMask.BuildTableFields();
    m_core->PrepareIndexMask(true);
}

TzqSchemeField userexitScheme(TzqDovraTools &Core, const QString &Library, const QString &Name)
{
    engine::SetHostProgram(zq::test::EngineHostProgram());
    Core.ActiveApplication.EngineManager = std::make_shared<TzqClientEngineManager>();
    // QFile::copy does not overwrite, so a second call with the same Library fails here;
    // userexitField uses one fixed file name per test folder.
    EXPECT_TRUE(QFile::copy(zq::test::BuiltSampleEngine(QStringLiteral("zqtest_userexit")), Library));
    TzqSchemeField field = schemeField(Name);
    TzqUserExit exit;
    exit.Name = QStringLiteral("Lookup");
    exit.Displaytext = QStringLiteral("Look up");
    exit.Path = Library;
    // The hash is taken from the copied file, so the copy has to come first.
    exit.Hash = TzqMD5::GetMD5FromFile(Library);
    exit.UnicodeSupport = true;
    field.UserExits << exit;
    return field;
}

TzqSchemeField MaskTest::userexitField(const QString &Name)
{
    return userexitScheme(*m_core, m_dir.file(QStringLiteral("userexit.so")), Name);
}

} // namespace zq::dovra::test

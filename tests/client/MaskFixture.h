#pragma once

// The index mask under test: the mask's parent widgets, and schemes made in the test (without a
// server) or an application opened on the local queue server.

#include "AppFixture.h"

#include "client/zqDovraHelper.h"
#include "client/zqWindowHost.h"

#include <QtWidgets/QWidget>

#include <memory>

namespace zq::dovra::test {

// A script function Join(a): the elements of a one-dimensional script array, each followed by a
// comma.
inline const QString kJoinScript = QStringLiteral(
    "function Join(a: Variant): String;\nvar i: Integer;\nbegin\n  Result := '';\n"
    "  for i := VarArrayLowBound(a, 1) to VarArrayHighBound(a, 1) do Result := Result + a[i] + ',';\nend;\n");

// A scheme field as the tests write them: active, visible, enabled, sized.
TzqSchemeField schemeField(const QString &Name, TzqSchemeFieldType Type = zqSFT_Editbox,
                           TzqFieldDataType DataType = zqFDT_Text);

// A field whose user exit "Look up" is the sample engine (copied to Library) that answers every
// value in upper case; the core gets an engine manager whose engines run in their host program.
TzqSchemeField userexitScheme(TzqDovraTools &Core, const QString &Library, const QString &Name);

// A core with an open application made in memory: its schemes and the mask's parents.
class MaskTest : public ClientTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the application of these schemes (nothing on a server) and builds the mask.
    void open(const TzqSchemeFields &Header, const TzqSchemeFields &Table = {});
    TzqHeaderIndexField &field(qint32 i) { return m_core->ActiveApplication.HeaderFields[i]; }
    // The mask's table (its rows are the application's table records).
    TzqIndexMaskTable &maskTable() { return m_core->IndexMask.Table; }
    // A field whose user exit "Look up" is the sample engine that answers every value in upper
    // case; the core gets an engine manager whose engines run in their host program.
    TzqSchemeField userexitField(const QString &Name);

    std::unique_ptr<ScriptedCore> m_core;
    FakeStatusBar &m_statusBar = m_host.statusBar;
    std::unique_ptr<QWidget> m_window;
    FakeTranslation m_translation;
};

} // namespace zq::dovra::test

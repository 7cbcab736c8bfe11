#pragma once

// The index mask under test: a table grid in memory, the mask's parent widgets, and schemes made
// in the test (without a server) or an application opened on the local queue server.

#include "AppFixture.h"

#include "client/zqDovraHelper.h"
#include "client/zqWindowHost.h"

#include <QtWidgets/QWidget>

#include <map>
#include <memory>

namespace zq::dovra::test {

// The table grid as plain data: texts, check boxes and the objects rows and cells carry.
class MemoryGrid : public TzqGridView
{
public:
    qint32 RowCount() const override { return m_rows; }
    qint32 ColumnCount() const override { return m_columns; }
    qint32 CurrentColumn() const override { return focus.first; }
    qint32 ColumnWidth(qint32 Column) const override { return widths.count(Column) ? widths.at(Column) : 64; }
    void SetColumnWidth(qint32 Column, qint32 Width) override { widths[Column] = Width; }
    void DeleteRow(qint32 Row) override;
    void FocusCell(qint32 Column, qint32 Row) override { focus = {Column, Row}; }
    void UpdateEditMode() override {}
    void FreeCellObject(qint32 Column, qint32 Row) override;
    void Reset(qint32 Columns, qint32 Rows) override;
    void SetRowCount(qint32 Rows) override;
    void SetColumnHidden(qint32 Column, bool Hidden) override { hidden[Column] = Hidden; }
    QString CellText(qint32 Column, qint32 Row) const override;
    void SetCellText(qint32 Column, qint32 Row, const QString &Text) override;
    void ClearRow(qint32 Row) override;
    bool HasCheckBox(qint32 Column, qint32 Row) const override { return checks.count({Column, Row}) > 0; }
    void AddCheckBox(qint32 Column, qint32 Row, bool Checked) override;
    bool CheckBoxState(qint32 Column, qint32 Row) const override;
    void SetCheckBoxState(qint32 Column, qint32 Row, bool Checked) override;
    TzqCellObject *CellObject(qint32 Column, qint32 Row) const override;
    void SetCellObject(qint32 Column, qint32 Row, std::unique_ptr<TzqCellObject> Object) override;
    TzqTableRow *RowObject(qint32 Row) const override;
    void SetRowObject(qint32 Row, std::unique_ptr<TzqTableRow> Object) override;
    bool InsertRow(qint32 Row) override;
    QRect Selection() const override { return selection; }

    std::map<qint32, qint32> widths;
    std::map<qint32, bool> hidden;
    std::map<std::pair<qint32, qint32>, QString> texts;
    std::map<std::pair<qint32, qint32>, bool> checks;
    std::map<std::pair<qint32, qint32>, std::unique_ptr<TzqCellObject>> cells;
    std::map<qint32, std::unique_ptr<TzqTableRow>> rows;
    std::pair<qint32, qint32> focus{-1, -1};
    QRect selection;

private:
    bool inside(qint32 Column, qint32 Row) const
    {
        return Column >= 0 && Column < m_columns && Row >= 0 && Row < m_rows;
    }
    qint32 m_columns = 2;
    qint32 m_rows = 2;
};

// A script function Join(a): the elements of a one-dimensional script array, each followed by a
// comma.
inline const QString kJoinScript = QStringLiteral(
    "function Join(a: Variant): String;\nvar i: Integer;\nbegin\n  Result := '';\n"
    "  for i := VarArrayLowBound(a, 1) to VarArrayHighBound(a, 1) do Result := Result + a[i] + ',';\nend;\n");

// A scheme field as the tests write them: active, visible, enabled, sized.
TzqSchemeField schemeField(const QString &Name, TzqSchemeFieldType Type = zqSFT_Editbox,
                           TzqFieldDataType DataType = zqFDT_Text);

// A core with an open application made in memory: its schemes, the mask's parents and the grid.
class MaskTest : public ClientTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the application of these schemes (nothing on a server) and builds the mask.
    void open(const TzqSchemeFields &Header, const TzqSchemeFields &Table = {});
    TzqHeaderIndexField &field(qint32 i) { return m_core->ActiveApplication.HeaderFields[i]; }
    // A field whose user exit "Look up" is the sample engine that answers every value in upper
    // case; the core gets an engine manager whose engines run in their host program.
    TzqSchemeField userexitField(const QString &Name);

    std::unique_ptr<TzqDovraTools> m_core;
    FakeStatusBar &m_statusBar = m_host.statusBar;
    MemoryGrid m_grid;
    std::unique_ptr<QWidget> m_window;
    FakeTranslation m_translation;
};

} // namespace zq::dovra::test

#include "MaskFixture.h"

#include "EngineFixture.h"

#include "platform/engine/EngineHost.h"

#include "platform/rtl/FormatSettings.h"
#include "system/zqBase64.h"

#include <QtCore/QFile>

#include <algorithm>

namespace zq::dovra::test {

// ---- The grid ----

void MemoryGrid::DeleteRow(qint32 Row)
{
    if (Row < 1 || Row >= m_rows)
        return;
    auto shift = [Row](auto &map) {
        std::remove_reference_t<decltype(map)> moved;
        for (auto &[key, value] : map) {
            if (key.second == Row)
                continue;
            auto k = key;
            if (k.second > Row)
                --k.second;
            moved[k] = std::move(value);
        }
        map = std::move(moved);
    };
    shift(texts);
    shift(checks);
    shift(cells);
    std::map<qint32, std::unique_ptr<TzqTableRow>> movedRows;
    for (auto &[row, object] : rows)
        if (row != Row)
            movedRows[row > Row ? row - 1 : row] = std::move(object);
    rows = std::move(movedRows);
    --m_rows;
}

bool MemoryGrid::InsertRow(qint32 Row)
{
    if (Row < 1 || Row > m_rows)
        return false;
    auto shift = [Row](auto &map) {
        std::remove_reference_t<decltype(map)> moved;
        for (auto &[key, value] : map)
            moved[{key.first, key.second >= Row ? key.second + 1 : key.second}] = std::move(value);
        map = std::move(moved);
    };
    shift(texts);
    shift(checks);
    shift(cells);
    std::map<qint32, std::unique_ptr<TzqTableRow>> movedRows;
    for (auto &[row, object] : rows)
        movedRows[row >= Row ? row + 1 : row] = std::move(object);
    rows = std::move(movedRows);
    ++m_rows;
    return true;
}

void MemoryGrid::FreeCellObject(qint32 Column, qint32 Row)
{
    cells.erase({Column, Row});
    if (Column == 0)
        rows.erase(Row);
}

void MemoryGrid::Reset(qint32 Columns, qint32 Rows)
{
    texts.clear();
    checks.clear();
    cells.clear();
    rows.clear();
    hidden.clear();
    m_columns = Columns;
    m_rows = Rows;
}

void MemoryGrid::SetRowCount(qint32 Rows)
{
    m_rows = std::max(Rows, 1);
    auto drop = [this](auto &map) {
        for (auto it = map.begin(); it != map.end();)
            it = it->first.second >= m_rows ? map.erase(it) : std::next(it);
    };
    drop(texts);
    drop(checks);
    drop(cells);
    for (auto it = rows.begin(); it != rows.end();)
        it = it->first >= m_rows ? rows.erase(it) : std::next(it);
}

QString MemoryGrid::CellText(qint32 Column, qint32 Row) const
{
    const auto it = texts.find({Column, Row});
    return it == texts.end() ? QString() : it->second;
}

void MemoryGrid::SetCellText(qint32 Column, qint32 Row, const QString &Text)
{
    if (inside(Column, Row))
        texts[{Column, Row}] = Text;
}

void MemoryGrid::ClearRow(qint32 Row)
{
    for (auto it = texts.begin(); it != texts.end();)
        it = it->first.second == Row ? texts.erase(it) : std::next(it);
    for (auto &[key, state] : checks)
        if (key.second == Row)
            state = false;
}

void MemoryGrid::AddCheckBox(qint32 Column, qint32 Row, bool Checked)
{
    if (inside(Column, Row))
        checks[{Column, Row}] = Checked;
}

bool MemoryGrid::CheckBoxState(qint32 Column, qint32 Row) const
{
    const auto it = checks.find({Column, Row});
    return it != checks.end() && it->second;
}

void MemoryGrid::SetCheckBoxState(qint32 Column, qint32 Row, bool Checked)
{
    if (HasCheckBox(Column, Row))
        checks[{Column, Row}] = Checked;
}

TzqCellObject *MemoryGrid::CellObject(qint32 Column, qint32 Row) const
{
    const auto it = cells.find({Column, Row});
    return it == cells.end() ? nullptr : it->second.get();
}

void MemoryGrid::SetCellObject(qint32 Column, qint32 Row, std::unique_ptr<TzqCellObject> Object)
{
    if (inside(Column, Row))
        cells[{Column, Row}] = std::move(Object);
}

TzqTableRow *MemoryGrid::RowObject(qint32 Row) const
{
    const auto it = rows.find(Row);
    return it == rows.end() ? nullptr : it->second.get();
}

void MemoryGrid::SetRowObject(qint32 Row, std::unique_ptr<TzqTableRow> Object)
{
    if (Row >= 0 && Row < m_rows)
        rows[Row] = std::move(Object);
}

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
    m_core->ComponentPool.PosStringGrid = &m_grid;
}

void MaskTest::TearDown()
{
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

TzqSchemeField MaskTest::userexitField(const QString &Name)
{
    engine::SetHostProgram(zq::test::EngineHostProgram());
    m_core->ActiveApplication.EngineManager = std::make_shared<TzqClientEngineManager>();
    const QString library = m_dir.file(QStringLiteral("userexit.so"));
    EXPECT_TRUE(QFile::copy(zq::test::BuiltSampleEngine(QStringLiteral("zqtest_userexit")), library));
    TzqSchemeField field = schemeField(Name);
    TzqUserExit exit;
    exit.Name = QStringLiteral("Lookup");
    exit.Displaytext = QStringLiteral("Look up");
    exit.Path = library;
    exit.Hash = TzqMD5::GetMD5FromFile(library);
    exit.UnicodeSupport = true;
    field.UserExits << exit;
    return field;
}

} // namespace zq::dovra::test

// The index mask's host: what the mask reaches of the core (zqMaskHost.h); and the mask's
// operations under the names the program and the scripts know, each handing the call to the mask
// the core holds (zqIndexMask.h).

#include "client/zqDovraHelper.h"
#include "client/zqDovraThreads.h"

#include <QtCore/QTime>

namespace zq::dovra {

// ---- The mask's host ----

QString TzqDovraTools::SettingsLanguage() const
{
    return GetUserLanguage();
}

QString TzqDovraTools::ServerDateFormat() const
{
    return YonxClient->ServerInfo.DateFormat;
}

QString TzqDovraTools::LogonUserName() const
{
    return YonxClient->UserName;
}

void TzqDovraTools::CountKeyPress()
{
    ++Statistics[QTime::currentTime().hour()].KeysPressed;
}

void TzqDovraTools::ProcessMessages()
{
    if (WindowHost)
        WindowHost->ProcessMessages();
}

void TzqDovraTools::ShowZone(qint32 Page, const TRelRect &Zone, bool ExactSize)
{
    if (WindowHost)
        WindowHost->ShowZone(Page, Zone, ExactSize);
}

void TzqDovraTools::RefreshWindow()
{
    if (WindowHost)
        WindowHost->RefreshStates();
}

void TzqDovraTools::ResetFieldTraining()
{
    InitFieldTraining();
}

std::shared_ptr<TzqEventScripter> TzqDovraTools::MaskScript(TzqScriptType Type, const QString &Name,
                                                            const QByteArray &Script)
{
    return InitScriptEngine(GetScriptTag(Type, Name), Script);
}

bool TzqDovraTools::UserexitLibraryMatches(const QString &Path, const QByteArray &Hash) const
{
    return EngineLibraryMatches(Path, Hash);
}

// ---- The mask's operations under the core's names ----

void TzqDovraTools::ClearIndexMask()
{
    IndexMask.ClearIndexMask();
}

void TzqDovraTools::SetHeaderFieldValue(qint32 FieldId, const QString &Value)
{
    IndexMask.SetHeaderFieldValue(FieldId, Value);
}

void TzqDovraTools::SetHeaderFieldValueExt(qint32 FieldId, const QString &Value, double Confidence,
                                           const TRelRect &Zone, qint32 Page)
{
    IndexMask.SetHeaderFieldValueExt(FieldId, Value, Confidence, Zone, Page);
}

bool TzqDovraTools::SetTableFieldValue(qint32 Col, qint32 Row, const QString &Value)
{
    return IndexMask.SetTableFieldValue(Col, Row, Value);
}

void TzqDovraTools::PrepareTableRow(qint32 Row)
{
    IndexMask.PrepareTableRow(Row);
}

void TzqDovraTools::PrepareIndexMask(bool OnLoadApplication)
{
    IndexMask.PrepareIndexMask(OnLoadApplication);
}

void TzqDovraTools::RestoreIndexMask()
{
    IndexMask.RestoreIndexMask();
}

rtl::Variant TzqDovraTools::GetDirectFieldValue(const QString &Field, bool UserValue) const
{
    return IndexMask.GetDirectFieldValue(Field, UserValue);
}

rtl::Variant TzqDovraTools::GetFieldValue(const QString &Field) const
{
    return IndexMask.GetFieldValue(Field);
}

void TzqDovraTools::GetValuesFromIndexMask(bool Header, bool Table, qint32 FieldId, bool EnterEvent)
{
    IndexMask.GetValuesFromIndexMask(Header, Table, FieldId, EnterEvent);
}

void TzqDovraTools::SetIndexMaskStatusIndicators()
{
    IndexMask.SetIndexMaskStatusIndicators();
}

void TzqDovraTools::HeaderFieldDropDownEvent(QObject *Sender)
{
    IndexMask.HeaderFieldDropDownEvent(Sender);
}

void TzqDovraTools::ShowTableFieldStatusMessage(qint32 Column, qint32 Row)
{
    IndexMask.ShowTableFieldStatusMessage(Column, Row);
}

void TzqDovraTools::JumpToFirstHeaderIndexField()
{
    IndexMask.JumpToFirstHeaderIndexField();
}

void TzqDovraTools::FocusHeaderFieldAndExecuteEnterEvent(qint32 FieldId)
{
    IndexMask.FocusHeaderFieldAndExecuteEnterEvent(FieldId);
}

void TzqDovraTools::JumpToNextHeaderIndexField(qint32 SourceField)
{
    IndexMask.JumpToNextHeaderIndexField(SourceField);
}

void TzqDovraTools::JumpToNextTableIndexField(qint32 SourceField)
{
    IndexMask.JumpToNextTableIndexField(SourceField);
}

bool TzqDovraTools::SetFieldFocus(qint32 FieldId)
{
    return IndexMask.SetFieldFocus(FieldId);
}

bool TzqDovraTools::GetFieldFocusState(qint32 FieldId) const
{
    return IndexMask.GetFieldFocusState(FieldId);
}

void TzqDovraTools::JumpToWarningField()
{
    IndexMask.JumpToWarningField();
}

void TzqDovraTools::JumpToNextWarningField()
{
    IndexMask.JumpToNextWarningField();
}

bool TzqDovraTools::CheckFieldContent(bool QuickCheck, double Confidence, TzqFieldState State,
                                      const rtl::Variant &Value, const QString &CompiledValue,
                                      const TzqSchemeField &Field, qint32 Row, TzqWorkSpace WorkSpace,
                                      rtl::TStringList &Messages) const
{
    return IndexMask.CheckFieldContent(QuickCheck, Confidence, State, Value, CompiledValue, Field, Row,
                                       WorkSpace, Messages);
}

bool TzqDovraTools::CheckIndexMask(bool QuickCheck, bool CheckHeader, bool CheckTable, qint32 FieldId)
{
    return IndexMask.CheckIndexMask(QuickCheck, CheckHeader, CheckTable, FieldId);
}

void TzqDovraTools::ResetHeaderFields()
{
    IndexMask.ResetHeaderFields();
}

void TzqDovraTools::GridDeleteRow(qint32 RowNumber)
{
    IndexMask.GridDeleteRow(RowNumber);
}

} // namespace zq::dovra

// The index mask's operations under the names the program and the scripts know: each hands the
// call to the mask the core holds (zqIndexMask.h).

#include "client/zqDovraHelper.h"

namespace zq::dovra {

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

QString TzqDovraTools::GetComboBoxInitValue(qint32 FieldId, TzqWorkSpace WorkSpace) const
{
    return IndexMask.GetComboBoxInitValue(FieldId, WorkSpace);
}

QString TzqDovraTools::GetComboBoxDisplayText(const TzqSchemeField &Field, const QString &Value,
                                              TzqWorkSpace WorkSpace) const
{
    return IndexMask.GetComboBoxDisplayText(Field, Value, WorkSpace);
}

QString TzqDovraTools::GetCompiledComboBoxValue(const TzqSchemeField &Field, const QString &Value,
                                                TzqWorkSpace WorkSpace) const
{
    return IndexMask.GetCompiledComboBoxValue(Field, Value, WorkSpace);
}

rtl::Variant TzqDovraTools::GetCompiledCheckBoxValue(bool Checked, const QString &TrueValue,
                                                     const QString &FalseValue)
{
    return TzqIndexMask::GetCompiledCheckBoxValue(Checked, TrueValue, FalseValue);
}

QString TzqDovraTools::CheckDefaultPlaceHoldersAdv(const QString &Text) const
{
    return IndexMask.CheckDefaultPlaceHoldersAdv(Text);
}

void TzqDovraTools::PrepareHeaderField(qint32 FieldId, bool OnLoadApplication)
{
    IndexMask.PrepareHeaderField(FieldId, OnLoadApplication);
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

QString TzqDovraTools::GetCompiledFieldValue(const TzqSchemeField &Field, const rtl::Variant &Value) const
{
    return IndexMask.GetCompiledFieldValue(Field, Value);
}

void TzqDovraTools::GetValuesFromIndexMask(bool Header, bool Table, qint32 FieldId, bool EnterEvent)
{
    IndexMask.GetValuesFromIndexMask(Header, Table, FieldId, EnterEvent);
}

void TzqDovraTools::SetIndexMaskStatusIndicators()
{
    IndexMask.SetIndexMaskStatusIndicators();
}

void TzqDovraTools::HeaderFieldEnterEvent(QObject *Sender)
{
    IndexMask.HeaderFieldEnterEvent(Sender);
}

void TzqDovraTools::HeaderFieldExitEvent(QObject *Sender)
{
    IndexMask.HeaderFieldExitEvent(Sender);
}

void TzqDovraTools::HeaderFieldChangeEvent(QObject *Sender)
{
    IndexMask.HeaderFieldChangeEvent(Sender);
}

void TzqDovraTools::HeaderFieldSelectEvent(QObject *Sender)
{
    IndexMask.HeaderFieldSelectEvent(Sender);
}

void TzqDovraTools::HeaderFieldDropDownEvent(QObject *Sender)
{
    IndexMask.HeaderFieldDropDownEvent(Sender);
}

void TzqDovraTools::HeaderFieldKeyUpEvent(QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift)
{
    IndexMask.HeaderFieldKeyUpEvent(Sender, Key, Shift);
}

void TzqDovraTools::HeaderFieldKeyDownEvent(QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift)
{
    IndexMask.HeaderFieldKeyDownEvent(Sender, Key, Shift);
}

void TzqDovraTools::HeaderFieldKeyPressEvent(QObject *Sender, QChar &Key, Qt::KeyboardModifiers Shift)
{
    IndexMask.HeaderFieldKeyPressEvent(Sender, Key, Shift);
}

void TzqDovraTools::HeaderFieldUsrXButtonEvent(QObject *Sender)
{
    IndexMask.HeaderFieldUsrXButtonEvent(Sender);
}

void TzqDovraTools::AddinButtonClickEvent(QObject *Sender)
{
    IndexMask.AddinButtonClickEvent(Sender);
}

void TzqDovraTools::HeaderFieldBGPaint(QObject *Sender, QPainter &Painter)
{
    IndexMask.HeaderFieldBGPaint(Sender, Painter);
}

void TzqDovraTools::ShowHeaderFieldStatusMessage(qint32 FieldId)
{
    IndexMask.ShowHeaderFieldStatusMessage(FieldId);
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

qint32 TzqDovraTools::GetSenderFieldTag(const QObject *Sender)
{
    return TzqIndexMask::GetSenderFieldTag(Sender);
}

bool TzqDovraTools::GetFieldFocusState(qint32 FieldId) const
{
    return IndexMask.GetFieldFocusState(FieldId);
}

void TzqDovraTools::SetFieldColor(QObject *Sender, TColor BGColor, TColor FontColor)
{
    TzqIndexMask::SetFieldColor(Sender, BGColor, FontColor);
}

void TzqDovraTools::RepaintHeaderFieldPaintBoxes()
{
    IndexMask.RepaintHeaderFieldPaintBoxes();
}

void TzqDovraTools::GetFieldMetrics(qint32 FieldId, qint32 &Width, QPoint &LO, qint32 &Height) const
{
    IndexMask.GetFieldMetrics(FieldId, Width, LO, Height);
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

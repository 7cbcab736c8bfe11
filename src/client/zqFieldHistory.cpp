// Field history and alternatives: the values stored in documents per header field, kept in a file
// per field, and the windows that offer them and the recognition's alternative readings.

#include "client/zqFieldHistory.h"
#include "client/Logging.h"
#include "client/zqIndexMask.h"
#include "client/zqPaths.h"
#include "client/zqStatusHost.h"
#include "client/zqWindowHost.h"

#include "platform/rtl/StrUtils.h"
#include "yonx/zqYonxPermissions.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

using namespace zq::rtl;

namespace zq::dovra {

namespace {

// Entries kept per field; the oldest stand at the end of the list and are dropped first.
constexpr qint32 kMaxHistory = 1000;
// Pixels. opensBelow and windowRect must use the same height, or the side chosen would not fit the
// window placed there.
constexpr qint32 kWindowHeight = 150;

// Extending, loading and saving all ask this, so they agree on which fields have a history. Memo
// boxes fail here although offersWindows accepts them.
bool keepsHistory(const TzqSchemeField &Field)
{
    return Field.Active && (Field.FieldType == zqSFT_Editbox || Field.FieldType == zqSFT_Combobox ||
                            Field.FieldType == zqSFT_Datebox);
}

// Technical names come from the server: only a plain name becomes a file in the history folder.
bool plainFileName(const QString &Name)
{
    // The name is appended to the history path, so a separator or a dot name could point outside
    // that folder.
    return !Name.isEmpty() && Name != u"." && Name != u".." && !Name.contains(u'/') &&
           !Name.contains(u'\\') && !Name.contains(QChar(0));
}

// Where a window of FieldHeight at Top opens: below the field when it fits on the screen, else
// above it.
bool opensBelow(const QPoint &LO, qint32 FieldHeight)
{
    // On a screen 1080 high, a field 24 high at 900 needs 900 + 24 + 150 = 1074 and opens below;
    // at 906 the sum is 1080 and it opens above. Without a screen the height counts as 0.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qint32 screenHeight = screen ? screen->geometry().height() : 0;
    return LO.y() + FieldHeight + kWindowHeight < screenHeight;
}

// Above the field one pixel row stays free: a field at 906 gets a window from 755 to 904.
QRect windowRect(const QPoint &LO, qint32 Width, qint32 Height, bool Below)
{
    return QRect(LO.x(), Below ? LO.y() + Height : LO.y() - kWindowHeight - 1, Width, kWindowHeight);
}

// A read-only combo box gets no window; the other kinds are not asked for ReadOnly here.
bool offersWindows(const TzqSchemeField &Field)
{
    return Field.FieldType == zqSFT_Editbox || Field.FieldType == zqSFT_Memobox ||
           Field.FieldType == zqSFT_Datebox || (Field.FieldType == zqSFT_Combobox && !Field.ReadOnly);
}

} // namespace

QWidget *TzqFieldHistory::dialogOwner() const
{
    TzqWindowHost *window = m_status.Window();
    return window ? window->DialogOwner() : nullptr;
}

// An empty result tells the callers to skip the field.
QString TzqFieldHistory::historyFile(const TzqSchemeField &Field) const
{
    if (!plainFileName(Field.TechnicalName)) {
        qCWarning(lcClient) << "no history file for the field" << Field.TechnicalName
                            << "(its name is no plain file name)";
        return QString();
    }
    return m_paths.GetHistoryPath() + Field.TechnicalName + QStringLiteral(".txt");
}

// Puts each field's current value at the front of its list, in memory only; SaveFieldHistory
// writes the files.
void TzqFieldHistory::ExtendFieldHistory()
{
    TzqApplication &app = m_app;
    for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i) {
        const TzqSchemeField &field = app.HeaderFieldScheme.at(i);
        if (!field.Active || field.FieldType == zqSFT_Separator)
            continue;
        TzqHeaderIndexField &f = app.HeaderFields[i];
        // A protected field keeps no history, but its last value for a kept content.
        if (keepsHistory(field) && !field.ProtectedInput) {
            const QString text = field.FieldType == zqSFT_Combobox ? VarToStr(f.Value) : f.CompiledValue;
            TStringList &list = *f.ValueList;
            // Runs backwards so that a deletion does not shift entries still to be compared. With
            // "Red", "Blue" in the list, the text "BLUE" leaves "BLUE", "Red": the newest spelling
            // wins.
            for (qint32 k = list.Count() - 1; k >= 0; --k)
                if (list.Strings(k).compare(text, Qt::CaseInsensitive) == 0)
                    list.Delete(k);
            list.Insert(0, text);
            // A loop, because loading does not limit the count and a longer file may have filled
            // the list.
            while (list.Count() > kMaxHistory)
                list.Delete(list.Count() - 1);
        }
        // Outside the history condition, so memo boxes get their last value too.
        f.LastValue = f.Value;
    }
}

// Replaces the lists by the files' lines, most recent first. A field whose file is missing or
// cannot be opened keeps the list it has.
void TzqFieldHistory::LoadFieldHistory()
{
    TzqApplication &app = m_app;
    for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i) {
        const TzqSchemeField &field = app.HeaderFieldScheme.at(i);
        if (!keepsHistory(field))
            continue;
        const QString name = historyFile(field);
        if (name.isEmpty() || !QFile::exists(name))
            continue;
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcClient) << "the history of" << field.TechnicalName
                                << "cannot be read:" << file.errorString();
            continue;
        }
        QString text = QString::fromUtf8(file.readAll());
        // Saving ends each entry with a line break; left in place, the last one would add an empty
        // entry when splitting.
        if (text.endsWith(u'\n'))
            text.chop(text.endsWith(QStringLiteral("\r\n")) ? 2 : 1);
        TStringList &list = *app.HeaderFields[i].ValueList;
        list.Clear();
        // A file holding just one line break is a history of one empty entry, whereas a file of
        // zero bytes has none. The text is empty in both cases, so the size decides.
        if (!text.isEmpty() || file.size() > 0)
            for (const QString &line : text.split(QRegularExpression(QStringLiteral("\r\n|\n"))))
                list.Add(line);
    }
    m_loaded = true;
}

// Saving comes first, since it does nothing once m_loaded is cleared.
void TzqFieldHistory::CloseFieldHistory()
{
    SaveFieldHistory();
    m_loaded = false;
}

void TzqFieldHistory::SaveFieldHistory()
{
    // Lists that were never loaded would overwrite the stored histories.
    if (!m_loaded) {
        qCDebug(lcClient) << "field histories not saved: they were not loaded";
        return;
    }
    const TzqApplication &app = m_app;
    for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i) {
        const TzqSchemeField &field = app.HeaderFieldScheme.at(i);
        if (!keepsHistory(field) || field.ProtectedInput)
            continue;
        const QString name = historyFile(field);
        if (name.isEmpty())
            continue;
        const TStringList &list = *app.HeaderFields.at(i).ValueList;
        QByteArray bytes;
        for (qint32 k = 0; k < list.Count(); ++k)
            bytes += list.Strings(k).toUtf8() + "\r\n";
        // A history that cannot be written costs that field its history, not the operation.
        QSaveFile file(name);
        // QSaveFile replaces the old file only on commit, so a failed open or a short write leaves
        // the previous history in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            qCWarning(lcClient) << "the history of" << field.TechnicalName
                                << "cannot be written:" << file.errorString();
    }
}

// Offers the list in memory and writes the chosen value to the mask; edits to the list reach the
// file with the next save.
void TzqFieldHistory::ShowFieldHistory(qint32 FieldId)
{
    TzqApplication &app = m_app;
    if (!m_rights.Fields_UseHistory || FieldId < 0 || FieldId >= app.HeaderFields.size() ||
        FieldId >= app.HeaderFieldScheme.size() || !offersWindows(app.HeaderFieldScheme.at(FieldId)))
        return;
    qint32 width = 0;
    qint32 height = 0;
    QPoint lo;
    m_mask.GetFieldMetrics(FieldId, width, lo, height);
    const bool below = opensBelow(lo, height);

    TzqHistoryChoice choice;
    choice.Owner = dialogOwner();
    choice.Geometry = windowRect(lo, width, height, below);
    TStringList &history = *app.HeaderFields[FieldId].ValueList;
    // The latest value stands next to the field.
    for (qint32 k = 0; k < history.Count(); ++k)
        choice.Values << history.Strings(below ? k : history.Count() - 1 - k);
    // Preselects the latest value. A list C, B, A is shown in that order below the field with
    // index 0, and as A, B, C above it with index 2.
    if (!choice.Values.isEmpty())
        choice.Current = below ? 0 : qint32(choice.Values.size()) - 1;
    choice.OptionsEnabled = m_rights.Fields_ManageHistory;
    TzqWindowHost *window = m_status.Window();
    if (!window)
        return;
    if (window->ChooseFromHistory(choice))
        m_mask.SetHeaderFieldValue(FieldId, choice.Value);
    // Checked apart from the choice, so edits to the list count even when no value was taken.
    if (choice.Changed) {
        history.Clear();
        const qint32 count = qint32(choice.Values.size());
        // Undoes the reversal made for a window above the field, as the list must stay most recent
        // first.
        for (qint32 k = 0; k < count; ++k)
            history.Add(choice.Values.at(below ? k : count - 1 - k));
    }
}

// Offers the readings stored in the document's metadata under the field's name; without any, no
// window opens.
void TzqFieldHistory::ShowFieldAlternatives(qint32 FieldId)
{
    TzqApplication &app = m_app;
    if (!m_rights.Fields_UseAlternatives || FieldId < 0 || FieldId >= app.HeaderFields.size() ||
        FieldId >= app.HeaderFieldScheme.size() || !offersWindows(app.HeaderFieldScheme.at(FieldId)))
        return;
    const QString name = app.HeaderFields.at(FieldId).Name;
    const TzqMetaField *meta = nullptr;
    for (const TzqMetaField &m : std::as_const(app.Document.MetaData))
        if (m.IntField == name) {
            meta = &m;
            break;
        }
    if (!meta || meta->Alternatives.isEmpty())
        return;
    // A copy, because meta points into the document's records, and the list must stay valid while
    // the window is open and the mask is written.
    const TzqAlternativeValues alternatives = meta->Alternatives;

    qint32 width = 0;
    qint32 height = 0;
    QPoint lo;
    m_mask.GetFieldMetrics(FieldId, width, lo, height);
    TzqAlternativesChoice choice;
    choice.Owner = dialogOwner();
    choice.Geometry = windowRect(lo, width, height, opensBelow(lo, height));
    choice.Alternatives = alternatives;
    // Picture 0 from a confidence of 90, picture 1 from 60, picture 2 below that; 89.5 gives 1.
    for (const TzqAlternativeValue &a : alternatives)
        choice.ConfidenceImages << (a.Confidence >= 90 ? 0 : a.Confidence >= 60 ? 1 : 2);
    // Asks for the window at each call instead of keeping the pointer.
    choice.ShowZone = [this](qint32 Page, const TRelRect &Zone, bool ExactSize) {
        if (TzqWindowHost *window = m_status.Window())
            window->ShowZone(Page, Zone, ExactSize);
    };
    TzqWindowHost *window = m_status.Window();
    const qint32 taken = window ? window->ChooseAlternative(choice) : -1;
    // Without a window host the result is -1 and the field stays as it is.
    if (taken < 0 || taken >= alternatives.size())
        return;
    const TzqAlternativeValue &chosen = alternatives.at(taken);
    // Unlike a value from the history, a reading brings its confidence, zone and page along.
    m_mask.SetHeaderFieldValueExt(FieldId, chosen.Value, chosen.Confidence, chosen.Zone, chosen.Page);
    // Runs after the value is set, so the script meets the field with the chosen reading.
    m_mask.runHeaderFieldScript(FieldId, "EventOnSelectAlternative", true, true);
}

} // namespace zq::dovra

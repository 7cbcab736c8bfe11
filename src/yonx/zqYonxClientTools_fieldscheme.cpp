// Field schemes: the header and table fields of an application's index mask, with their checks,
// lists, scripts and user exits (whose libraries the engine installer puts in the engine folder).

#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxProtocol.h"

#include "platform/rtl/Exceptions.h"
#include "system/zqCipherToolsAvu3.h"
#include "system/zqFiles.h"
#include "yonx/Logging.h"
#include "yonx/zqYonxClientApp_p.h"

#include <QtCore/QFile>

using namespace zq::rtl;

namespace zq {

namespace protocol = yonx::protocol;

namespace {

// The lines of a list text. Lines end with CR LF; the last line counts without one.
QStringList fieldListLines(const QString &text)
{
    // Splitting an empty text gives one empty line, which the next check drops, so no text means
    // no lines. A text of A, CR LF, B, CR LF splits into "A", "B" and "" and loses only the last.
    // An empty line in the middle stays, which keeps the positions that pair selection items with
    // their meanings.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// Turns a number from the server into an enumerator only inside 0..last, so a FieldType of -1 or
// one above zqSFT_Separator becomes zqSFT_Editbox. An enumerator added after the last one needs
// the caller's bound raised too, or it is read as the fallback.
template <typename E> E fieldOrdinal(qint32 value, qint32 last, E fallback)
{
    return value >= 0 && value <= last ? static_cast<E>(value) : fallback;
}

} // namespace

// For callers without a use for the RQ log-on: both values are read and decoded as usual, then
// dropped with the locals.
TzqSchemeFields TzqYonxClientTools::LoadFieldScheme(const QString &FieldScheme, const QByteArray &AppId,
                                                    QString &SubjectFields)
{
    QString user;
    QString password;
    return LoadFieldScheme(FieldScheme, AppId, SubjectFields, user, password);
}

// Sends one GetFieldScheme command and builds the fields in FieldSequence order from the parsed
// answer. The order matters, because a user exit library may be copied from an earlier field. A
// failed request, an answer that cannot be parsed or one without an active entry throws before the
// caller's strings are written.
TzqSchemeFields TzqYonxClientTools::LoadFieldScheme(const QString &FieldScheme, const QByteArray &AppId,
                                                    QString &SubjectFields, QString &RQUser,
                                                    QString &RQPassword)
{
    TzqSchemeFields result;
    const QString folder = EngineFolder(QString::fromLatin1(AppId));
    // The folder is made even when no scheme is named; the user exit paths built further down lie
    // in it. With an empty FieldScheme the call ends after this step: no request goes out and the
    // caller's strings keep their contents.
    TzqFiles::CreatePath(folder, true);
    if (FieldScheme.isEmpty())
        return result;
    GetConfig(QString(protocol::command::GetFieldScheme),
              {QString(protocol::param::Scheme) + u'=' + FieldScheme, SessionParam()});
    // A reference to the client's own parser, not a copy: another GetConfig during the loop would
    // parse a different answer into the object from which the remaining fields are read.
    const TzqConfigTools &cfg = *CfgTools;
    bool anyEntry = false;
    for (const TzqConfigPart &part : std::as_const(cfg.ConfigList))
        anyEntry = anyEntry || part.Active;
    // An answer can parse well and still hold no active entry; that counts as an error, not as a
    // scheme without fields.
    if (!anyEntry)
        throw Exception(QStringLiteral("invalid field scheme data"));

    SubjectFields = cfg.GetConfigParam(QStringLiteral("SubjectFields"), Variant(QString())).toString();
    RQUser = cfg.GetConfigParam(QStringLiteral("RQUser"), Variant(QString())).toString();
    RQPassword = QString::fromUtf8(TzqCipher::DecodeLogon(
        cfg.GetConfigParam(QStringLiteral("RQPassword"), Variant(QString())).toByteArray()));

    const QString sequence =
        cfg.GetConfigParam(QStringLiteral("FieldSequence"), Variant(QString())).toString();
    // FieldSequence sets both the number and the order of the fields: "A,B" puts A at 0 and B at
    // 1. The empty case is handled apart because splitting an empty string would give one field
    // without a name.
    const QStringList names = sequence.isEmpty() ? QStringList() : sequence.split(u',');
    result.resize(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        TzqSchemeField &f = result[i];
        TzqConfigList entries;
        cfg.GetConfigList(QStringList{QStringLiteral("Fields"), names.at(i)}, entries, false);
        auto value = [&](const QString &name, const Variant &def) {
            return TzqConfigTools::GetConfigParam(entries, name, def);
        };
        // This reader and the two after it differ only in type. Each hands its default on to the
        // lookup, so the defaults in the assignments below decide what a sparse field description
        // means.
        auto text = [&](const char *name) {
            return value(QString::fromLatin1(name), Variant(QString())).toString();
        };
        auto flag = [&](const char *name, bool def) {
            return TzqTypes::VarToBoolean(value(QString::fromLatin1(name), Variant(def)));
        };
        auto number = [&](const char *name, qint32 def) {
            return TzqTypes::VarToInteger(value(QString::fromLatin1(name), Variant(def)));
        };

        f.UserExits.clear();
        f.SelectionList.clear();
        f.xProperties.clear();
        f.DataType = zqFDT_Text;
        // Active, named entries are also kept raw, including those read into members below, so a
        // parameter this method does not know still reaches whoever uses the field.
        for (const TzqConfigPart &e : std::as_const(entries)) {
            if (!e.Active || e.Param.isEmpty())
                continue;
            TzqDocumentField p;
            p.Name = e.Param;
            p.Value = e.Value;
            p.VarType = e.Value.type();
            f.xProperties.append(std::move(p));
        }

        // Without entries of their own, Active, Visible, Enabled and Repeatable are true and the
        // other flags false.
        f.Active = flag("Active", true);
        f.TechnicalName = text("TechnicalName");
        f.DefaultAlias = text("DefaultAlias");
        f.ExternalField = text("ExternalField");
        f.Value = text("Value");
        f.SimpleFormat = text("SimpleFormat");
        f.Charset = text("Charset");
        f.FieldType = fieldOrdinal(number("FieldType", 0), zqSFT_Separator, zqSFT_Editbox);
        f.FieldColor = number("FieldColor", 16777215);
        f.FontColor = number("FontColor", 0);
        f.MaxLength = number("MaxLength", 0);
        f.MinLength = number("MinLength", 0);
        f.Width = number("Width", 0);
        f.Height = number("Height", 0);
        f.CheckboxTrue = text("CheckboxTrue");
        f.CheckboxFalse = text("CheckboxFalse");
        f.NextField = text("NextField");
        f.Visible = flag("Visible", true);
        f.Enabled = flag("Enabled", true);
        f.Mandatory = flag("Mandatory", false);
        f.ReadOnly = flag("ReadOnly", false);
        f.Numeric = flag("Numeric", false);
        f.KeepContent = flag("KeepContent", false);
        f.CharCase = fieldOrdinal(number("CharCase", 0), ecLowerCase, ecNormal);
        f.AlignToPrior = flag("AlignToPrior", false);
        f.Sorted = flag("Sorted", false);
        f.ProtectedInput = flag("ProtectedInput", false);
        f.QuoteWarn = number("QuoteWarn", 0);
        f.TrainingKeyField = flag("TrainingKeyField", false);
        f.Trainable = flag("Trainable", false);
        f.Repeatable = flag("Repeatable", true);
        f.CombiningId = flag("CombiningId", false);
        f.RecoSchemeField.clear();
        f.RQActive = flag("RQActive", false);
        f.RQConnection = text("RQConnection");
        f.RQStatement = text("RQStatement");
        const QString behaviour = UpperCaseStr(text("RQBehaviour"));
        f.RQBehaviour = behaviour == u"STATIC"    ? zqRQB_Static
                        : behaviour == u"DYNAMIC" ? zqRQB_Dynamic
                                                  : zqRQB_Unknown;
        // A query needs both a connection and a statement; with either missing, RQActive is
        // switched off whatever the server sent.
        if (f.RQConnection.isEmpty() || f.RQStatement.isEmpty())
            f.RQActive = false;

        // DataType follows from the field type, so FieldType and Numeric must be set by now. In an
        // edit box the enhanced type wins over Numeric: Numeric with "Float" ends as zqFDT_Float.
        const QString enhanced = UpperCaseStr(text("EnhancedFieldType"));
        if (f.FieldType == zqSFT_Editbox) {
            if (f.Numeric)
                f.DataType = zqFDT_Numeric;
            if (enhanced == u"FLOAT")
                f.DataType = zqFDT_Float;
            else if (enhanced == u"CURRENCY")
                f.DataType = zqFDT_Currency;
        } else if (f.FieldType == zqSFT_Checkbox) {
            // A checkbox with a text for either state keeps zqFDT_Text, since its value is then
            // one of those texts.
            if (f.CheckboxTrue.isEmpty() && f.CheckboxFalse.isEmpty())
                f.DataType = zqFDT_Boolean;
        } else if (f.FieldType == zqSFT_Datebox) {
            f.DataType = zqFDT_Date;
        }
        // Depends on the final DataType: a float without a Decimals entry gets 3, a currency 2.
        // For the other types the entry is ignored and the result is 0.
        f.Decimals = f.DataType == zqFDT_Float      ? quint16(number("Decimals", 3))
                     : f.DataType == zqFDT_Currency ? quint16(number("Decimals", 2))
                                                    : quint16(0);

        f.Descriptions.clear();
        f.DisplayTexts.clear();
        const QString description =
            LangCode.isEmpty()
                ? QString()
                : value(QStringLiteral("Description_") + LangCode, Variant(QString())).toString();
        // With LangCode "DE", Description_DE is tried first and the plain Description second. The
        // display text further down falls back to DefaultAlias instead.
        f.Description = description.isEmpty() ? text("Description") : description;
        const QString display =
            LangCode.isEmpty()
                ? QString()
                : value(QStringLiteral("DisplayText_") + LangCode, Variant(QString())).toString();
        f.DisplayText = display.isEmpty() ? f.DefaultAlias : display;

        const QStringList items =
            fieldListLines(value(QStringLiteral("SelectionList_") + LangCode, Variant(QString())).toString());
        const QStringList meanings =
            fieldListLines(value(QStringLiteral("MeaningList_") + LangCode, Variant(QString())).toString());
        // Items and meanings are paired by position. Three items with two meanings leave the third
        // meaning empty; surplus meanings are ignored.
        for (qsizetype k = 0; k < items.size(); ++k)
            f.SelectionList.append({LangCode, items.at(k), k < meanings.size() ? meanings.at(k) : QString()});

        f.ScriptActive = flag("ScriptActive", false);
        if (f.ScriptActive) {
            f.ScriptName = text("ScriptNode");
            // Without a node name the script stands in the field's own entries. With one it is
            // read from that node of the answer, and only then are resources loaded, from the
            // Resources below the same node.
            if (f.ScriptName.isEmpty()) {
                f.Script = value(QStringLiteral("Script"), Variant(QString())).toByteArray();
            } else {
                f.Script = cfg.GetConfigParam(QStringList{f.ScriptName, QStringLiteral("Script")},
                                              Variant(QString()))
                               .toByteArray();
                LoadResources(
                    cfg, TzqConfigTools::GetPathString({f.ScriptName, QStringLiteral("Resources")}, true),
                    f.ScriptResources);
            }
        }

        // User exits in the client's language or for all languages, in entry order.
        for (const TzqConfigPart &e : std::as_const(entries)) {
            if (!e.Active || !e.Param.startsWith(u"Userexit"))
                continue;
            // The last two characters of the parameter name are the language: "Userexit1DE" is
            // taken for LangCode "DE", and a name ending in "XX" for every language.
            const QString code = e.Param.right(2);
            if (code != LangCode && code != u"XX")
                continue;
            const QString entry = e.Value.toString();
            // The first comma separates engine and caption: "Check,Run, then save" builds the
            // engine name from "Check" and shows "Run, then save". Without a comma the whole value
            // is the caption and the engine is "/Userexits".
            const qsizetype comma = entry.indexOf(u',');
            TzqUserExit exit;
            exit.Name = comma < 0 ? QStringLiteral("/Userexits")
                                  : yonx_p::YonxEngineName(QStringLiteral("/Userexits"), entry.left(comma));
            exit.Displaytext = comma < 0 ? entry : entry.mid(comma + 1);
            exit.LangCode = code;
            // The technical name is part of the path, so two fields using the same engine have
            // separate library files. That is why an earlier library is copied instead of being
            // pointed to.
            exit.Path = yonx_p::YonxEngineLibrary(folder, QStringLiteral("zqUSXEngine_"),
                                                  f.TechnicalName + u'_' + exit.Name);
            exit.Hash =
                cfg.GetConfigParam(QStringList{QStringLiteral("Engines"), exit.Name, QStringLiteral("Hash")},
                                   Variant(QString()))
                    .toByteArray();

            // A library fetched for an earlier field serves this one when it is the same engine
            // at the same hash.
            bool shared = false;
            // Looks back from the nearest earlier field; those entries are complete because fields
            // are built in order.
            for (qsizetype j = i - 1; j >= 0 && !shared; --j)
                for (const TzqUserExit &other : std::as_const(result.at(j).UserExits)) {
                    // An empty hash proves nothing about the contents, so such a library is not
                    // shared.
                    if (other.Hash.isEmpty() || other.Hash != exit.Hash || other.Name != exit.Name)
                        continue;
                    // The library with its hash and digest files.
                    const QStringList from{other.Path, yonx_p::YonxEngineHashFile(other.Path),
                                           yonx_p::YonxEngineDigestFile(other.Path)};
                    const QStringList to{exit.Path, yonx_p::YonxEngineHashFile(exit.Path),
                                         yonx_p::YonxEngineDigestFile(exit.Path)};
                    bool copied = true;
                    for (qsizetype n = 0; n < from.size(); ++n) {
                        // QFile::copy does not overwrite, so a file left from an earlier run would
                        // make the copy fail.
                        QFile::remove(to[n]);
                        // The copy stands before the "&&", so the remaining files are still tried
                        // after one has failed.
                        copied = QFile::copy(from[n], to[n]) && copied;
                    }
                    if (!copied)
                        qCWarning(lcYonx) << "user exit library" << other.Path << "not copied to" << exit.Path
                                          << "; it is fetched instead";
                    // Set after a failed copy as well: the search ends at the first matching
                    // engine, and LoadEngine is called in either case.
                    shared = true;
                    break;
                }

            // LoadEngine comes after the copy, so it finds the copied files in place. It also
            // fills Config and UnicodeSupport; the script it hands back is not kept for a user
            // exit.
            QByteArray script;
            LoadEngine(cfg.ConfigList, exit.Name,
                       TzqConfigTools::GetPathString({QStringLiteral("Engines"), exit.Name}, true), exit.Path,
                       exit.Hash, exit.Config, script, exit.UnicodeSupport);
            f.UserExits.append(std::move(exit));
        }
    }
    return result;
}

} // namespace zq

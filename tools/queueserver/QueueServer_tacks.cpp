// Tack transfer and export. A tack handed to a session (by the tack list of a queue that
// validates single documents, or fetched to be shown) is locked in the database, so every server
// on that database refuses it to the other sessions; a session holds one tack at a time, and
// closing its application or the session frees it. Writes to a tack need that no other session
// holds it, which the commands' checks make sure of; a save based on a version of the tack is
// refused once another was stored after it.

#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/rtl/Exceptions.h"
#include "system/zqConfigTools.h"

#include <QtCore/QRegularExpression>

#include <limits>

using namespace zq::rtl;

namespace zq::qserver {

namespace {

using namespace wire;
using P = TzqYonxPermissions;

// The tack list has no page size on the wire: it lists every tack the user sees.
constexpr qint32 kWholeTackList = std::numeric_limits<qint32>::max();

// A text without the folders of the paths it names (their file names stay).
QString withoutFolders(QString text)
{
    static const QRegularExpression folders(
        QStringLiteral("(?<![\\w.~-])(?:[A-Za-z]:)?[/\\\\](?:[^/\\\\\\s\"'()<>]+[/\\\\])+"));
    return text.replace(folders, QString());
}

// The answer to an export: the tacks the run set aside and those it left waiting, each with its
// reason. The reasons name the files at fault, but not the server's folders: the store's log keeps
// them whole.
QByteArray exportAnswer(const TzqExportOutcome &outcome)
{
    TzqConfigTools cfg;
    cfg.AllowMultiParams = true;
    const auto add = [&cfg](QLatin1StringView entry, const QString &tack, const QString &reason) {
        const qint32 slot =
            TzqConfigTools::AddConfigParam(cfg.ConfigList, QString(entry), Variant(tack), false);
        cfg.AddAttribute(slot, QString(answer::ExportFailedReason), Variant(reason));
    };
    for (const auto &[tack, reason] : outcome.Failed)
        add(answer::ExportFailed, tack, withoutFolders(reason));
    for (const QString &tack : outcome.Waiting)
        add(answer::ExportWaiting, tack,
            QStringLiteral("its destination queue is in use; it stays marked for export and a later run "
                           "moves it"));
    return cfg.BuiltConfigString(QString(answer::ExportRoot), false, false, false);
}

// The rights with which a tack's index data is saved.
const RightChoice kSavingRights{&P::Bindings_Save, &P::Bindings_SingleExport, &P::Bindings_Export};

// Whether a note came back as it is stored: the XML it travels in turns line breaks into LF.
bool sameNote(const QString &stored, const QString &sent)
{
    QString a = stored, b = sent;
    return a.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed() ==
           b.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
}

} // namespace

void QueueServer::Private::registerTackCommands()
{
    Commands.add({command::GetTackList,
                  "GET",
                  true,
                  {{param::Queue, Ref::Application}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      const TzqYonxWorkQueue &wq = r.application();
                      // The session's own user, whatever user the request names, and the stack the
                      // session registered for the application, as for its blob lists.
                      const QString stack = sessionStackId(r, wq.Id);
                      const QString queue = r.param(param::Queue);
                      if (wq.SingleInstance || !wq.SingleDocValidation) {
                          a.Body = Store->GetQueueRecordHeadersXML(
                              queue, r.Session.User, stack, TIdType(r.Session.Id), kWholeTackList, QString());
                          return;
                      }
                      try {
                          a.Body = Sessions->handOutTackXML(queue, wq.Id, r.Session, stack);
                      } catch (const Exception &e) {
                          qCWarning(lcQueueServer)
                              << "no tack handed to session" << sessionMark(r.Session.Id) << ":" << e.Message;
                          throw CommandError{503, e.Message};
                      }
                  }});

    Commands.add({command::GetTack,
                  "GET",
                  true,
                  {{param::Id, Ref::Tack}, {param::Open, Ref::Text}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      // Only a tack fetched to be shown is locked (the session's other lock goes);
                      // a fetch for the cache holds nothing.
                      if (r.flag(param::Open) &&
                          !Sessions->lockTack(r.Session.Id, r.application().Id, TIdType(r.TackId)))
                          throw CommandError{423, QStringLiteral("tack ") + r.TackId +
                                                      QStringLiteral(" is locked by another session")};
                      // The version is read before the tack: a change in between makes the copy
                      // newer than its version, so a save of it is refused rather than let through.
                      const QString version = Store->tackVersion(r.TackId);
                      a.Body = Store->GetQueueRecordXML(TIdType(r.TackId), true, false);
                      a.Headers.append({wireBytes(answer::TackVersionHeader), version.toLatin1()});
                  }});

    Commands.add({command::DocumentUpdate,
                  "PUT",
                  true,
                  {{param::Version, Ref::Text}},
                  Body::Document,
                  // Saved by the save and by a release or export of a changed tack, and by the note's
                  // commands. A changed note needs the right of the note command that changes it.
                  anyRightThenBy(kSavingRights + RightChoice{&P::Notes_Edit, &P::Notes_Delete},
                                 [this](Request &r) -> QList<RightChoice> {
                                     const std::optional<QString> note = Store->noteOfTack(r.TackId);
                                     if (!note || sameNote(*note, r.Document.Messages))
                                         return {};
                                     if (r.Document.Messages.trimmed().isEmpty())
                                         return {{&P::Notes_Edit, &P::Notes_Delete}};
                                     return {{&P::Notes_Edit}};
                                 }),
                  [this](Request &r, http::ServerResponse &a) {
                      a.Code = 201;
                      // Without a right of the save, only the note changes: the rest stays as stored.
                      if (!holdsOneOf(r, kSavingRights)) {
                          Store->UpdateQueueRecordNote(TIdType(r.TackId), r.Document.Messages,
                                                       r.Session.User);
                          a.Headers.append({wireBytes(answer::TackVersionHeader),
                                            Store->tackVersion(r.TackId).toLatin1()});
                          return;
                      }
                      // The session's user is the one who changed it, whatever the request names.
                      r.Document.UserName = r.Session.User;
                      // A change based on a version is refused once another one was stored after
                      // it; a request without a version is written as it comes.
                      QString version;
                      if (!Store->UpdateQueueRecord(r.Document, r.Session.User,
                                                    r.param(param::Version).trimmed().left(32), &version))
                          throw CommandError{409, QStringLiteral("tack ") + r.TackId +
                                                      QStringLiteral(" was changed by another session")};
                      a.Headers.append({wireBytes(answer::TackVersionHeader), version.toLatin1()});
                  }});

    Commands.add(
        {command::DeleteTack,
         "GET",
         true,
         {{param::Id, Ref::HeldTack}, {param::KeepBlobs, Ref::Text}},
         Body::None,
         rightsBy([this](Request &r) -> QList<RightChoice> {
             if (r.flag(param::KeepBlobs))
                 return {{&P::Bindings_Release}};
             // A tack handed over to an outside system is deleted as released; one whose
             // last page was deleted or moved away goes with that page.
             RightChoice choice{&P::Bindings_Delete, &P::Bindings_DeleteAll, &P::Bindings_SingleExport};
             if (Store->blobCountOfTack(r.TackId) == 0)
                 choice << &P::Documents_Delete << &P::Bindings_PageReallocation;
             return {choice};
         }),
         [this](Request &r, http::ServerResponse &a) {
             a.Body =
                 Store->GetDeleteQueueRecordXML(TIdType(r.TackId), r.flag(param::KeepBlobs), r.Session.User);
             Sessions->releaseTack(TIdType(r.TackId));
         }});

    // Linked blobs must be loose blobs of this queue: the store refuses any other.
    Commands.add({command::DocumentUpload,
                  "PUT",
                  true,
                  {{param::Queue, Ref::Application}, {param::JustLinkRefs, Ref::Text}},
                  Body::NewDocument,
                  rightsBy([](Request &r) -> QList<RightChoice> {
                      // A tack made of pages of the stack, or a document imported with its pages.
                      return {{r.flag(param::JustLinkRefs) ? &P::Bindings_Create : &P::Bindings_Import}};
                  }),
                  [this](Request &r, http::ServerResponse &a) {
                      Store->createReceivedRecord(r.Document, r.param(param::Queue),
                                                  r.flag(param::JustLinkRefs), zqTM_Copy, r.Session.User);
                      a.Code = 201;
                      a.Headers.append({wireBytes(answer::DocIdHeader), r.Document.Id.toByteArray()});
                  }});

    // The tacks are marked and exported before the answer, which names the tacks the run set
    // aside and those it left waiting; a run that could not take place is no success.
    Commands.add({command::Export,
                  "PUT",
                  true,
                  {},
                  Body::TackList,
                  anyRight({&P::Bindings_Export, &P::Bindings_SingleExport}),
                  [this](Request &r, http::ServerResponse &a) {
                      const TzqExportOutcome outcome = Sessions->exportTacks(r.ExportTacks, r.Session.User);
                      if (!outcome.Ran)
                          throw CommandError{503, outcome.Reason};
                      a.Body = exportAnswer(outcome);
                  }});
}

} // namespace zq::qserver

#pragma once

// The client core of the benchmarks against the local queue server: a window host that logs on as
// "bench", and an application queue filled with pages, some uploaded through the client (the
// compiler threads fetch them), the rest put straight into the store (pages of earlier sessions).

#include "client/zqDovraHelper.h"
#include "platform/db/Database.h"

#include "BenchQueueServer.h"

#include <QtCore/QCoreApplication>

#include <iostream>

namespace zq::bench {

// Logs on with a session of its own; every other window is answered at once.
class BenchWindowHost : public dovra::TzqWindowHost
{
public:
    QString url;
    dovra::TzqModalResult MessageBox(const dovra::TzqMessageBox &Box) override
    {
        std::cerr << "message: " << Box.Text.toStdString() << '\n';
        return dovra::mrOk;
    }
    bool LogOn(const dovra::TzqLogonRequest &, dovra::TzqLogonResult &Result) override
    {
        TzqYonxClientTools c(url);
        c.UserName = QStringLiteral("bench");
        c.Password = QStringLiteral("bench-pw");
        if (!c.CreateSession())
            return false;
        Result.SessionId = c.SessionId;
        Result.InstanceToken = c.YonxInstanceToken;
        Result.ServerUrl = url;
        Result.UserName = c.UserName;
        Result.Password = c.Password;
        return true;
    }
    std::unique_ptr<dovra::TzqWaitWindow> CreateWaitWindow() override { return nullptr; }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    // No operator: every question is cancelled.
    bool ChooseFromHistory(dovra::TzqHistoryChoice &) override { return false; }
    qint32 ChooseAlternative(const dovra::TzqAlternativesChoice &) override { return -1; }
    bool AskText(dovra::TzqTextRequest &) override { return false; }
    bool EditNote(dovra::TzqNoteRequest &) override { return false; }
    QStringList AskOpenFileNames(const dovra::TzqFileRequest &) override { return {}; }
    QString AskSaveFileName(const dovra::TzqFileRequest &) override { return {}; }
    void RepaintWindow(bool) override {}
    void ShowPage(const TIdType &) override {}
    void ClosePage() override {}
    void RepaintPage(const TIdType &) override {}
    void ShowZone(qint32, const TRelRect &, bool) override {}
    void ShowPreview(const QString &, qint32) override {}
    void RefreshStates() override {}
    void DisableDesktop() override {}
    void EnableDesktop() override {}
    void OverrideCursor(Qt::CursorShape) override {}
    void RestoreCursor() override {}
    void PrepareScanView(bool) override {}
    void RestoreScanView() override {}
    void ShowListPage(TzqWorkStack, qint32) override {}
    void RepaintStack() override {}
    std::optional<QPoint> ListRowPosition(TzqWorkStack, qint32) override { return std::nullopt; }
    void RefreshBindings() override {}
    void ShowHeldZones() override {}
    void HideHeldZones() override {}
    QWidget *DropTarget() override { return nullptr; }
    QWidget *DialogOwner() override { return nullptr; }
    QWidget *MaskCanvas() override { return nullptr; }
    void FocusMaskPanel() override {}
    void AddAddinButton(TzqWorkStack, QWidget *) override {}
    QPixmap SmallImage(qint32) override { return {}; }
    void ShowStatusItem(qint32, const dovra::TzqStatusItem &) override {}
};

// Pages 0 to Uploaded - 1 go up through the client from ScanFile ("scan N"); pages Uploaded to
// Total - 1 are rows of the store only ("earlier N", of the given extension and MIME type). False
// with Server.why set when the log-on fails.
inline bool fillQueue(BenchQueueServer &Server, const QString &Queue, const QString &QueueId,
                      const QString &ScanFile, int Uploaded, int Total, const QString &Extension,
                      const QString &MimeType)
{
    TzqYonxClientTools c(Server.server->url());
    c.UserName = QStringLiteral("bench");
    c.Password = QStringLiteral("bench-pw");
    if (!c.CreateSession()) {
        Server.why = QStringLiteral("log-on failed: ") + c.Message;
        return false;
    }
    for (int i = 0; i < Uploaded; ++i)
        c.UploadBlob(ScanFile, QStringLiteral("scan %1").arg(i), Queue, TIdType(), TIdType(), i, false,
                     false);
    db::Connection db(Server.cs);
    db.Open();
    db.BeginTrans();
    for (int i = Uploaded; i < Total; ++i)
        db.Execute(QStringLiteral("INSERT INTO zq_yonx_blobs (ID, SORTID, QUEUEID, STATE, CREATIONDATE, "
                                  "EXTENSION, MIMETYPE, BLOBNAME, BLOBSIZE) VALUES ('%1', %2, '%3', 'IDLE', "
                                  "'20260101000000000', '%4', '%5', 'earlier %2', 1000)")
                       .arg(i, 32, 16, QLatin1Char('0'))
                       .arg(i)
                       .arg(QueueId, Extension, MimeType));
    db.CommitTrans();
    return true;
}

// The core logged on to the server through WindowHost, its queues loaded; False when that fails.
inline bool logOnCore(dovra::TzqDovraTools &Core, BenchWindowHost &WindowHost, const QString &Url)
{
    WindowHost.url = Url;
    Core.WindowHost = &WindowHost;
    Core.YonxServerURL = Core.YonxClient->ServerURL = Url;
    if (!Core.Login() || !Core.Initialize()) {
        std::cerr << "log-on failed\n";
        return false;
    }
    Core.LoadYonxQueues();
    return true;
}

} // namespace zq::bench

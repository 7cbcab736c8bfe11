/*
 * Runs the scan engine against a SANE test device or a simulated one, with import threads that
 * move files instead of uploading them. The engine asks the factory for a thread; that thread
 * polls the engine for a file, runs the fixture's Import on it and hands the result back. Import
 * runs on those threads, while the texts, messages and previews the engine reports are collected
 * in lists for the test to read afterwards.
 */
#pragma once

#include "client/zqDovraScanEngine.h"
#include "support/SaneTestDevice.h"
#include "support/TempDir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace zq::test {

// An import thread of the simplest kind: it takes each scanned file, moves it into the cache
// folder (or fails it when the fixture says so) and hands it back.
class FakeImportThread : public dovra::TzqScanImportThread
{
public:
    using Work = std::function<void(dovra::TzqScanBlob &Blob)>;
    FakeImportThread(dovra::TzqScanImportThreadSettings Settings, Work Job)
        : m_settings(std::move(Settings)), m_job(std::move(Job))
    {}
    // Joins without asking for a stop, so Terminate() has to come first; otherwise the loop keeps
    // polling and the join does not return.
    ~FakeImportThread() override { WaitFor(); }
    void Start() override
    {
        m_thread = std::jthread([this](std::stop_token stop) {
            // The stop is checked between files, so a file already taken is still processed and
            // handed back.
            while (!stop.stop_requested()) {
                dovra::TzqScanBlob blob;
                // The callbacks get the thread number plus one while OnTerminate gets it
                // unchanged: thread 0 asks for work as 1 and reports its end as 0.
                m_settings.GetBlobJobCallBackProc(quint32(m_settings.ThreadNum + 1), blob);
                if (!blob.Active) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                m_job(blob);
                m_settings.SetBlobJobCallBackProc(quint32(m_settings.ThreadNum + 1), blob);
            }
            // Runs on the worker itself, so a handler must not join this thread.
            if (m_settings.OnTerminate)
                m_settings.OnTerminate(m_settings.ThreadNum);
        });
    }
    void Terminate() override { m_thread.request_stop(); }
    void WaitFor() override
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    dovra::TzqScanImportThreadSettings m_settings;
    Work m_job;
    std::jthread m_thread;
};

// One call of the wait form callback; its fourth, boolean argument is not kept.
struct WaitText
{
    QString Status;
    qint32 Progress;
    QString Operation;
};

class ScanEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.TempPath = dir.file(QStringLiteral("scan"));
        // The trailing slash matters, because Import appends the file's id directly to this path.
        engine.BlobCachePath = dir.file(QStringLiteral("cache/"));
        QDir().mkpath(engine.BlobCachePath);
        engine.SimulationPath = dir.file(QStringLiteral("sim"));
        QDir().mkpath(engine.SimulationPath);
        engine.Debug = false;
        engine.MaxThreads = 3;
        engine.ImportThreadFactory = [this](const dovra::TzqScanImportThreadSettings &Settings) {
            {
                // Held just for the append, not while the thread object is made.
                std::lock_guard lock(mutex);
                settingsSeen.append(Settings);
            }
            return std::make_unique<FakeImportThread>(Settings,
                                                      [this](dovra::TzqScanBlob &Blob) { Import(Blob); });
        };
        engine.SetOnSetWaitFormText(
            [this](const QString &Status, qint32 Progress, const QString &Operation, bool) {
                waitTexts.append({Status, Progress, Operation});
            });
        engine.SetOnShowMessage([this](const QString &Text, const QString &Details) {
            messages.append(Details.isEmpty() ? Text : Text + u'|' + Details);
        });
        engine.PreviewCallBack = [this](const QString &File, qint32 Page) { previews.append({File, Page}); };
    }

    // What the fake import does with one file.
    void Import(dovra::TzqScanBlob &Blob)
    {
        // Fails the file before it is moved, so it stays at its scanned path.
        if (!failName.isEmpty() && Blob.Name == failName) {
            Blob.Error = true;
            Blob.Message = QStringLiteral("upload failed");
            return;
        }
        const QString cached = engine.BlobCachePath + Blob.Id.toString() + Blob.Extension;
        // The rename fails if the cache already has a file of that name, so a duplicate id shows
        // up as an error.
        if (!QFile::rename(Blob.Path, cached)) {
            Blob.Error = true;
            Blob.Message = QStringLiteral("cannot move ") + Blob.Path;
        }
        ++imported;
    }

    static dovra::TzqScannerProfile SaneProfile(dovra::TzqPixelType PixelType, dovra::TzqScanSource Source)
    {
        dovra::TzqScannerProfile p;
        p.Active = true;
        p.Name = QStringLiteral("sane");
        p.Technology = dovra::TzqScannerTechnology::zqST_TWAIN;
        p.Device = SaneTestDevice::deviceName();
        p.Resolution = 50;
        p.PixelType = PixelType;
        p.ScanSource = Source;
        p.JpegQuality = 90;
        p.PageSize = QStringLiteral("A7");
        p.Preview = true;
        return p;
    }

    // For the simulation the device field carries the file mask instead of a device name.
    dovra::TzqScannerProfile SimulationProfile(const QString &Mask)
    {
        dovra::TzqScannerProfile p;
        p.Active = true;
        p.Name = QStringLiteral("simulation");
        p.Technology = dovra::TzqScannerTechnology::zqST_Simulation;
        p.Device = Mask;
        return p;
    }

    // The recorded files of the last scan, in table order.
    QList<dovra::TzqScanBlob> Recorded() const
    {
        // Unused and disabled slots are skipped, so a position in this list is not an index into
        // engine.Blobs.
        QList<dovra::TzqScanBlob> list;
        for (const dovra::TzqScanBlob &b : engine.Blobs) {
            if (b.Active && !b.Disabled)
                list.append(b);
        }
        return list;
    }

    QStringList WaitStatuses() const
    {
        QStringList list;
        for (const WaitText &w : waitTexts)
            list << w.Status;
        return list;
    }

    SaneTestDevice sane;
    TempDir dir;
    dovra::TzqScanEngine engine;
    std::mutex mutex;
    QList<dovra::TzqScanImportThreadSettings> settingsSeen;
    // Atomic because several import threads can count at the same time.
    std::atomic<int> imported = 0;
    // Empty means that no file is made to fail. Import threads read it without a lock, so set it
    // before the scan starts.
    QString failName;
    QList<WaitText> waitTexts;
    QStringList messages;
    QList<QPair<QString, qint32>> previews;
};

} // namespace zq::test

#pragma once

// The main window and the start-up under test: the client tests' private installation, the local
// queue server with the demo application of scripts/run, and a folder for screenshots.

#include "ClientFixture.h"

#include <QtCore/QString>
#include <QtGui/QImage>

#include <functional>

namespace zq::dovra::test {

// Each test has a runtime folder of its own, so the single-instance lock of other test processes is
// not seen; a start's lock is given back at the end.
class MainTest : public ClientTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // The demo application (as scripts/run sets it up) with Pages sample pages on its stack, and a
    // server on it; alice has every right. Training: the demo queue trains into a project and the
    // server asks for training after each release.
    void serveDemo(int Pages = 3, bool Training = false);
    // Run by serveDemo on the configuration before the server starts: a test's own settings.
    std::function<void()> m_beforeServe;
    // Releases land in the processing queue that the installation's data link names: a table in the
    // server's own database, set up as scripts/run sets up the demo's.
    void prepareExport();
    // Saves a screenshot where people look at them; the file's path.
    static QString saveArtifact(const QString &Name, const QImage &Image);
    static QString demoSeedProgram();

private:
    QByteArray m_savedRuntime;
};

inline const QString kDemoQueue = QStringLiteral("/YONX/DOVRA/Demo Invoices");
inline const QString kDemoQueueId = QStringLiteral("d0d0a11ce0000000000000000000d0d0");
// The tack that the tests which bind a tack by hand give it.
inline const TIdType kTack("7ac00000000000000000000000000001");

} // namespace zq::dovra::test

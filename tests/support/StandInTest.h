#pragma once

// A fixture whose outside programs are copies of the stand-in, each recording its calls in log.

#include "platform/os/ExternalTools.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

namespace zq::test {

class StandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        log = dir.file(QStringLiteral("calls.log"));
        qputenv("ZQ_STANDIN_LOG", QFile::encodeName(log));
    }
    void TearDown() override
    {
        for (const char *name : {"ZQ_STANDIN_LOG", "ZQ_STANDIN_STATE", "ZQ_STANDIN_EXIT",
                                 "ZQ_STANDIN_AFTER_START", "XDG_SESSION_ID"})
            qunsetenv(name);
        for (os::ExternalTool tool :
             {os::ExternalTool::Systemctl, os::ExternalTool::Loginctl, os::ExternalTool::XdgOpen,
              os::ExternalTool::XdgEmail, os::ExternalTool::UpdateMimeDatabase})
            os::SetExternalToolProgram(tool, QString());
    }

    // The stand-in runs in place of the tool, called by name.
    QString replaceTool(os::ExternalTool tool, const QString &name)
    {
        const QString program = installStandIn(dir.path(), name);
        os::SetExternalToolProgram(tool, program);
        return program;
    }
    QList<StandInCall> calls() const { return readStandInLog(log); }

    TempDir dir;
    QString log;
};

} // namespace zq::test

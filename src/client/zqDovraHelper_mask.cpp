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

// ---- The mask's operations the scripts know and the core's own ----

void TzqDovraTools::PrepareTableRow(qint32 Row)
{
    IndexMask.PrepareTableRow(Row);
}

void TzqDovraTools::PrepareIndexMask(bool OnLoadApplication)
{
    IndexMask.PrepareIndexMask(OnLoadApplication);
    // A mask made anew holds no edits: what was typed before went into a binding or was dropped.
    ActiveApplication.View.IndexChanged = false;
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

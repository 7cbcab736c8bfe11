#pragma once

// The user's rights as the queue server grants them, apart from its client, so that whoever only
// decides by rights (the window's command rules) needs nothing else of the client.

#include <QtCore/QList>

namespace zq {

// The user's rights. A right the server does not send is denied.
struct TzqYonxPermissions
{
    bool Application_Select = false;
    bool Application_Close = false;
    bool Application_ManageFavorites = false;
    bool Bindings_Import = false;
    bool Bindings_Delete = false;
    bool Bindings_DeleteAll = false;
    bool Bindings_Release = false;
    bool Bindings_Create = false;
    bool Bindings_Save = false;
    bool Bindings_Export = false;
    bool Bindings_ExportToFilesystem = false;
    bool Bindings_SingleExport = false;
    bool Bindings_Refresh = false;
    bool Bindings_PageReallocation = false;
    bool Configuration_Common = false;
    bool Configuration_View = false;
    bool Configuration_Behaviour = false;
    bool Documents_Delete = false;
    bool Documents_Reserve = false;
    bool Documents_ReleaseReserve = false;
    bool Documents_Export = false;
    bool Documents_Import = false;
    bool Documents_Print = false;
    bool Documents_EMail = false;
    bool Documents_Scan = false;
    bool Documents_Train = false;
    bool Documents_StackRecognition = false;
    bool Documents_ExportToFileSystem = false;
    bool Fields_ManageHistory = false;
    bool Fields_UseHistory = false;
    bool Fields_UseAlternatives = false;
    bool Fields_Repeat = false;
    bool Notes_Create = false;
    bool Notes_Delete = false;
    bool Notes_Edit = false;
    bool ScanProfiles_Select = false;
    bool ScanProfiles_Delete = false;
    bool ScanProfiles_Edit = false;
    bool Stacks_Add = false;
    bool Statistics_Show = false;

    // The names on the wire, in the record's order, with their members.
    struct Right
    {
        const char *Name;
        bool TzqYonxPermissions::*Member;
    };
    static const QList<Right> &Rights();
};

} // namespace zq

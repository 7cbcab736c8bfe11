/*
 * Ties the text name of a right to the bool that holds it, so code can read or set rights in a
 * loop instead of naming each member. The table holds no user's rights itself, only pointers to
 * members, which take effect once applied to a TzqYonxPermissions object.
 */
#include "yonx/zqYonxPermissions.h"

namespace zq {

// A caller walks the list and reaches the flag with perms.*right.Member; for "Notes_Edit" that is
// perms.Notes_Edit.
const QList<TzqYonxPermissions::Right> &TzqYonxPermissions::Rights()
{
    using P = TzqYonxPermissions;
    // Built on the first call, which C++ makes safe between threads, and shared by later calls. A
    // new right needs a row here besides its field: the compiler does not notice a missing one,
    // and code going by this table would leave that field at false. The spelling differs between
    // Bindings_ExportToFilesystem and Documents_ExportToFileSystem, in the names as in the
    // members.
    static const QList<Right> rights = {
        {"Application_Select", &P::Application_Select},
        {"Application_Close", &P::Application_Close},
        {"Application_ManageFavorites", &P::Application_ManageFavorites},
        {"Bindings_Import", &P::Bindings_Import},
        {"Bindings_Delete", &P::Bindings_Delete},
        {"Bindings_DeleteAll", &P::Bindings_DeleteAll},
        {"Bindings_Release", &P::Bindings_Release},
        {"Bindings_Create", &P::Bindings_Create},
        {"Bindings_Save", &P::Bindings_Save},
        {"Bindings_Export", &P::Bindings_Export},
        {"Bindings_ExportToFilesystem", &P::Bindings_ExportToFilesystem},
        {"Bindings_SingleExport", &P::Bindings_SingleExport},
        {"Bindings_Refresh", &P::Bindings_Refresh},
        {"Bindings_PageReallocation", &P::Bindings_PageReallocation},
        {"Configuration_Common", &P::Configuration_Common},
        {"Configuration_View", &P::Configuration_View},
        {"Configuration_Behaviour", &P::Configuration_Behaviour},
        {"Documents_Delete", &P::Documents_Delete},
        {"Documents_Reserve", &P::Documents_Reserve},
        {"Documents_ReleaseReserve", &P::Documents_ReleaseReserve},
        {"Documents_Export", &P::Documents_Export},
        {"Documents_Import", &P::Documents_Import},
        {"Documents_Print", &P::Documents_Print},
        {"Documents_EMail", &P::Documents_EMail},
        {"Documents_Scan", &P::Documents_Scan},
        {"Documents_Train", &P::Documents_Train},
        {"Documents_StackRecognition", &P::Documents_StackRecognition},
        {"Documents_ExportToFileSystem", &P::Documents_ExportToFileSystem},
        {"Fields_ManageHistory", &P::Fields_ManageHistory},
        {"Fields_UseHistory", &P::Fields_UseHistory},
        {"Fields_UseAlternatives", &P::Fields_UseAlternatives},
        {"Fields_Repeat", &P::Fields_Repeat},
        {"Notes_Create", &P::Notes_Create},
        {"Notes_Delete", &P::Notes_Delete},
        {"Notes_Edit", &P::Notes_Edit},
        {"ScanProfiles_Select", &P::ScanProfiles_Select},
        {"ScanProfiles_Delete", &P::ScanProfiles_Delete},
        {"ScanProfiles_Edit", &P::ScanProfiles_Edit},
        {"Stacks_Add", &P::Stacks_Add},
        {"Statistics_Show", &P::Statistics_Show},
    };
    // The reference stays valid after the return because the list is static.
    return rights;
}

} // namespace zq

#pragma once

// Which commands of the main window are visible and enabled: each command's rule (its row of
// TzqCommandTable), a pure function of the user's rights and the state of the open application, the
// lists and the viewer. The main window gathers the inputs after every step that changes them and
// applies the result to its actions and tool bars.
//
// Every command carries a rule, also those that act without a button of their own (menu items,
// keys): a command that changes data on the server needs the right the server names for it.

#include "yonx/zqYonxClientTools.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq {

// What the rules read.
struct TzqCommandInputs
{
    TzqYonxPermissions Rights;
    bool Doc = false;   // the active viewer shows a document
    bool Open = false;  // an application is open
    bool Bnd = false;   // a binding is viewed
    bool Tacks = false; // the application has bindings
    bool Train = false; // training mode
    bool Sap = false;   // SAP export configured for the application
    bool Kes = false;   // a Kestrov-type application
    bool Dov = false;   // a Dovra-type application
    bool Err = false;   // the index mask has an error
    qint32 StackRows = 0;
    qint32 ReserveRows = 0;
    qint32 Fs = -1; // focused stack row
    qint32 Fr = -1; // focused reserve row
    bool IndexChanged = false;
    bool ViewBlobId = false; // the view has a page id
    bool RecognitionScheme = false;
    bool RecognitionScript = false;
    bool TrainingAvailable = false;
    bool ShowNoteToolBars = false;
    qint32 ScannerProfiles = 0;
};

enum class TzqCommand : qint16;

struct TzqCommandState
{
    bool Enabled = true;
    bool Visible = true;
    bool operator==(const TzqCommandState &) const = default;
};

class TzqCommandStates
{
public:
    TzqCommandStates() = delete;
    // The state of one command; a command without a rule is always enabled and shown.
    static TzqCommandState State(TzqCommand Id, const TzqCommandInputs &Inputs);
    // False for a command whose state the window leaves to its own steps.
    static bool HasRule(TzqCommand Id);
    // The state of every command and tool bar with a rule, by its control name.
    static QHash<QString, TzqCommandState> Compute(const TzqCommandInputs &Inputs);
    // The control names of the commands with a rule, in the table's order.
    static QStringList Names();
};

} // namespace zq

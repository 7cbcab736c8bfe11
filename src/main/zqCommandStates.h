#pragma once

// Which commands of the main window are visible and enabled: each command's rule (its row of
// TzqCommandTable), a pure function of the user's rights and the state of the open application, the
// lists and the viewer. The main window gathers the inputs after every step that changes them and
// applies the result to its actions and tool bars; and where the commands' keys act, which it
// applies at every key press.
//
// Every command that runs a handler carries a rule, also those that act without a button of their
// own (menu items, keys): a command that changes data on the server needs the right the server
// names for it.

#include "yonx/zqYonxPermissions.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq {

// The list of the page last activated, whose keys act.
enum class TzqActiveList : quint8 { None, Stack, Reserve, Bindings };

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
    bool StackProcessing = false; // the open application's queue works in stacks
    TzqActiveList List = TzqActiveList::None;
    bool InTable = false; // the index mask's table was entered last, not a header field
    bool Batch = false;   // a batch operation runs: no key but its Escape counts
};

using TzqCommandTest = bool (*)(const TzqCommandInputs &);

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
    // Whether the command's keys act: it has keys, is enabled and shown, and their place holds.
    static bool KeyActs(TzqCommand Id, const TzqCommandInputs &Inputs);
    // The state of every command and tool bar with a rule, by its control name.
    static QHash<QString, TzqCommandState> Compute(const TzqCommandInputs &Inputs);
    // The control names of the commands with a rule, in the table's order.
    static QStringList Names();
};

} // namespace zq

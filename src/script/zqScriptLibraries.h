#pragma once

// The script libraries of the system.
//
// TzqCommonScriptFunctions gives every script its everyday functions, constants and the variable
// HTTPTIMEOUT without a class prefix; the reduced form is the one recognition-engine scripts get.
// An instance serves the one engine it was added to; the only state shared between engines is the
// HTTP time-out of each set and the prompter of the message boxes.
//
// TzqFastXML: the configuration string made available to scripts. Each member below is one member
// of the script class; node paths come as one text or as an array of path parts.
//
// Failures: loading, saving and parsing answer False with the reason in Message; a path array of
// other than one dimension raises "invalid array dimension"; an index outside the list answers the
// default or the empty text.
//
// Threads: an object belongs to the script thread that made it.

#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "platform/scripter/ScriptLibrary.h"
#include "system/zqConfigTools.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace zq {

class TzqCommonScriptFunctions : public scripter::Library
{
public:
    // Reduced: without GetFileAttribute, IntDefaultEncodeLogon and the HTTP-method, length-unit,
    // authentication-type and system-engine constants that recognition scripts do without; with an
    // HTTPTIMEOUT of its own.
    explicit TzqCommonScriptFunctions(bool Reduced = false) : m_reduced(Reduced) {}

    QString LibraryName() const override;
    void Init(scripter::Definer &d) override;

    // The read time-out of the script HTTP functions in milliseconds: one process-wide value per
    // set, 1800000 at start. Any thread.
    static qint32 HttpTimeout(bool Reduced);
    static void SetHttpTimeout(bool Reduced, qint32 Value);

private:
    bool m_reduced;
};

// The class TzqFastArray for scripts.
class TzqFastArrayScriptLibrary : public scripter::Library
{
public:
    QString LibraryName() const override { return QStringLiteral("TzqFastArrayScriptLibrary"); }
    void Init(scripter::Definer &d) override;
};

// The class TzqFastXML for scripts; recognition scripts get the same library.
class TzqFastXMLScriptLibrary : public scripter::Library
{
public:
    QString LibraryName() const override { return QStringLiteral("TzqFastXMLScriptLibrary"); }
    void Init(scripter::Definer &d) override;
};

// How THarnScriptLibrary reports the nodes of an export or import.
using TzqOnStatusEvent = std::function<void(const QString &StatusMessage)>;

// The class TzqConfigManager for scripts: each object a connection of its own to the
// configuration store of the installation. The store's top nodes cannot be deleted from scripts.
class THarnScriptLibrary : public scripter::Library
{
public:
    QString LibraryName() const override { return QStringLiteral("THarnScriptLibrary"); }
    void Init(scripter::Definer &d) override;
    // Told "Exporting <key>" and "Importing <key>" for every node an export or import reports;
    // on the script's thread. Unset: the reports are dropped.
    TzqOnStatusEvent OnStatus;
};

// The classes TzqObjectContainer and TzqDataObject for scripts, defined with the system classes.
// The objects scripts put into them stay the engine's, which frees each once (the script's Free
// or the engine's end): the holders keep them by reference and free none of them. A data object
// that AddDataObject makes belongs to the script like one it created.
void DefineObjectContainerClasses(scripter::Definer &d);

// The remote-query client TzqRemoteQuery for scripts. Reduced: without GetFieldValue, GetFieldId,
// GetFieldName, FieldCount and AutoCloseSession, as recognition scripts get it.
class TzqRQScriptLibrary : public scripter::Library
{
public:
    explicit TzqRQScriptLibrary(bool Reduced = false) : m_reduced(Reduced) {}
    QString LibraryName() const override
    {
        return m_reduced ? QStringLiteral("TzqRQScriptLibraryReduced") : QStringLiteral("TzqRQScriptLibrary");
    }
    void Init(scripter::Definer &d) override;

private:
    bool m_reduced;
};

// The message boxes of scripts. Scripts run on any thread; the boxes are shown on the GUI thread,
// the calling thread waiting for the answer. Replaceable so that tests answer them.
class TzqScriptPrompter
{
public:
    virtual ~TzqScriptPrompter() = default;
    // Called on the GUI thread. Flags: the MB_ values (buttons plus icon). The button that closed
    // the box: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No; 0 when no box could be
    // shown (a program without windows).
    virtual qint32 MessageBox(const QString &Text, const QString &Caption, qint32 Flags) = 0;
};

// The prompter in use: the one set last, else message boxes of the widget toolkit. Thread-safe.
std::shared_ptr<TzqScriptPrompter> CurrentScriptPrompter();
// Null restores the widget message boxes.
void SetScriptPrompter(std::shared_ptr<TzqScriptPrompter> Prompter);

// Waits until Ended answers true, for threads that may run scripts. On the GUI thread the wait
// shows the boxes those scripts ask for meanwhile (they belong to the GUI thread, and their
// threads wait for the answer), and nothing else: no input reaches the windows. OnStop, when
// given, is called once the work running on the calling thread is asked to stop (the operator's
// stop of a long script run), and again at every later turn, so that it can stop what is waited
// for; the wait still lasts until Ended.
void WaitForScriptThreads(const std::function<bool()> &Ended, const std::function<void()> &OnStop = {});

class TzqFastXML : public TzqConfigTools
{
public:
    // Passed as Enhanced whenever the object builds or saves its configuration string.
    bool Enhanced = false;

    bool Clear();
    // The root element's name becomes RootNodeName.
    bool LoadFromFile(const QString &FileName);
    bool SaveToFile(const QString &FileName);
    // The index of the entry.
    qint32 AddNode(const rtl::Variant &Path, const rtl::Variant &Value, bool Replace = true);
    bool DeleteNode(const rtl::Variant &Path);
    // An entry index (integer kinds) or a path.
    rtl::Variant GetNodeValue(const rtl::Variant &Node, const rtl::Variant &Default) const;
    rtl::Variant GetAttributeValue(const rtl::Variant &Node, const QString &Attribute,
                                   const rtl::Variant &Default) const;
    bool NodeExists(const rtl::Variant &Path) const;
    // The path of the active entry at Index; empty otherwise.
    QString GetNodeName(qint32 Index) const;
    // The distinct names one level below Path.
    bool GetNodeElements(const rtl::Variant &Path, rtl::TStringList &List) const;
    qint32 NodeCount() const;
    // The configuration string (UTF-8 XML) of the entries under RootNodeName.
    QByteArray XML();
    // Reads a configuration string (the text in the ANSI code page); never raises. RootNodeName
    // becomes the root found, empty when the text does not parse.
    void SetXML(const QString &Value);
};

} // namespace zq

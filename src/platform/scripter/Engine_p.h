#pragma once

// Not interface: the engine's inside, shared by its implementation files.

#include "platform/scripter/Code_p.h"
#include "platform/scripter/Scripter.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <typeindex>
#include <unordered_map>

namespace zq::scripter::detail {

ZQ_DECLARE_EXCEPTION(EInvalidCast, rtl::Exception)
ZQ_DECLARE_EXCEPTION(EAccessViolation, rtl::Exception)
ZQ_DECLARE_EXCEPTION(EStackOverflow, rtl::Exception)

QString upperName(const QString &s);

struct MemberData
{
    enum Kind { Method, ClassMethod, Constructor, Property };
    QString name;
    Kind kind = Method;
    int maxArgs = 0;
    int minArgs = 0;
    quint32 byRefMask = 0;
    ResultKind result = ResultKind::Variant;
    Routine routine; // method body, or property getter
    Routine setter;
    bool isDefault = false;
    bool plainRead = false; // a watch may call it
    ClassDefData *owner = nullptr;
    MemberData *overload = nullptr; // the same name with another argument count
    MemberDef facade{this};

    // The overload that takes argc arguments, or null.
    MemberData *forArgCount(int argc)
    {
        for (MemberData *m = this; m; m = m->overload)
            if (argc >= m->minArgs && argc <= m->maxArgs)
                return m;
        return nullptr;
    }
};

// The fewest and most arguments any overload of m takes.
int overloadMin(MemberData *m);
int overloadMax(MemberData *m);

struct ClassDefData
{
    QString name;
    const ClassDef *parent = nullptr;
    void *(*upcast)(void *) = nullptr;
    void (*deleter)(void *) = nullptr;
    std::type_index type = typeid(void);
    std::vector<std::unique_ptr<MemberData>> owned;
    QHash<QString, MemberData *> members; // upper-case name -> first overload
    MemberData *defaultProperty = nullptr;
    EngineCore *core = nullptr;
    ClassDef *self = nullptr;

    MemberData *find(const QString &upper) const;
};

inline ClassDefData *dataOf(const ClassDef *c)
{
    return c->d.get();
}

// One entry of the engine's global names.
struct GlobalEntry
{
    enum Kind { Function, Constant, Variable, Class, HostVariable, HostObject, HostConstant, Unavailable };
    Kind kind = Constant;
    MemberData *function = nullptr;
    const ClassDef *cls = nullptr;
    Value value; // constants, host objects
    std::function<rtl::Variant()> get;
    std::function<void(const rtl::Variant &)> set;
    int hostVar = -1;
    QString reason; // Unavailable
};

struct HostVariable
{
    QString name;
    Value value;
    rtl::Variant *bound = nullptr;
};

struct ObjEntry
{
    void *ptr = nullptr;
    const ClassDef *cls = nullptr;
    quint32 gen = 1;
    bool alive = false;
    bool owned = false;
};

struct ExceptionObject
{
    QString className;
    QString message;
    QString unitName;
    int line = 0;
    int col = 0;
};

struct Binding
{
    ImportKind kind = ImportKind::LibConstant;
    MemberData *member = nullptr;
    const ClassDef *cls = nullptr;
    GlobalEntry *entry = nullptr;
    Value value;
    struct LinkedUnit *unit = nullptr;
    int index = -1;
};

struct CacheEntry
{
    const ClassDef *cls = nullptr;
    MemberData *member = nullptr;
};

struct NativeBinding;

// A unit's variables: in their own cells, or while the unit's main block runs, in that block's
// registers (its code reaches them as it reaches locals); every reader goes through here.
struct GlobalCells
{
    std::vector<Value> own;
    Value *at = nullptr; // where they are now

    GlobalCells() = default;
    GlobalCells(const GlobalCells &) = delete;
    GlobalCells &operator=(const GlobalCells &) = delete;
    Value &operator[](size_t k) { return at[k]; }
    const Value &operator[](size_t k) const { return at[k]; }
    size_t size() const { return own.size(); }
    Value *begin() { return at; }
    Value *end() { return at + own.size(); }
    void resize(size_t n)
    {
        own.resize(n);
        at = own.data();
    }
};

struct LinkedUnit
{
    std::shared_ptr<const CompiledCode> code;
    std::vector<std::shared_ptr<NativeBinding>> natives; // per routine: its bound external routine
    GlobalCells globals;
    std::vector<Binding> bindings;
    std::vector<CacheEntry> caches;
    bool initialised = false;
};

struct UnitSlot
{
    QString name;
    Language language = Language::Pascal;
    QString source;
    std::shared_ptr<const CompiledCode> code;
    std::unique_ptr<LinkedUnit> linked;
    std::unique_ptr<ScriptUnit> facade;
    bool compiling = false;
};

struct Frame
{
    const Proto *proto = nullptr;
    LinkedUnit *unit = nullptr;
    const Instr *pc = nullptr;
    Value *base = nullptr;
    int segment = 0;        // stack segment the frame's registers are in
    bool relocated = false; // arguments were moved to a new segment: the result goes back to resultDest
    Value *resultDest = nullptr;
    int keep = 0; // registers 1..keep outlive the return (a main block's variables, taken back by its caller)
};

struct Handler
{
    int frame;
    qint32 pc;
    quint16 excReg;
    bool isFinally;
};

// Thrown inside the machine; never caught by scripts.
struct FatalStop
{
    QString message;
};

// A script's raise of an existing exception object.
struct ScriptRaise
{
    ObjHandle object;
};

class EngineCore
{
public:
    explicit EngineCore(Engine &engine);
    ~EngineCore();

    Engine &engine;

    // options
    bool optionExplicit = false;
    bool shortBooleanEval = true;
    bool preventStackInit = true;
    bool allowDllCalls = false;
    QStringList allowedDlls;
    int maxCallDepth = 10000;
    qint64 maxValueSize = qint64(256) * 1024 * 1024;
    qint64 maxRunMemory = qint64(1024) * 1024 * 1024;
    qint64 grownSinceCheck = 0; // bytes of large values made since the run's memory was last measured
    bool debugInfo = false;

    // definitions
    std::vector<std::unique_ptr<Library>> libraries;
    std::vector<std::unique_ptr<ClassDef>> classes;
    QHash<QString, const ClassDef *> classByName; // upper-case
    std::unordered_map<std::type_index, const ClassDef *> classByType;
    std::unique_ptr<ClassDef> globalScope;
    QHash<QString, std::shared_ptr<GlobalEntry>> globals; // upper-case
    QHash<QString, QString> libraryUnits;                 // upper-case unit name -> library
    std::vector<HostVariable> hostVars;
    std::unique_ptr<Definer> definer;
    const ClassDef *exceptionClass = nullptr;

    // units: 0 is the main script
    std::vector<std::unique_ptr<UnitSlot>> units;
    int findUnit(const QString &name) const;
    void compileUnit(int index);
    void link(UnitSlot &slot);
    LinkedUnit &linked(int index);
    void initGlobals(LinkedUnit &lu, bool reset);

    // objects
    std::vector<ObjEntry> objects;
    std::vector<quint32> freeSlots;
    std::unordered_map<const void *, quint32> slotByPtr;
    ObjHandle addObject(void *ptr, const ClassDef *cls, bool owned);
    ObjEntry &entryOf(ObjHandle h); // raises for freed objects
    ObjEntry *tryEntry(ObjHandle h);
    void freeObject(ObjHandle h);
    void *castTo(const ObjEntry &e, const ClassDef *target) const;
    const ClassDef *classOf(std::type_index t) const;
    const ClassDef *classForException(const QString &className);
    ObjHandle newException(const QString &className, const QString &message);

    // values at the edge
    rtl::Variant toVariant(const Value &v);
    Value fromVariant(const rtl::Variant &v);
    void checkSize(qsizetype bytes);
    // What the run's values take now (texts and arrays shared between places counted once).
    qint64 runMemory() const;

    // running
    std::vector<Frame> frames;
    std::vector<Handler> handlers;
    std::vector<std::unique_ptr<Value[]>> segments;
    std::vector<int> segmentSizes;
    int segmentCount = 0;
    std::atomic<bool> haltRequested{false};
    std::atomic<bool> checkRequested{false};
    std::function<void()> onCheck;
    // Calls the host's check when one was requested.
    void runCheck();
    std::atomic<int> running{0};
    std::atomic<std::thread::id> runner{}; // the thread of the current run
    std::function<void(const QString &)> output;
    std::function<void(const EScriptError &)> onError;
    int compileDepth = 0;
    QString outputLine;

    Value callRoutine(LinkedUnit &lu, int proto, Value *args, int argc);
    void run(size_t entryFrames);
    void loop(size_t entryFrames);
    void pushFrame(const Proto &p, LinkedUnit &lu, Value *base, int segment);
    Value *allocFrame(int segment, Value *base, int nregs, int &segOut);
    void callLibrary(MemberData *m, Value *base, int argc, void *self, const ClassDef *selfClass,
                     Value &result);
    void callMember(Value &target, int nameIndex, CacheEntry &cache, Value *args, int argc, Value &result,
                    bool isGet);
    void setMember(Value &target, int nameIndex, CacheEntry &cache, Value &value);
    void getIndexed(Value &base, Value *idx, int n, Value &result);
    qint64 charIndex(const QString &s, const Value *idx, int n);
    void setIndexed(Value &base, Value *idx, int n, Value &value);
    void getIndexedProp(Value &obj, int nameIndex, CacheEntry &cache, Value *idx, int n, Value &result);
    void setIndexedProp(Value &obj, int nameIndex, CacheEntry &cache, Value *idx, int n, Value &value);
    MemberData *resolveMember(const ObjEntry &e, int nameIndex, CacheEntry &cache);
    void convertResult(ResultKind kind, Value &result);
    void invokeOn(ObjEntry &e, ObjHandle h, MemberData *m, const Routine &routine, Value *args, int argc,
                  Value &result);
    void callSetter(ObjEntry &e, ObjHandle h, MemberData *m, Value *idx, int n, const Value &value);
    void runLibraryRoutine(const Routine &routine, Call &call);
    void checkHaltAtEnd(const LinkedUnit &lu);
    // external routines (Native.cpp)
    std::unordered_map<std::string, void *> nativeLibraries; // opened shared objects, closed with the engine
    void bindNatives(LinkedUnit &lu);
    void callNative(LinkedUnit &lu, int proto, Value *R);
    void closeNatives();
    void adoptClass(Value &result, const ClassDef *cls);
    void intrinsic(Intrinsic which, Value *base, int argc);
    void setArrayLength(Value &v, const Value *lengths, int count);
    // The engine's own routines: a call's argument and result as machine values (arrays stay arrays).
    static const Value &rawArg(const Call &c, int i)
    {
        const Value &v = c.at(i);
        return v.tag == Tag::Ref ? *v.ref : v;
    }
    static Value &rawResult(Call &c) { return *c.m_result; }
    bool handleException(size_t entryFrames);
    void debugStep(const Instr &i);
    QString currentUnitName() const;
    void currentPosition(QString &unit, int &line, int &col) const;

    rtl::Variant runEntry(int unitIndex, const QString &routine, QList<rtl::Variant> *args, bool main);
    rtl::Variant runEntryChecked(int unitIndex, const QString &routine, QList<rtl::Variant> *args, bool main);

    // debugging
    std::function<void(const DebugPoint &)> debugHook;
    std::function<void(const DebugPoint &)> onPause;
    mutable std::mutex debugMutex;
    std::condition_variable debugCv;
    enum class StepMode { None, Into, Over, Out };
    std::atomic<bool> pauseRequested{false};
    bool paused = false;
    StepMode stepMode = StepMode::None;
    size_t stepDepth = 0;
    QSet<QString> breakpoints; // "UNIT:line"
    std::atomic<bool> debugActive{false};
    DebugPoint current;
    std::vector<Watch> watches; // under debugMutex
    // A watch is evaluated: routines that are no plain reads are refused.
    bool watchOnly = false;
    // The script's variables may be read here: nothing runs, the script waits where it
    // stopped, or this is its own thread. With debugMutex held.
    bool readableHere() const
    {
        return running.load() == 0 || paused || std::this_thread::get_id() == runner.load();
    }
    [[noreturn]] static void refuseInWatch(const QString &name);

    // What a running script relies on (units, libraries, host values, hooks) stays put.
    void checkIdle(const QString &what) const
    {
        if (running.load() > 0)
            throw EScriptError(EScriptError::Runtime,
                               what + QStringLiteral(" cannot change while a script runs"));
    }
};

inline Value &derefMut(Value &v)
{
    return v.tag == Tag::Ref ? *v.ref : v;
}

inline const Value &derefC(const Value &v)
{
    return v.tag == Tag::Ref ? *v.ref : v;
}

// Stores never keep references: what a register refers to is copied.
inline void store(Value &dst, const Value &src)
{
    dst = src.tag == Tag::Ref ? *src.ref : src;
}

// A new frame for p with its arguments at base[1..]; Result and the routine's variables start as it
// declares them. Its temporaries keep what the registers held: the compiler writes each before it
// reads it, and a return releases what they hold. Inline: every script call passes here.
inline void EngineCore::pushFrame(const Proto &p, LinkedUnit &lu, Value *base, int segment)
{
    if (int(frames.size()) >= maxCallDepth) [[unlikely]]
        throw FatalStop{QStringLiteral("stack overflow: more than %1 nested calls").arg(maxCallDepth)};
    // Read once: the stores into the registers below could otherwise be taken to change them.
    const int nregs = p.nregs;
    const int firstLocal = 1 + int(p.params.size());
    const qint32 *const init = p.regInit.data();
    const int nInit = int(p.regInit.size());
    const Value *const K = lu.code->constants.data();
    int seg = segment;
    Value *frameBase = base;
    if (segment >= segmentCount ||
        base + nregs > segments[size_t(segment)].get() + segmentSizes[size_t(segment)]) [[unlikely]]
        frameBase = allocFrame(segment, base, nregs, seg);
    Frame &f = frames.emplace_back();
    f.proto = &p;
    f.unit = &lu;
    f.pc = p.code.data();
    f.segment = seg;
    f.base = frameBase;
    if (frameBase != base) [[unlikely]] {
        // moved to a new segment: the arguments go along, the result comes back
        for (int k = 1; k < firstLocal; ++k)
            frameBase[k] = std::move(base[k]);
        f.relocated = true;
        f.resultDest = base;
    }
    Value *const R = frameBase;
    if (p.resultInit >= 0)
        R[0] = K[p.resultInit];
    else
        R[0].clear();
    Value *local = R + firstLocal;
    for (int k = 0; k < nInit; ++k, ++local) {
        if (init[k] >= 0)
            *local = K[init[k]];
        else
            local->clear();
    }
}

// The stored form of compiled code (CodeStream.cpp); loading checks everything and raises EScriptError
// (Load).
QByteArray SaveCode(const CompiledCode &code);
std::shared_ptr<const CompiledCode> LoadCode(const QByteArray &data);

// Arithmetic and comparison on machine values (Value.cpp).
void opArith(EngineCore &core, Op op, const Value &a, const Value &b, Value &out);
int opCompare(EngineCore &core, const Value &a, const Value &b); // -1, 0, 1; 2 unordered
bool opEqual(EngineCore &core, const Value &a, const Value &b);
bool truthy(EngineCore &core, const Value &v);
qint64 toWhole(EngineCore &core, const Value &v);
QString toText(EngineCore &core, const Value &v);

} // namespace zq::scripter::detail

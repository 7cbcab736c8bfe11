/*
 * Runs compiled routines for the host and carries out the work the instruction loop hands over:
 * member calls, indexing, library routines and intrinsics. A host call enters through runEntry,
 * which leads to runEntryChecked (start used units, convert arguments), then callRoutine (place a
 * frame on the segmented register stack), then run. run re-enters the loop after an exception when
 * handleException finds a script handler, and otherwise lets an error out to the caller. Frames,
 * handlers, segments and the halt flag are shared engine state, so a nested run remembers how many
 * frames stood before it and unwinds no further. Registers may hold references to other values,
 * hence the derefC and derefMut calls before a tag is looked at.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Interruption.h"
#include "platform/scripter/Engine_p.h"
#include "platform/scripter/Logging.h"

#include <optional>

namespace zq::scripter::detail {

namespace {

// Registers in an ordinary segment. A single frame that needs more gets a segment of its own size,
// see allocFrame.
constexpr int SegmentValues = 16384;
// With segments of the ordinary size this allows 96 * 16384 = 1572864 registers before a run stops
// with a stack overflow.
constexpr int MaxSegments = 96;

[[noreturn]] void badIndex()
{
    throw rtl::EVariantBadIndexError(QStringLiteral("Variant or safe array index out of bounds"));
}

[[noreturn]] void rangeError()
{
    throw rtl::ERangeError(QStringLiteral("Range check error"));
}

// Gives the set element a value stands for, or -1 when it lies outside the 256 bits of SetBits. A
// one-character text counts by its UTF-16 code: 'A' gives 65, True gives 1, the number 300 gives
// -1. The caller must test for -1 before using the result as a bit position.
int ordinal(EngineCore &core, const Value &v)
{
    const Value &x = derefC(v);
    qint64 o;
    if (x.tag == Tag::Str && x.s.size() == 1)
        o = x.s.at(0).unicode();
    else if (x.tag == Tag::Bool)
        o = x.i ? 1 : 0;
    else
        o = toWhole(core, x);
    return (o < 0 || o > 255) ? -1 : int(o);
}

} // namespace

// --- frames ---

Value *EngineCore::allocFrame(int segment, Value *base, int nregs, int &segOut)
{
    // the frame fits where the caller put its arguments
    if (segment < segmentCount) {
        // A frame has to lie whole in one segment, because its registers are addressed from one
        // base pointer. With base at register 16380 of 16384, a frame of 4 still fits and one of 5
        // goes to the next segment; the arguments are then not yet where the frame is, so
        // callRoutine stores them only after this call.
        Value *end = segments[size_t(segment)].get() + segmentSizes[size_t(segment)];
        if (base + nregs <= end) {
            segOut = segment;
            return base;
        }
    }
    // the next segment, made when first needed
    const int next = segment + 1;
    // next is an index, so 95 is the last one allowed. FatalStop is used because run turns it into
    // a halt without offering it to script handlers: a script cannot catch the overflow and go on
    // recursing.
    if (next >= MaxSegments)
        throw FatalStop{QStringLiteral("stack overflow")};
    if (next >= segmentCount) {
        // An oversized frame widens its segment instead of failing.
        const int size = std::max(SegmentValues, nregs);
        segments.emplace_back(new Value[size_t(size)]);
        segmentSizes.push_back(size);
        segmentCount = int(segments.size());
    } else if (segmentSizes[size_t(next)] < nregs) {
        // The stack reaches no further than the current segment here, so the registers of the next
        // one hold no live frame and can be replaced by a larger block.
        segments[size_t(next)].reset(new Value[size_t(nregs)]);
        segmentSizes[size_t(next)] = nregs;
    }
    // The caller records this with the frame, so that calls made from it look for room in the
    // right segment.
    segOut = next;
    return segments[size_t(next)].get();
}

// Gives a unit's variables their starting values. Without reset, a unit that is already
// initialised keeps what its variables hold, which is how they last from one run to the next.
void EngineCore::initGlobals(LinkedUnit &lu, bool reset)
{
    if (lu.initialised && !reset)
        return;
    const CompiledCode &code = *lu.code;
    for (size_t k = 0; k < code.globals.size(); ++k) {
        // An index into the unit's constants; a negative one means the variable has no starting
        // value and becomes Empty.
        const qint32 init = code.globals[k].init;
        if (init >= 0)
            lu.globals[k] = code.constants[size_t(init)];
        else
            lu.globals[k].clear();
    }
    // Set before the routine below runs, so a failure in that routine leaves the flag true. The
    // starting of used units in runEntryChecked sets it back for that reason.
    lu.initialised = true;
    // Runs after the constants are in place, so its code finds them in the variables.
    if (code.globalsProto >= 0)
        callRoutine(lu, code.globalsProto, nullptr, 0);
}

// Runs one routine to its end from the host side (or from a library routine).
Value EngineCore::callRoutine(LinkedUnit &lu, int protoIndex, Value *args, int argc)
{
    // Works both as the first call of a run and nested inside one, when a library routine calls
    // back into the script. The arguments are moved out of args, so the caller must not count on
    // their values afterwards.
    const Proto &p = lu.code->protos[size_t(protoIndex)];
    int segment = 0;
    Value *base;
    if (frames.empty()) {
        if (segments.empty()) {
            segments.emplace_back(new Value[size_t(SegmentValues)]);
            segmentSizes.push_back(SegmentValues);
            segmentCount = 1;
        }
        base = segments[0].get();
    } else {
        const Frame &top = frames.back();
        // The new frame starts just past the registers of the frame on top, which stay untouched
        // while the nested routine runs.
        base = top.base + top.proto->nregs;
        segment = top.segment;
    }
    int seg = segment;
    Value *frameBase = allocFrame(segment, base, p.nregs, seg);
    // Register 0 is the result's place, so argument k goes to register k + 1.
    for (int k = 0; k < argc; ++k)
        frameBase[1 + k] = std::move(args[k]);
    // Taken before the frame is pushed: run unwinds to this count, which drops the new frame and
    // leaves those of the outer run alone.
    const size_t entry = frames.size();
    pushFrame(p, lu, frameBase, seg);
    if (protoIndex == lu.code->mainProto && lu.code->mainWindow > 0) {
        // The main block works on the unit's variables in its registers 1..n; routines it calls
        // find them there, and they go back to where they were when it ends, however it ends.
        const int n = lu.code->mainWindow;
        Value *const window = frameBase + 1;
        // The home of the variables, needed to move them back and to restore the pointer once the
        // block is over.
        Value *const before = lu.globals.at;
        for (int k = 0; k < n; ++k)
            window[k] = std::move(before[k]);
        lu.globals.at = window;
        frames.back().keep = n;
        // Has to happen on both ways out. The window's registers are reused by later calls, so
        // variables left there would be overwritten, and globals.at would point into a frame that
        // has ended.
        const auto giveBack = [&] {
            for (int k = 0; k < n; ++k)
                before[k] = std::move(window[k]);
            lu.globals.at = before;
        };
        try {
            run(entry);
        } catch (...) {
            giveBack();
            throw;
        }
        giveBack();
        // A main block has no result; register 0 is not looked at.
        return Value();
    }
    run(entry);
    // Moved out at once, since the register belongs to a frame that is over and the next call may
    // reuse it.
    Value result = std::move(frameBase[0]);
    // A result that is still a reference is replaced by a copy of its target, so the caller does
    // not depend on how long that cell lives.
    if (result.tag == Tag::Ref)
        result = Value(*result.ref);
    return result;
}

// Tells onError about a run-time error once, at the outermost call. An error in a nested call goes
// back into the run around it, where a script handler may still take it, so it is not reported
// here.
rtl::Variant EngineCore::runEntry(int unitIndex, const QString &routine, QList<rtl::Variant> *args, bool main)
{
    if (!frames.empty() || !onError)
        return runEntryChecked(unitIndex, routine, args, main);
    try {
        return runEntryChecked(unitIndex, routine, args, main);
    } catch (const EScriptError &e) {
        if (e.ErrorKind == EScriptError::Runtime)
            onError(e); // compile errors were told when they were met
        // The notice does not replace the exception: the host's caller still receives it.
        throw;
    }
}

// Sets up the run, starts the units if this is the outermost call, then runs either the main block
// or the exported routine of the given name. Nested calls skip the setup, because the flags, the
// interruption scope and the units belong to the run already under way.
rtl::Variant EngineCore::runEntryChecked(int unitIndex, const QString &routine, QList<rtl::Variant> *args,
                                         bool main)
{
    const bool outermost = frames.empty();
    // Requests are cleared only when nothing is running. Clearing them in a nested call would lose
    // a halt meant for the outer run.
    if (outermost && running.load() == 0) {
        haltRequested.store(false);
        checkRequested.store(false);
        grownSinceCheck = 0;
    }
    if (outermost)
        runner.store(std::this_thread::get_id());
    // frames never move while a run refers to them
    if (frames.capacity() < size_t(maxCallDepth) + 8)
        frames.reserve(size_t(maxCallDepth) + 8);
    // Counts the run down on every way out, exceptions included. A count left above zero would
    // keep the next run from clearing an old halt request.
    struct RunningGuard
    {
        EngineCore &c;
        explicit RunningGuard(EngineCore &core) : c(core) { c.running.fetch_add(1); }
        ~RunningGuard() { c.running.fetch_sub(1); }
    } guard(*this);
    // A library routine that waits (a started program, an HTTP exchange) meets the host's checks
    // and a halt as a loop turn does.
    std::optional<rtl::InterruptionScope> interruption;
    if (outermost)
        interruption.emplace([this] {
            // The check comes before the flag is read, so a halt requested by the check itself
            // takes effect in the same call.
            runCheck();
            return haltRequested.load();
        });
    LinkedUnit &lu = linked(unitIndex);
    if (outermost) {
        // Used units first, each once per load (a unit is bound once for every name used of it):
        // its variables, then its initialization. A unit whose start failed starts again next run.
        // The stack setting decides only whether this unit's globals restart.
        std::function<void(LinkedUnit &)> start = [&](LinkedUnit &u) {
            // Goes depth first. If A uses B and B uses C, starting A runs C and then B; A's own
            // variables follow after this function, and its main block runs only when main is
            // asked for.
            for (const Binding &b : u.bindings)
                if (b.unit && !b.unit->initialised) {
                    start(*b.unit);
                    try {
                        initGlobals(*b.unit, true);
                        if (b.unit->code->mainProto >= 0)
                            callRoutine(*b.unit, b.unit->code->mainProto, nullptr, 0);
                    } catch (...) {
                        // initGlobals has already set the flag, so it is taken back here;
                        // otherwise the next run would skip a unit whose start never finished.
                        b.unit->initialised = false;
                        throw;
                    }
                }
        };
        start(lu);
        // With preventStackInit the variables keep the values of the last run. On the first run
        // they are set in either case, because the unit is not yet initialised.
        initGlobals(lu, !preventStackInit);
    }
    if (main) {
        if (lu.code->mainProto >= 0)
            callRoutine(lu, lu.code->mainProto, nullptr, 0);
        if (outermost)
            checkHaltAtEnd(lu);
        // Text from Write with no WriteLn after it is still waiting in outputLine; it is handed
        // over at the end of the main block.
        if (outermost && !outputLine.isEmpty()) {
            if (output)
                output(outputLine);
            outputLine.clear();
        }
        return rtl::Variant();
    }
    int index = -1;
    // The search does not stop at the first match, so among exported routines of the same name,
    // ignoring case, the last one is called.
    for (size_t k = 0; k < lu.code->protos.size(); ++k)
        if (lu.code->protos[k].exported && lu.code->protos[k].name.compare(routine, Qt::CaseInsensitive) == 0)
            index = int(k);
    if (index < 0)
        throw EScriptError(EScriptError::Runtime, QStringLiteral("routine '%1' not found").arg(routine),
                           lu.code->unitName);
    const Proto &p = lu.code->protos[size_t(index)];
    const int argc = args ? int(args->size()) : 0;
    // Trailing parameters with a default may be left out; a negative entry in defaults means there
    // is none. With three parameters and defaults -1, -1, 7 this ends at 2, so two or three
    // arguments are accepted.
    int minArgs = int(p.params.size());
    while (minArgs > 0 && p.defaults[size_t(minArgs - 1)] >= 0)
        --minArgs;
    if (argc > int(p.params.size()) || argc < minArgs)
        throw EScriptError(EScriptError::Runtime,
                           QStringLiteral("wrong number of arguments for '%1': %2 given, %3 expected")
                               .arg(routine)
                               .arg(argc)
                               .arg(p.params.size()),
                           lu.code->unitName);
    // by-reference arguments refer to cells that live through the call
    std::vector<Value> cells(p.params.size());
    std::vector<Value> passed(p.params.size());
    for (size_t k = 0; k < p.params.size(); ++k) {
        // Parameters past the given arguments take their default constant. The count check above
        // guarantees that the index is not negative here.
        Value v = int(k) < argc ? fromVariant((*args)[int(k)]) : lu.code->constants[size_t(p.defaults[k])];
        if (p.params[k] == ParamKind::Ref) {
            // cells has its full size from the start and does not grow, so the pointer stored in
            // the reference stays valid until the values are read back.
            cells[k] = std::move(v);
            passed[k] = Value::makeRef(&cells[k]);
        } else {
            passed[k] = std::move(v);
        }
    }
    // The defaults are filled in by now, so the routine is given a value for each of its
    // parameters.
    Value r = callRoutine(lu, index, passed.data(), int(passed.size()));
    if (outermost)
        checkHaltAtEnd(lu);
    // By-reference arguments are copied back only after the call succeeded; when it throws, the
    // host's list is left as it was. Cells filled from defaults have no place in that list and are
    // passed over.
    for (int k = 0; k < argc; ++k)
        if (p.params[size_t(k)] == ParamKind::Ref)
            (*args)[k] = toVariant(cells[size_t(k)]);
    return toVariant(r);
}

// A run whose halt came after its last check (in a library routine's last call, or
// just before it ended) is still a halted run.
void EngineCore::checkHaltAtEnd(const LinkedUnit &lu)
{
    // Uses the class name that run gives a stopped run, so the host sees a late halt and an early
    // one as the same kind of error.
    if (haltRequested.load())
        throw EScriptError(EScriptError::Runtime, QStringLiteral("script halted"), lu.code->unitName, 0, 0,
                           QStringLiteral("EScriptHalt"));
}

// --- errors ---

QString EngineCore::currentUnitName() const
{
    return frames.empty() ? QString() : frames.back().unit->code->unitName;
}

// Finds the source position of the innermost frame from its line table. With no frame, line and
// column are 0 and unit keeps what the caller put there.
void EngineCore::currentPosition(QString &unit, int &line, int &col) const
{
    line = col = 0;
    if (frames.empty())
        return;
    const Frame &f = frames.back();
    unit = f.unit->code->unitName;
    // The saved pc already stands past the instruction being carried out, so one is taken off to
    // get that instruction's index.
    const qint64 pc = f.pc - f.proto->code.data() - 1;
    const auto &lines = f.proto->lines;
    // the last statement that starts at or before pc
    auto it = std::upper_bound(lines.begin(), lines.end(), pc,
                               [](qint64 v, const LineEntry &e) { return v < e.pc; });
    // The table must be sorted by pc for the search. With entries at 0, 5 and 9 and pc 7, the
    // search stops at 9 and one step back gives the statement at 5. A pc before the first entry
    // leaves line and column at 0.
    if (it != lines.begin()) {
        --it;
        line = it->line;
        col = it->col;
    }
}

// Keeps running the routines above entryFrames until they end. After handleException has set a
// frame to its handler, the next turn of this for loop continues there; the C++ stack of the
// failed loop call is already unwound.
void EngineCore::run(size_t entryFrames)
{
    for (;;) {
        try {
            loop(entryFrames);
            return;
        } catch (const FatalStop &stop) {
            // The position is read before the frames are dropped, since it comes from the top one.
            QString unit;
            int line, col;
            currentPosition(unit, line, col);
            // Frames and handlers of this run go, those of an outer run stay. A handler belongs to
            // this run when its frame index is entryFrames or higher.
            while (frames.size() > entryFrames)
                frames.pop_back();
            while (!handlers.empty() && handlers.back().frame >= int(entryFrames))
                handlers.pop_back();
            // The class name marks the error as a halt. If this run was nested, handleException of
            // the outer run recognises the name and passes the error on without asking script
            // handlers.
            throw EScriptError(EScriptError::Runtime, stop.message, unit, line, col,
                               QStringLiteral("EScriptHalt"));
        } catch (...) {
            // a script handler takes it, or it leaves the run converted (or unchanged: halts)
            if (!handleException(entryFrames))
                throw;
        }
    }
}

// The current exception becomes a script exception object; the innermost
// handler of this run gets it, else it leaves the run as EScriptError.
bool EngineCore::handleException(size_t entryFrames)
{
    // Must be called from inside a catch block, because the bare throw below raises the current
    // exception again to sort it by type. Returns true when the run can continue at a handler;
    // otherwise it leaves by throwing.
    QString unit;
    int line = 0, col = 0;
    currentPosition(unit, line, col);
    ObjHandle obj;
    try {
        throw;
    } catch (const ScriptRaise &r) {
        obj = r.object;
        // The script may have freed the object it raised. The handle's generation shows this, and
        // a new exception object takes its place.
        if (!tryEntry(obj))
            obj = newException(QStringLiteral("EInvalidPointer"), QStringLiteral("raised object was freed"));
    } catch (const EScriptError &e) {
        // A halt is not offered to script handlers: this run is unwound and the same error travels
        // on outwards.
        if (e.ErrorClassName == QStringLiteral("EScriptHalt")) {
            while (frames.size() > entryFrames)
                frames.pop_back();
            while (!handlers.empty() && handlers.back().frame >= int(entryFrames))
                handlers.pop_back();
            throw;
        }
        // An error that came out of a nested run or a library routine becomes an object the script
        // can handle, and keeps the unit and position it was met at.
        obj = newException(e.ErrorClassName.isEmpty() ? QStringLiteral("Exception") : e.ErrorClassName,
                           e.Message);
        auto *x = static_cast<ExceptionObject *>(entryOf(obj).ptr);
        x->unitName = e.UnitName;
        x->line = e.Line;
        x->col = e.Column;
    } catch (const rtl::Exception &e) {
        obj = newException(e.ClassName(), e.Message);
    } catch (const std::bad_alloc &) {
        // not logged: the script receives it as its own exception
        obj = newException(QStringLiteral("EOutOfMemory"), QStringLiteral("Out of memory"));
    } catch (const std::exception &e) {
        // std::bad_alloc derives from std::exception too, so the clause for it has to stand before
        // this one.
        obj = newException(QStringLiteral("Exception"), QString::fromLocal8Bit(e.what()));
    }
    ObjEntry &entry = entryOf(obj);
    ExceptionObject *x = nullptr;
    // A script may raise an object that is no exception. x then stays null, and the error is later
    // described by the object's class name with an empty message.
    if (entry.cls && entry.cls->InheritsFrom(exceptionClass))
        x = static_cast<ExceptionObject *>(castTo(entry, exceptionClass));
    if (x && x->line == 0) {
        x->unitName = unit;
        x->line = line;
        x->col = col;
    }
    // Only handlers of this run count. One that belongs to an outer run gets its turn after the
    // exception has left this run and the library routine between the two.
    if (!handlers.empty() && handlers.back().frame >= int(entryFrames)) {
        const Handler h = handlers.back();
        // Removed before the handler runs, so an exception raised inside it goes to the next
        // handler outwards and not back to the same one.
        handlers.pop_back();
        // Leaves the handler's frame on top: with h.frame 2 and five frames, two are dropped and
        // three remain.
        while (int(frames.size()) > h.frame + 1)
            frames.pop_back();
        Frame &f = frames.back();
        f.pc = f.proto->code.data() + h.pc;
        f.base[h.excReg] = Value::makeObj(obj);
        return true;
    }
    while (frames.size() > entryFrames)
        frames.pop_back();
    // The texts and the position are copied out here because x and entry refer to the object that
    // may be freed just below.
    const QString cls = x ? x->className : (entry.cls ? entry.cls->Name() : QStringLiteral("Exception"));
    const QString msg = x ? x->message : QString();
    const QString u = x ? x->unitName : unit;
    const int l = x ? x->line : line, c = x ? x->col : col;
    // Only an object the engine owns is freed; another one is left to its owner.
    if (entry.owned)
        freeObject(obj); // the exception leaves as text: its object is done
    throw EScriptError(EScriptError::Runtime, msg, u, l, c, cls);
}

// --- library calls ---

void EngineCore::callLibrary(MemberData *m, Value *args, int argc, void *self, const ClassDef *selfClass,
                             Value &result)
{
    // While a watch is evaluated, only members marked plainRead and taking nothing by reference
    // may run, so looking at a value does not change the script's state.
    if (watchOnly && !(m->plainRead && m->byRefMask == 0)) [[unlikely]]
        refuseInWatch(m->name);
    // Plain variables passed where the member takes values travel as references: drop them.
    for (int k = 0; k < argc; ++k)
        if (args[k].tag == Tag::Ref && !((m->byRefMask >> k) & 1u))
            args[k] = Value(*args[k].ref);
    // Zero stands for no object. callMember and invokeOn pack a real handle here, whose generation
    // is not zero.
    quint64 handle = 0;
    Call call(*this, args, argc, &result, self, selfClass, m->owner ? m->owner->self : nullptr, handle);
    runLibraryRoutine(m->routine, call);
    convertResult(m->result, result);
}

void EngineCore::refuseInWatch(const QString &name)
{
    throw rtl::EInvalidOperation(
        QStringLiteral("a watch may not call '%1': it only reads values and properties").arg(name));
}

// The result a member declares: what the routine set, converted to that kind.
void EngineCore::convertResult(ResultKind kind, Value &result)
{
    // A routine that set nothing gives Empty rather than a zero or an empty text of the declared
    // kind. Only None goes on, to drop whatever was there.
    if (result.tag == Tag::Empty && kind != ResultKind::None)
        return;
    switch (kind) {
    case ResultKind::None:
        result.clear();
        break;
    case ResultKind::Boolean:
        // In this and the following cases a value that already has the right tag is left alone,
        // which saves the way through Variant.
        if (result.tag != Tag::Bool)
            result.setBool(truthy(*this, result));
        break;
    case ResultKind::Integer:
        if (result.tag != Tag::Int)
            result.setInt(toVariant(result).toInteger());
        break;
    case ResultKind::Int64:
        // Int and Int64 store the same 64-bit number, so changing the tag is the whole conversion.
        if (result.tag == Tag::Int)
            result.tag = Tag::Int64;
        else if (result.tag != Tag::Int64)
            result = Value::makeInt64(toVariant(result).toInt64());
        break;
    case ResultKind::Float:
        if (result.tag != Tag::Double)
            result.setDouble(toVariant(result).toDouble());
        break;
    case ResultKind::Text:
    case ResultKind::WideText:
        if (result.tag != Tag::Str)
            result.setStr(toText(*this, result));
        break;
    case ResultKind::Bytes:
        if (!(result.tag == Tag::Var && result.v.type() == rtl::varString)) {
            // 8-bit text has no tag of its own and is kept as a Variant. It is built in a separate
            // Value because the conversion still reads result.
            Value b;
            b.tag = Tag::Var;
            new (&b.v) rtl::Variant(toVariant(result).toByteArray());
            result = std::move(b);
        }
        break;
    case ResultKind::Variant:
    case ResultKind::Object:
        break;
    }
}

// A constructor inherited from an ancestor makes an object of the class it was called on.
void EngineCore::adoptClass(Value &result, const ClassDef *cls)
{
    // When class B inherits A's constructor, B.Create yields an object marked as A; this marks it
    // as B. Results that are no object, and handles whose object is gone, are left alone.
    if (result.tag != Tag::Obj || !cls)
        return;
    if (ObjEntry *e = tryEntry(result.o)) {
        // The class changes only towards a descendant, and only when both definitions carry the
        // same type. Otherwise the object keeps the class it was made with.
        if (e->cls && cls != e->cls && cls->InheritsFrom(e->cls) && dataOf(cls)->type == dataOf(e->cls)->type)
            e->cls = cls;
    }
}

// Looks a member up by name, remembering the last class and its member in cache. The same class
// hits the cache; another one overwrites it. The overload is not part of what is cached, because
// it depends on the argument count. Names come from the unit of the top frame, so a frame must be
// active.
MemberData *EngineCore::resolveMember(const ObjEntry &e, int nameIndex, CacheEntry &cache)
{
    // The member is tested as well, so a blank entry does not count as a hit for an object without
    // a class.
    if (cache.cls == e.cls && cache.member)
        return cache.member;
    const QString &name = frames.back().unit->code->names[size_t(nameIndex)];
    MemberData *m = e.cls ? dataOf(e.cls)->find(name) : nullptr;
    if (!m)
        throw rtl::EInvalidOperation(QStringLiteral("'%1' is not a member of %2")
                                         .arg(name, e.cls ? e.cls->Name() : QStringLiteral("this object")));
    cache.cls = e.cls;
    cache.member = m;
    return m;
}

namespace {

MemberData *pickOverload(MemberData *m, int argc)
{
    MemberData *o = m->forArgCount(argc);
    if (!o)
        throw rtl::EArgumentException(QStringLiteral("wrong number of arguments for '%1'").arg(m->name));
    return o;
}

} // namespace

// Serves class references, then Free and Destroy, then property reads, and last methods. The order
// matters: freeing must be caught before the general call, and a property allows missing indexes
// where a method needs an overload that fits the count.
void EngineCore::callMember(Value &target0, int nameIndex, CacheEntry &cache, Value *args, int argc,
                            Value &result, bool isGet)
{
    Value &target = derefMut(target0);
    if (target.tag == Tag::Class) {
        const QString &name = frames.back().unit->code->names[size_t(nameIndex)];
        MemberData *m = dataOf(target.cls)->find(name);
        // Without an object there is no Self, so only class methods and constructors can be called
        // on a class.
        if (!m || (m->kind != MemberData::ClassMethod && m->kind != MemberData::Constructor))
            throw rtl::EInvalidOperation(
                QStringLiteral("'%1' is not a class member of %2").arg(name, target.cls->Name()));
        MemberData *o = pickOverload(m, argc);
        // Copied before the call, because result may be the register the class reference lies in
        // and adoptClass needs the class afterwards.
        const ClassDef *cls = target.cls;
        callLibrary(o, args, argc, nullptr, cls, result);
        if (o->kind == MemberData::Constructor)
            adoptClass(result, cls);
        return;
    }
    if (target.tag != Tag::Obj)
        throw EInvalidCast(QStringLiteral("a method or property was used on a value that is no object"));
    const ObjHandle h = target.o;
    // Tested before the lookup, since a nil handle names no object.
    if (h.isNil() && frames.back().unit->code->names[size_t(nameIndex)] == QStringLiteral("FREE")) {
        result.clear(); // Free on nil does nothing, as in Delphi
        return;
    }
    ObjEntry &e = entryOf(h);
    MemberData *m = resolveMember(e, nameIndex, cache);
    // Applies only to the Free and Destroy that TObject itself declares. A class that declares a
    // member of that name has its own called in the ordinary way.
    if (m->owner == classByName.value(QStringLiteral("TOBJECT"))->d.get()) {
        const QString &name = frames.back().unit->code->names[size_t(nameIndex)];
        if (name == QStringLiteral("FREE") || name == QStringLiteral("DESTROY")) {
            if (watchOnly)
                refuseInWatch(m->name);
            freeObject(h);
            result.clear();
            return;
        }
    }
    if (m->kind == MemberData::Property) {
        // indexes a property declares but the script leaves out read as empty (a count
        // declared with an index it ignores reads as T.Count)
        if (argc > m->maxArgs)
            throw rtl::EArgumentException(
                QStringLiteral("'%1' takes %2 indexes").arg(m->name).arg(m->maxArgs));
        // A property without a reading routine can only be written.
        if (!m->routine)
            throw rtl::EInvalidOperation(QStringLiteral("'%1' cannot be read").arg(m->name));
        invokeOn(e, h, m, m->routine, args, argc, result);
        return;
    }
    // The cached member is the one found by name; the overload for this argument count is chosen
    // anew on each call.
    m = pickOverload(m, argc);
    if (watchOnly && !(m->plainRead && m->byRefMask == 0))
        refuseInWatch(m->name);
    for (int k = 0; k < argc; ++k)
        if (args[k].tag == Tag::Ref && !((m->byRefMask >> k) & 1u))
            args[k] = Value(*args[k].ref);
    // Only a method gets Self. A constructor or class method called through an object gets null
    // and learns the object's class from the next arguments.
    void *self = (m->kind == MemberData::Method) ? castTo(e, m->owner->self) : nullptr;
    // The handle is packed with the slot in the low half and the generation in the high half: slot
    // 5, generation 2 becomes 8589934597.
    Call call(*this, args, argc, &result, self, e.cls, m->owner->self,
              quint64(h.slot) | (quint64(h.gen) << 32));
    m->routine(call);
    // A halt that came while the routine ran ends the run here, as at the next loop turn.
    if (haltRequested.load(std::memory_order_relaxed)) [[unlikely]]
        throw FatalStop{QStringLiteral("script halted")};
    convertResult(m->result, result);
}

void EngineCore::setMember(Value &target0, int nameIndex, CacheEntry &cache, Value &value)
{
    Value &target = derefMut(target0);
    if (target.tag != Tag::Obj)
        throw EInvalidCast(QStringLiteral("a property was set on a value that is no object"));
    const ObjHandle h = target.o;
    ObjEntry &e = entryOf(h);
    MemberData *m = resolveMember(e, nameIndex, cache);
    if (m->kind != MemberData::Property)
        throw rtl::EInvalidOperation(QStringLiteral("'%1' cannot be assigned to").arg(m->name));
    if (!m->setter)
        throw rtl::EInvalidOperation(QStringLiteral("property '%1' is read-only").arg(m->name));
    // Indexes the script leaves out are passed as Empty. For a property with one index the setter
    // receives Empty and then the value, so the value stays in its expected place.
    Value noIndexes[2];
    callSetter(e, h, m, noIndexes, m->maxArgs, value);
}

// The 1-based position s[i] names, checked.
qint64 EngineCore::charIndex(const QString &s, const Value *idx, int n)
{
    // A text takes exactly one index, from 1 to its length: 1 to 3 for 'abc', and none for an
    // empty text. The result is still 1-based, so callers subtract one.
    if (n != 1)
        rangeError();
    const qint64 k = toWhole(*this, idx[0]);
    if (k < 1 || k > s.size())
        rangeError();
    return k;
}

// Reads base[i, j, ...]. Script arrays use up one index per level and recurse for the rest; the
// other kinds take their indexes in one step. result may be the very register that holds the base,
// so values are completed before it is written.
void EngineCore::getIndexed(Value &base0, Value *idx, int n, Value &result)
{
    const Value &base = derefC(base0);
    switch (base.tag) {
    case Tag::Arr: {
        // Turns the script's index into a position: with low bound 5, index 7 is item 2. An index
        // below the bound becomes negative and is refused.
        const qint64 k = toWhole(*this, idx[0]) - base.a->low;
        if (k < 0 || k >= qint64(base.a->items.size()))
            badIndex();
        if (n == 1) {
            // If result holds this array itself, assignSlow copies the element before the array is
            // let go.
            result = base.a->items[size_t(k)];
            return;
        }
        // A copy rather than a reference: it keeps the row alive while the inner call writes
        // result, which may drop the outer array.
        Value inner = base.a->items[size_t(k)];
        getIndexed(inner, idx + 1, n - 1, result);
        return;
    }
    case Tag::Str: {
        const qint64 k = charIndex(base.s, idx, n);
        result.setStr(QString(base.s.at(k - 1)));
        return;
    }
    case Tag::Var: {
        const rtl::Variant &v = base.v;
        // Indexes are passed on unchanged, because a variant array applies its own low bounds.
        if (rtl::VarIsArray(v)) {
            if (n == 1)
                result = fromVariant(v.at(int(toWhole(*this, idx[0]))));
            else if (n == 2)
                result = fromVariant(v.at(int(toWhole(*this, idx[0])), int(toWhole(*this, idx[1]))));
            else
                result =
                    fromVariant(rtl::VarArrayGet(v, {int(toWhole(*this, idx[0])), int(toWhole(*this, idx[1])),
                                                     int(toWhole(*this, idx[2]))}));
            return;
        }
        if (rtl::VarIsStr(v) && n == 1) {
            const qint64 k = toWhole(*this, idx[0]);
            if (v.type() == rtl::varString) {
                // 8-bit text is indexed by bytes, and the answer stays 8-bit text instead of
                // becoming UTF-16.
                const QByteArray b = v.toByteArray();
                if (k < 1 || k > b.size())
                    rangeError();
                Value r;
                r.tag = Tag::Var;
                new (&r.v) rtl::Variant(QByteArray(1, b.at(k - 1)));
                result = std::move(r);
                return;
            }
            const QString s = v.toString();
            if (k < 1 || k > s.size())
                rangeError();
            result.setStr(QString(s.at(k - 1)));
            return;
        }
        break;
    }
    case Tag::Obj: {
        const ObjHandle h = base.o;
        ObjEntry &e = entryOf(h);
        MemberData *m = e.cls ? dataOf(e.cls)->defaultProperty : nullptr;
        // Walks from the class to its ancestors, so the nearest default property wins.
        for (const ClassDef *c = e.cls; !m && c; c = dataOf(c)->parent)
            m = dataOf(c)->defaultProperty;
        if (!m || !m->routine)
            throw rtl::EInvalidOperation(
                QStringLiteral("%1 has no default property").arg(e.cls ? e.cls->Name() : QString()));
        if (m->maxArgs != n)
            throw rtl::EArgumentException(
                QStringLiteral("'%1' needs %2 indexes").arg(m->name).arg(m->maxArgs));
        // The routine writes to a separate value, since result may share a register with the
        // object or an index that is still being read.
        Value r;
        invokeOn(e, h, m, m->routine, idx, n, r);
        result = std::move(r);
        return;
    }
    default:
        break;
    }
    throw rtl::EVariantNotAnArrayError(QStringLiteral("Variant is not an array"));
}

void EngineCore::setIndexed(Value &base0, Value *idx, int n, Value &value)
{
    Value &base = derefMut(base0);
    switch (base.tag) {
    case Tag::Arr: {
        // Has to come before an element is touched: it separates a shared static array, so other
        // holders keep their values, while a dynamic array stays shared and all its holders see
        // the write.
        ArrayData *a = mutableArray(base);
        const qint64 k = toWhole(*this, idx[0]) - a->low;
        if (k < 0 || k >= qint64(a->items.size()))
            badIndex();
        if (n == 1) {
            store(a->items[size_t(k)], value);
            return;
        }
        // The element is passed in place, not copied, so the inner call can separate a shared row
        // and leave the new one in this array.
        setIndexed(a->items[size_t(k)], idx + 1, n - 1, value);
        return;
    }
    case Tag::Str: {
        const qint64 k = charIndex(base.s, idx, n);
        const Value &v = derefC(value);
        // Accepts a one-character text, a whole number from 0 to 65535 as a code, or anything
        // whose text is one character long. So 65 stores 'A', while 70000 is tried as the text
        // '70000' and refused for its five characters.
        QChar c;
        if (v.tag == Tag::Str && v.s.size() == 1)
            c = v.s.at(0);
        else if (v.isWhole() && v.i >= 0 && v.i <= 0xFFFF)
            c = QChar(char16_t(v.i));
        else {
            const QString t = toText(*this, v);
            if (t.size() != 1)
                throw EInvalidCast(QStringLiteral("a character is expected"));
            c = t.at(0);
        }
        // Writing through the index detaches a shared QString first, so other values holding the
        // same text do not change.
        base.s[k - 1] = c;
        return;
    }
    case Tag::Var: {
        if (rtl::VarIsArray(base.v)) {
            const rtl::Variant v = toVariant(value);
            if (n == 1)
                base.v.setAt(int(toWhole(*this, idx[0])), v);
            else if (n == 2)
                base.v.setAt(int(toWhole(*this, idx[0])), int(toWhole(*this, idx[1])), v);
            else
                rtl::VarArrayPut(
                    base.v, v,
                    {int(toWhole(*this, idx[0])), int(toWhole(*this, idx[1])), int(toWhole(*this, idx[2]))});
            return;
        }
        break;
    }
    case Tag::Obj: {
        const ObjHandle h = base.o;
        ObjEntry &e = entryOf(h);
        MemberData *m = nullptr;
        for (const ClassDef *c = e.cls; !m && c; c = dataOf(c)->parent)
            m = dataOf(c)->defaultProperty;
        if (!m || !m->setter)
            throw rtl::EInvalidOperation(
                QStringLiteral("%1 has no writable default property").arg(e.cls ? e.cls->Name() : QString()));
        if (m->maxArgs != n)
            throw rtl::EArgumentException(
                QStringLiteral("'%1' needs %2 indexes").arg(m->name).arg(m->maxArgs));
        callSetter(e, h, m, idx, n, value);
        return;
    }
    default:
        break;
    }
    throw rtl::EVariantNotAnArrayError(QStringLiteral("Variant is not an array"));
}

// obj.Name[i] has two meanings. A property that takes exactly n indexes gets them itself;
// otherwise the member is read without indexes and the indexes reach into the value it gives.
void EngineCore::getIndexedProp(Value &obj0, int nameIndex, CacheEntry &cache, Value *idx, int n,
                                Value &result)
{
    Value &obj = derefMut(obj0);
    if (obj.tag == Tag::Obj) {
        ObjEntry &e = entryOf(obj.o);
        MemberData *m = resolveMember(e, nameIndex, cache);
        if (m->kind == MemberData::Property && m->maxArgs == n) {
            Value r;
            callMember(obj, nameIndex, cache, idx, n, r, true);
            result = std::move(r);
            return;
        }
    }
    // the member gives a value (an array, a list object) that the indexes then reach into
    Value member;
    callMember(obj, nameIndex, cache, nullptr, 0, member, true);
    Value r;
    getIndexed(member, idx, n, r);
    result = std::move(r);
}

void EngineCore::setIndexedProp(Value &obj0, int nameIndex, CacheEntry &cache, Value *idx, int n,
                                Value &value)
{
    Value &obj = derefMut(obj0);
    if (obj.tag != Tag::Obj)
        throw EInvalidCast(QStringLiteral("a property was set on a value that is no object"));
    const ObjHandle h = obj.o;
    ObjEntry &e = entryOf(h);
    MemberData *m = resolveMember(e, nameIndex, cache);
    if (m->kind == MemberData::Property && m->maxArgs == n) {
        if (!m->setter)
            throw rtl::EInvalidOperation(QStringLiteral("property '%1' is read-only").arg(m->name));
        callSetter(e, h, m, idx, n, value);
        return;
    }
    Value member;
    callMember(obj, nameIndex, cache, nullptr, 0, member, true);
    // The member read here is a temporary. A write through an object handle reaches the object
    // itself, while one into a copied text would vanish with the temporary, so other kinds are
    // refused.
    if (member.tag != Tag::Obj)
        throw rtl::EInvalidOperation(QStringLiteral("'%1' cannot be assigned to by index").arg(m->name));
    setIndexed(member, idx, n, value);
}

// Runs a member's routine on an object: Self is the object as the member's class sees it.
void EngineCore::invokeOn(ObjEntry &e, ObjHandle h, MemberData *m, const Routine &routine, Value *args,
                          int argc, Value &result)
{
    // The object may be of a descendant class, so its pointer is converted to the class that
    // declares the member before the routine uses it.
    void *self = castTo(e, m->owner->self);
    Call call(*this, args, argc, &result, self, e.cls, m->owner->self,
              quint64(h.slot) | (quint64(h.gen) << 32));
    runLibraryRoutine(routine, call);
}

// A halt that came while the routine ran ends the run as soon as it returns, whether it
// returned early for it, raised or finished: the script cannot go on (nor catch it).
void EngineCore::runLibraryRoutine(const Routine &routine, Call &call)
{
    try {
        routine(call);
    } catch (...) {
        // The routine may have failed just because of the halt. Its own exception is replaced,
        // since a script handler could catch that one but not FatalStop.
        if (haltRequested.load())
            throw FatalStop{QStringLiteral("script halted")};
        throw;
    }
    if (haltRequested.load(std::memory_order_relaxed)) [[unlikely]]
        throw FatalStop{QStringLiteral("script halted")};
}

// A property setter gets the indexes and then the value.
void EngineCore::callSetter(ObjEntry &e, ObjHandle h, MemberData *m, Value *idx, int n, const Value &value)
{
    // Room for two indexes and the value. With one index the setter gets two arguments: the index
    // at 0 and the value at 1. References are followed here, so the setter receives plain values.
    Value args[3];
    for (int k = 0; k < n && k < 2; ++k)
        args[k] = derefC(idx[k]);
    args[std::min(n, 2)] = derefC(value);
    Value ignored;
    invokeOn(e, h, m, m->setter, args, std::min(n, 2) + 1, ignored);
}

// --- intrinsics ---

// SetLength(a, n1, n2...): the array becomes its caller's own (Delphi's copy on SetLength),
// then each level takes its length; rows are arrays of their own.
void EngineCore::setArrayLength(Value &v, const Value *lengths, int count)
{
    const qint64 n = toWhole(*this, lengths[0]);
    if (n < 0)
        rangeError();
    // The size in bytes is checked before the array is changed or memory is taken.
    checkSize(n * qint64(sizeof(Value)));
    if (v.tag != Tag::Arr) {
        auto *made = new ArrayData;
        made->dynamic = true;
        // The number of lengths fixes the nesting: SetLength(a, 3, 4) on an empty variable makes
        // an array of arrays, dims 2.
        made->dims = quint8(std::clamp(count, 1, 255));
        v = Value::makeArray(made);
    }
    // unique is asked for, so even a dynamic array is separated from its other holders; they keep
    // the old length and elements.
    ArrayData *arr = mutableArray(v, true);
    const size_t old = arr->items.size();
    if (arr->dims > 1) {
        arr->items.resize(size_t(n));
        for (size_t k = old; k < size_t(n); ++k) {
            // A row is made anew for each element. Resizing with one array as the fill value would
            // leave the new elements sharing a single row, and a write to one would show in the
            // others.
            auto *row = new ArrayData;
            row->dynamic = true;
            // One level less than its parent. The fill value is handed down with it until the
            // innermost level uses it.
            row->dims = quint8(arr->dims - 1);
            row->fill = arr->fill;
            arr->items[k] = Value::makeArray(row);
        }
    } else {
        Value fill = arr->fill;
        // arrays without a declared element kind: new elements take the kind of the first
        if (fill.tag == Tag::Empty && !arr->items.empty()) {
            const Tag t = arr->items.front().tag;
            if (t == Tag::Int)
                fill = Value::makeInt(0);
            else if (t == Tag::Double)
                fill = Value::makeDouble(0);
            else if (t == Tag::Str)
                fill = Value::makeStr(QString());
            else if (t == Tag::Bool)
                fill = Value::makeBool(false);
        }
        // Growing from 2 to 5 adds three copies of fill; shrinking drops the elements at the end.
        arr->items.resize(size_t(n), fill);
    }
    // The remaining lengths apply to old and new rows alike: SetLength(a, 2, 3) leaves two rows of
    // three elements. An Empty element is allowed, because the recursion turns it into an array.
    if (count > 1)
        for (Value &row : arr->items) {
            if (row.tag != Tag::Arr && row.tag != Tag::Empty)
                throw rtl::EInvalidOperation(QStringLiteral("SetLength: the elements are no arrays"));
            setArrayLength(row, lengths + 1, count - 1);
        }
}

// Carries out a built-in routine on registers: the arguments start at base[1] and the result goes
// to base[0]. Those that act on a variable get a reference as first argument, follow it with
// derefMut and clear the result.
void EngineCore::intrinsic(Intrinsic which, Value *base, int argc)
{
    Value *a = base + 1;
    Value &r = base[0];
    // Checks only for too few arguments; a case that must refuse extra ones does so itself.
    auto need = [&](int n) {
        if (argc < n)
            throw rtl::EArgumentException(QStringLiteral("missing argument"));
    };
    switch (which) {
    case Intrinsic::Length:
    case Intrinsic::ElementCount: {
        need(1);
        const Value &v = derefC(a[0]);
        switch (v.tag) {
        case Tag::Str:
            r.setInt(qint32(v.s.size()));
            return;
        case Tag::Arr:
            r.setInt(qint32(v.a->items.size()));
            return;
        case Tag::Empty:
            r.setInt(0);
            return;
        case Tag::Var:
            if (rtl::VarIsArray(v.v)) {
                // Both bounds are inclusive: 1 to 3 makes three elements.
                r.setInt(rtl::VarArrayHighBound(v.v, 1) - rtl::VarArrayLowBound(v.v, 1) + 1);
                return;
            }
            // 8-bit text is counted in bytes, other text in UTF-16 units.
            if (v.v.type() == rtl::varString) {
                r.setInt(qint32(v.v.toByteArray().size()));
                return;
            }
            r.setInt(qint32(v.v.toString().size()));
            return;
        case Tag::Obj:
            // Only enumeration asks an object for its COUNT member. Length of an object drops out
            // of the switch and ends in the error at the bottom.
            if (which == Intrinsic::ElementCount) {
                Value cnt;
                const ObjHandle h = v.o;
                ObjEntry &e = entryOf(h);
                MemberData *m = e.cls ? dataOf(e.cls)->find(QStringLiteral("COUNT")) : nullptr;
                if (!m)
                    throw rtl::EInvalidOperation(
                        QStringLiteral("%1 cannot be enumerated").arg(e.cls ? e.cls->Name() : QString()));
                invokeOn(e, h, m, m->routine, nullptr, 0, cnt);
                r.setInt(qint32(toWhole(*this, cnt)));
                return;
            }
            break;
        default:
            // Other kinds count the characters of their text form.
            r.setInt(qint32(toText(*this, v).size()));
            return;
        }
        break;
    }
    case Intrinsic::ElementAt: {
        need(2);
        Value &v = derefMut(a[0]);
        // Counts from 0 whatever the array's low bound, unlike an index in the script. Script
        // arrays use it directly as the item position.
        const qint64 k = toWhole(*this, a[1]);
        Value res;
        if (v.tag == Tag::Str) {
            res.setStr(QString(v.s.at(k)));
        } else if (v.tag == Tag::Arr) {
            res = v.a->items[size_t(k)];
        } else {
            // Variant arrays need their low bound added: with low bound 1, position 0 becomes
            // index 1. An object gets the position as it is, through its default property.
            Value idx = Value::makeWhole(
                v.tag == Tag::Var && rtl::VarIsArray(v.v) ? k + rtl::VarArrayLowBound(v.v, 1) : k);
            getIndexed(v, &idx, 1, res);
        }
        r = std::move(res);
        return;
    }
    case Intrinsic::High:
    case Intrinsic::Low: {
        need(1);
        const Value &v = derefC(a[0]);
        const bool high = which == Intrinsic::High;
        // An empty array with low bound 0 gives High -1, so a loop from Low to High does not run.
        // An Empty value answers the same way, as an array with no length yet.
        if (v.tag == Tag::Arr)
            r.setWhole(high ? qint64(v.a->low) + qint64(v.a->items.size()) - 1 : v.a->low);
        else if (v.tag == Tag::Str)
            r.setWhole(high ? v.s.size() : 1);
        else if (v.tag == Tag::Var && rtl::VarIsArray(v.v))
            r.setInt(high ? rtl::VarArrayHighBound(v.v, 1) : rtl::VarArrayLowBound(v.v, 1));
        else if (v.tag == Tag::Empty)
            r.setInt(high ? -1 : 0);
        else
            throw rtl::EInvalidOperation(QStringLiteral("High and Low need an array or a text"));
        return;
    }
    case Intrinsic::Ord: {
        need(1);
        const Value &v = derefC(a[0]);
        // Text of another length is not taken as a character but converted to a number by toWhole.
        // A single byte of 8-bit text is read unsigned, so 0xE9 gives 233.
        if (v.tag == Tag::Str && v.s.size() == 1)
            r.setInt(v.s.at(0).unicode());
        else if (v.tag == Tag::Bool)
            r.setInt(v.i ? 1 : 0);
        else if (v.tag == Tag::Var && v.v.type() == rtl::varString && v.v.toByteArray().size() == 1)
            r.setInt(quint8(v.v.toByteArray().at(0)));
        else
            r.setWhole(toWhole(*this, v));
        return;
    }
    case Intrinsic::Chr: {
        need(1);
        // Only the low 16 bits count: 65601 gives 'A' just as 65 does.
        const qint64 code = toWhole(*this, a[0]);
        r.setStr(QString(QChar(char16_t(code & 0xFFFF))));
        return;
    }
    case Intrinsic::Assigned: {
        need(1);
        const Value &v = derefC(a[0]);
        // Looks at the handle alone. A variable whose object was freed elsewhere still counts as
        // assigned until it is set to nil, while an array of length 0 does not.
        if (v.tag == Tag::Obj)
            r.setBool(!v.o.isNil());
        else if (v.tag == Tag::Arr)
            r.setBool(!v.a->items.empty());
        else
            r.setBool(v.tag != Tag::Empty && v.tag != Tag::Null);
        return;
    }
    case Intrinsic::SetLength: {
        need(2);
        Value &v = derefMut(a[0]);
        const qint64 n = toWhole(*this, a[1]);
        if (n < 0)
            rangeError();
        if (v.tag == Tag::Str || (v.tag == Tag::Empty && false)) {
            if (argc > 2)
                throw rtl::EInvalidOperation(QStringLiteral("SetLength of a text takes one length"));
            // A UTF-16 unit takes two bytes.
            checkSize(n * 2);
            // A longer text is padded with spaces, a shorter one is cut at the end.
            v.s.resize(qsizetype(n), QChar(u' '));
        } else if (v.tag == Tag::Arr || v.tag == Tag::Empty) {
            setArrayLength(v, a + 1, argc - 1);
        } else if (v.tag == Tag::Var && rtl::VarIsArray(v.v)) {
            if (argc > 2)
                throw rtl::EInvalidOperation(QStringLiteral("SetLength of a variant array takes one length"));
            // The low bound stays, and the new high bound follows from it: low bound 1 and length
            // 4 give 4.
            rtl::VarArrayRedim(v.v, rtl::VarArrayLowBound(v.v, 1) + int(n) - 1);
        } else {
            throw rtl::EInvalidOperation(QStringLiteral("SetLength needs a text or an array"));
        }
        r.clear();
        return;
    }
    case Intrinsic::Inc:
    case Intrinsic::Dec: {
        need(2);
        Value &v = derefMut(a[0]);
        const Value &by = derefC(a[1]);
        // The sum is made in 64 bits, so 2147483647 plus 1 becomes the Int64 2147483648 instead of
        // wrapping.
        if (v.tag == Tag::Int && by.tag == Tag::Int) {
            v.setWhole(which == Intrinsic::Inc ? v.i + by.i : v.i - by.i);
        } else if (v.tag == Tag::Str && v.s.size() == 1) {
            // A one-character text moves by character codes: 'a' increased by 2 becomes 'c'.
            v.setStr(QString(QChar(
                char16_t(v.s.at(0).unicode() + (which == Intrinsic::Inc ? 1 : -1) * toWhole(*this, by)))));
        } else {
            // v is an operand as well as the target, so the sum is completed in a separate value
            // first.
            Value tmp;
            opArith(*this, which == Intrinsic::Inc ? Op_Add : Op_Sub, v, by, tmp);
            v = std::move(tmp);
        }
        r.clear();
        return;
    }
    case Intrinsic::Succ:
    case Intrinsic::Pred: {
        need(1);
        const Value &v = derefC(a[0]);
        // Unlike Inc and Dec, the variable is left as it is and the neighbour is returned. Whole
        // numbers widen to Int64 when the result no longer fits.
        const int step = which == Intrinsic::Succ ? 1 : -1;
        if (v.tag == Tag::Str && v.s.size() == 1)
            r.setStr(QString(QChar(char16_t(v.s.at(0).unicode() + step))));
        else
            r.setWhole(toWhole(*this, v) + step);
        return;
    }
    case Intrinsic::Include:
    case Intrinsic::Exclude: {
        need(2);
        Value &v = derefMut(a[0]);
        const int o = ordinal(*this, a[1]);
        // Tested before the variable is touched, so an element outside 0 to 255 leaves the set as
        // it was.
        if (o < 0)
            rangeError();
        // Anything that is not yet a set, such as a variable never assigned, starts as the empty
        // set.
        if (v.tag != Tag::Set)
            v = Value::makeSet(SetBits());
        v.bits.set(size_t(o), which == Intrinsic::Include);
        r.clear();
        return;
    }
    case Intrinsic::Free: {
        need(1);
        Value &v = derefMut(a[0]);
        if (v.tag == Tag::Obj) {
            // The variable becomes nil before the object is freed, so code that runs during the
            // freeing already finds nil there. The handle is copied first for that reason. Other
            // variables keep their handle, which its generation shows to be out of date.
            const ObjHandle h = v.o;
            v = Value::makeNil();
            freeObject(h);
        }
        r.clear();
        return;
    }
    case Intrinsic::Write:
    case Intrinsic::WriteLn: {
        for (int k = 0; k < argc; ++k) {
            const Value &v = derefC(a[k]);
            if (v.tag == Tag::Bool)
                outputLine += v.i ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            else
                outputLine += toText(*this, v);
        }
        // Repeated Write calls add to the same line, so its size is checked as it grows.
        checkSize(outputLine.size() * 2);
        // The line is handed over only here, and is dropped when no output is set. Text still
        // waiting when the main block ends is sent by runEntryChecked.
        if (which == Intrinsic::WriteLn) {
            if (output)
                output(outputLine);
            outputLine.clear();
        }
        r.clear();
        return;
    }
    case Intrinsic::Count:
        break;
    }
    // Reached by Count, which is no real intrinsic, and by cases that leave the switch because the
    // kind of value does not suit them.
    throw rtl::EInvalidOperation(QStringLiteral("invalid intrinsic"));
}

} // namespace zq::scripter::detail

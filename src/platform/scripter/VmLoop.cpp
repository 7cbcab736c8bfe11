#include "platform/rtl/Exceptions.h"
#include "platform/scripter/Engine_p.h"

namespace zq::scripter::detail {

namespace {

// a < b etc. with the fast cases inline
inline int compare(EngineCore &core, const Value &a, const Value &b)
{
    if (a.tag == Tag::Int && b.tag == Tag::Int)
        return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    return opCompare(core, a, b);
}

inline bool equal(EngineCore &core, const Value &a, const Value &b)
{
    if (a.tag == Tag::Int && b.tag == Tag::Int)
        return a.i == b.i;
    return opEqual(core, a, b);
}

inline bool isTrue(EngineCore &core, const Value &v)
{
    if (v.tag == Tag::Bool)
        return v.i != 0;
    return truthy(core, v);
}

} // namespace

void EngineCore::loop(size_t entryFrames)
{
    Frame *f = &frames.back();
    Value *R = f->base;
    const CompiledCode *code = f->unit->code.get();
    const Value *K = code->constants.data();
    LinkedUnit *U = f->unit;
    const Instr *pc = f->pc;

#define RK(x) (((x)&RKConst) ? K[(x) & ~RKConst] : R[(x)])
#define RELOAD()                                                                                             \
    do {                                                                                                     \
        f = &frames.back();                                                                                  \
        R = f->base;                                                                                         \
        U = f->unit;                                                                                         \
        code = U->code.get();                                                                                \
        K = code->constants.data();                                                                          \
        pc = f->pc;                                                                                          \
    } while (0)
#define CHECK_HALT()                                                                                         \
    do {                                                                                                     \
        if (haltRequested.load(std::memory_order_relaxed)) [[unlikely]]                                      \
            throw FatalStop{QStringLiteral("script halted")};                                                \
    } while (0)

    for (;;) {
        const Instr &i = *pc++;
        f->pc = pc;
        switch (i.op) {
        case Op_Nop:
            break;
        case Op_Move:
            R[i.a] = R[i.b];
            break;
        case Op_LoadK:
            R[i.a] = K[i.d];
            break;
        case Op_LoadInt:
            R[i.a].setInt(i.d);
            break;
        case Op_LoadEmpty:
            R[i.a].clear();
            break;
        case Op_LoadNil:
            R[i.a] = Value::makeNil();
            break;
        case Op_LoadNull:
            R[i.a] = Value::makeNull();
            break;
        case Op_GetG:
            R[i.a] = U->globals[size_t(i.d)];
            break;
        case Op_SetG:
            store(U->globals[size_t(i.d)], R[i.a]);
            break;
        case Op_GetX: {
            Binding &b = U->bindings[size_t(i.d)];
            switch (b.kind) {
            case ImportKind::LibVariable:
                R[i.a] = fromVariant(b.entry->get());
                break;
            case ImportKind::HostVariable: {
                HostVariable &hv = hostVars[size_t(b.index)];
                R[i.a] = hv.bound ? fromVariant(*hv.bound) : hv.value;
                break;
            }
            case ImportKind::UnitGlobal:
                R[i.a] = b.unit->globals[size_t(b.index)];
                break;
            default:
                R[i.a] = b.value;
                break;
            }
            break;
        }
        case Op_SetX: {
            Binding &b = U->bindings[size_t(i.d)];
            const Value &v = derefC(R[i.a]);
            switch (b.kind) {
            case ImportKind::LibVariable:
                if (!b.entry->set)
                    throw rtl::EInvalidOperation(QStringLiteral("the variable is read-only"));
                b.entry->set(toVariant(v));
                break;
            case ImportKind::HostVariable: {
                HostVariable &hv = hostVars[size_t(b.index)];
                if (hv.bound)
                    *hv.bound = toVariant(v);
                else
                    hv.value = v;
                break;
            }
            case ImportKind::UnitGlobal:
                b.unit->globals[size_t(b.index)] = v;
                break;
            default:
                throw rtl::EInvalidOperation(QStringLiteral("a constant cannot be assigned to"));
            }
            break;
        }
        case Op_Deref:
            R[i.a] = derefC(R[i.b]);
            break;
        case Op_SetRef: {
            Value &t = R[i.a];
            if (t.tag == Tag::Ref)
                store(*t.ref, R[i.b]);
            else
                store(t, R[i.b]);
            break;
        }
        case Op_RefR:
            if (R[i.b].tag == Tag::Ref)
                R[i.a] = R[i.b];
            else
                R[i.a] = Value::makeRef(&R[i.b]);
            break;
        case Op_RefG:
            R[i.a] = Value::makeRef(&U->globals[size_t(i.d)]);
            break;
        case Op_RefX: {
            Binding &b = U->bindings[size_t(i.d)];
            if (b.kind != ImportKind::UnitGlobal)
                throw rtl::EInvalidOperation(QStringLiteral("not a variable"));
            R[i.a] = Value::makeRef(&b.unit->globals[size_t(b.index)]);
            break;
        }
        case Op_Add: {
            const Value &a = RK(i.b);
            const Value &b = RK(i.c);
            if (a.tag == Tag::Int && b.tag == Tag::Int) {
                R[i.a].setWhole(a.i + b.i);
                break;
            }
            opArith(*this, Op_Add, a, b, R[i.a]);
            break;
        }
        case Op_Sub: {
            const Value &a = RK(i.b);
            const Value &b = RK(i.c);
            if (a.tag == Tag::Int && b.tag == Tag::Int) {
                R[i.a].setWhole(a.i - b.i);
                break;
            }
            opArith(*this, Op_Sub, a, b, R[i.a]);
            break;
        }
        case Op_Mul:
        case Op_Div:
        case Op_IntDiv:
        case Op_Mod:
        case Op_And:
        case Op_Or:
        case Op_Xor:
        case Op_Shl:
        case Op_Shr:
        case Op_Concat:
            opArith(*this, Op(i.op), RK(i.b), RK(i.c), R[i.a]);
            break;
        case Op_OpRef: {
            Value &t = R[i.a].tag == Tag::Ref ? *R[i.a].ref : R[i.a];
            const quint16 op = i.b;
            if (op != Op_Add && op != Op_Sub && op != Op_Mul && op != Op_Concat)
                throw rtl::EInvalidOperation(QStringLiteral("invalid operation"));
            opArith(*this, Op(op), t, RK(i.c), t);
            break;
        }
        case Op_Eq:
            R[i.a].setBool(equal(*this, RK(i.b), RK(i.c)));
            break;
        case Op_Ne:
            R[i.a].setBool(!equal(*this, RK(i.b), RK(i.c)));
            break;
        case Op_Lt:
            R[i.a].setBool(compare(*this, RK(i.b), RK(i.c)) == -1);
            break;
        case Op_Le: {
            const int c = compare(*this, RK(i.b), RK(i.c));
            R[i.a].setBool(c == -1 || c == 0);
            break;
        }
        case Op_Gt:
            R[i.a].setBool(compare(*this, RK(i.b), RK(i.c)) == 1);
            break;
        case Op_Ge: {
            const int c = compare(*this, RK(i.b), RK(i.c));
            R[i.a].setBool(c == 1 || c == 0);
            break;
        }
        case Op_In: {
            const Value &set = derefC(RK(i.c));
            const Value &el = derefC(RK(i.b));
            bool in = false;
            if (set.tag == Tag::Set) {
                qint64 o = -1;
                if (el.tag == Tag::Str && el.s.size() == 1)
                    o = el.s.at(0).unicode();
                else if (el.isWhole())
                    o = el.i;
                else if (el.tag == Tag::Bool)
                    o = el.i ? 1 : 0;
                else if (el.tag != Tag::Str)
                    o = toWhole(*this, el);
                in = o >= 0 && o < 256 && set.bits.test(size_t(o));
            } else {
                throw rtl::EInvalidOperation(QStringLiteral("'in' needs a set"));
            }
            R[i.a].setBool(in);
            break;
        }
        case Op_Neg: {
            const Value &a = derefC(R[i.b]);
            if (a.tag == Tag::Int)
                R[i.a].setWhole(-a.i);
            else
                opArith(*this, Op_Neg, a, a, R[i.a]);
            break;
        }
        case Op_Not: {
            const Value &a = derefC(R[i.b]);
            if (a.tag == Tag::Bool)
                R[i.a].setBool(!a.i);
            else
                opArith(*this, Op_Not, a, a, R[i.a]);
            break;
        }
        case Op_Is:
        case Op_As: {
            const Value &v = derefC(R[i.b]);
            const ClassDef *cls = U->bindings[size_t(i.d)].cls;
            if (!cls)
                throw rtl::EInvalidOperation(QStringLiteral("class expected"));
            bool is = false;
            if (v.tag == Tag::Obj && !v.o.isNil()) {
                const ObjEntry &e = entryOf(v.o);
                is = e.cls && e.cls->InheritsFrom(cls);
            }
            if (i.op == Op_Is) {
                R[i.a].setBool(is);
            } else {
                const bool nil = v.tag == Tag::Obj && v.o.isNil();
                if (!is && !nil)
                    throw EInvalidCast(QStringLiteral("Invalid class typecast"));
                Value copy = v;
                R[i.a] = std::move(copy);
            }
            break;
        }
        case Op_Jmp:
            pc = f->proto->code.data() + i.d;
            break;
        case Op_Loop:
            CHECK_HALT();
            pc = f->proto->code.data() + i.d;
            break;
        case Op_JObj:
            if (derefC(R[i.a]).tag == Tag::Obj)
                pc = f->proto->code.data() + i.d;
            break;
        case Op_JF:
            if (!isTrue(*this, R[i.a]))
                pc = f->proto->code.data() + i.d;
            break;
        case Op_JT:
            if (isTrue(*this, R[i.a]))
                pc = f->proto->code.data() + i.d;
            break;
        case Op_JFBool: {
            const Value &v = derefC(R[i.a]);
            if (v.tag == Tag::Bool && !v.i)
                pc = f->proto->code.data() + i.d;
            break;
        }
        case Op_JTBool: {
            const Value &v = derefC(R[i.a]);
            if (v.tag == Tag::Bool && v.i)
                pc = f->proto->code.data() + i.d;
            break;
        }
        case Op_JNLt:
            if (compare(*this, RK(i.b), RK(i.c)) != -1)
                pc = f->proto->code.data() + i.d;
            break;
        case Op_JNLe: {
            const int c = compare(*this, RK(i.b), RK(i.c));
            if (c != -1 && c != 0)
                pc = f->proto->code.data() + i.d;
            break;
        }
        case Op_JNGt:
            if (compare(*this, RK(i.b), RK(i.c)) != 1)
                pc = f->proto->code.data() + i.d;
            break;
        case Op_JNGe: {
            const int c = compare(*this, RK(i.b), RK(i.c));
            if (c != 1 && c != 0)
                pc = f->proto->code.data() + i.d;
            break;
        }
        case Op_JNEq:
            if (!equal(*this, RK(i.b), RK(i.c)))
                pc = f->proto->code.data() + i.d;
            break;
        case Op_JNNe:
            if (equal(*this, RK(i.b), RK(i.c)))
                pc = f->proto->code.data() + i.d;
            break;
        case Op_ForPrep: {
            Value &c = R[i.a];
            Value &l = R[i.b];
            if (c.tag == Tag::Str && c.s.size() == 1) {
                // a loop over characters keeps a character in its variable
                const qint64 from = c.s.at(0).unicode();
                const qint64 to = toWhole(*this, l);
                if (i.c == 0 ? from > to : from < to)
                    pc = f->proto->code.data() + i.d;
                break;
            }
            if (!c.isWhole())
                c.setWhole(toWhole(*this, c));
            if (!l.isWhole())
                l.setWhole(toWhole(*this, l));
            if (i.c == 0 ? c.i > l.i : c.i < l.i)
                pc = f->proto->code.data() + i.d;
            break;
        }
        case Op_ForLoop: {
            CHECK_HALT();
            Value &c = R[i.a];
            const Value &l = R[i.b];
            if (c.tag == Tag::Str && c.s.size() == 1) [[unlikely]] {
                const qint64 code = c.s.at(0).unicode();
                const qint64 to = toWhole(*this, l);
                if (i.c == 0 ? code < to : code > to) {
                    c.setStr(QString(QChar(char16_t(code + (i.c == 0 ? 1 : -1)))));
                    pc = f->proto->code.data() + i.d;
                }
                break;
            }
            if (!c.isWhole())
                c.setWhole(toWhole(*this, c));
            const qint64 limit = l.isWhole() ? l.i : toWhole(*this, l);
            if (i.c == 0) {
                if (c.i < limit) {
                    c.setWhole(c.i + 1);
                    pc = f->proto->code.data() + i.d;
                }
            } else if (c.i > limit) {
                c.setWhole(c.i - 1);
                pc = f->proto->code.data() + i.d;
            }
            break;
        }
        case Op_Call: {
            CHECK_HALT();
            const Proto &p = code->protos[size_t(i.d)];
            if (i.b != p.params.size())
                throw rtl::EArgumentException(QStringLiteral("wrong number of arguments"));
            pushFrame(p, *U, R + i.a, f->segment);
            RELOAD();
            break;
        }
        case Op_CallX: {
            CHECK_HALT();
            Binding &b = U->bindings[size_t(i.d)];
            if (b.kind != ImportKind::UnitRoutine)
                throw rtl::EInvalidOperation(QStringLiteral("not a routine"));
            const Proto &p = b.unit->code->protos[size_t(b.index)];
            if (i.b != p.params.size())
                throw rtl::EArgumentException(QStringLiteral("wrong number of arguments"));
            pushFrame(p, *b.unit, R + i.a, f->segment);
            RELOAD();
            break;
        }
        case Op_CallLib: {
            CHECK_HALT();
            Binding &b = U->bindings[size_t(i.d)];
            if (b.kind != ImportKind::LibFunction)
                throw rtl::EInvalidOperation(QStringLiteral("not a routine"));
            MemberData *m = b.member->forArgCount(i.b);
            if (!m)
                throw rtl::EArgumentException(
                    QStringLiteral("wrong number of arguments for '%1'").arg(b.member->name));
            Value result;
            callLibrary(m, R + i.a + 1, i.b, nullptr, nullptr, result);
            R = frames.back().base; // a routine that ran scripts may have moved nothing, but reload anyway
            R[i.a] = std::move(result);
            break;
        }
        case Op_CallCls: {
            CHECK_HALT();
            Binding &b = U->bindings[size_t(i.d)];
            if (b.kind != ImportKind::ClassMember)
                throw rtl::EInvalidOperation(QStringLiteral("not a class member"));
            MemberData *m = b.member->forArgCount(i.b);
            if (!m)
                throw rtl::EArgumentException(
                    QStringLiteral("wrong number of arguments for '%1'").arg(b.member->name));
            Value result;
            callLibrary(m, R + i.a + 1, i.b, nullptr, b.cls, result);
            if (m->kind == MemberData::Constructor)
                adoptClass(result, b.cls);
            R[i.a] = std::move(result);
            break;
        }
        case Op_CallM: {
            CHECK_HALT();
            Value result;
            callMember(R[i.a], i.d, U->caches[i.c], R + i.a + 1, i.b, result, false);
            R[i.a] = std::move(result);
            break;
        }
        case Op_GetP: {
            Value result;
            callMember(R[i.b], i.d, U->caches[i.c], nullptr, 0, result, true);
            R[i.a] = std::move(result);
            break;
        }
        case Op_SetP:
            setMember(R[i.a], i.d, U->caches[i.c], R[i.b]);
            break;
        case Op_GetIP: {
            const quint16 cache = pc->c;
            ++pc;
            Value result;
            getIndexedProp(R[i.b], i.d, U->caches[cache], R + i.b + 1, i.c, result);
            R[i.a] = std::move(result);
            break;
        }
        case Op_SetIP: {
            const quint16 cache = pc->c;
            ++pc;
            setIndexedProp(R[i.a], i.d, U->caches[cache], R + i.a + 1, i.c, R[i.a + 1 + i.c]);
            break;
        }
        case Op_GetIx: {
            const Value &base = derefC(R[i.b]);
            if (base.tag == Tag::Arr && i.c == 1) {
                const Value &ix = derefC(R[i.d]);
                if (ix.isWhole()) {
                    const qint64 k = ix.i - base.a->low;
                    if (k >= 0 && k < qint64(base.a->items.size())) {
                        R[i.a] = base.a->items[size_t(k)];
                        break;
                    }
                }
            }
            Value result;
            getIndexed(R[i.b], R + i.d, i.c, result);
            R[i.a] = std::move(result);
            break;
        }
        case Op_SetIx: {
            Value &place = R[i.a].tag == Tag::Ref ? *R[i.a].ref : R[i.a];
            if (place.tag == Tag::Arr && i.c == 1 && place.a->refs == 1) {
                const Value &ix = derefC(R[i.b]);
                if (ix.isWhole()) {
                    const qint64 k = ix.i - place.a->low;
                    if (k >= 0 && k < qint64(place.a->items.size())) {
                        store(place.a->items[size_t(k)], R[i.d]);
                        break;
                    }
                }
            }
            setIndexed(place, R + i.b, i.c, R[i.d]);
            break;
        }
        case Op_NewSet:
            R[i.a] = Value::makeSet(SetBits());
            break;
        case Op_SetAdd:
        case Op_SetAddRange: {
            Value &s = R[i.a];
            if (s.tag != Tag::Set)
                s = Value::makeSet(SetBits());
            const qint64 lo = toWhole(*this, R[i.b]);
            const qint64 hi = i.op == Op_SetAdd ? lo : toWhole(*this, R[i.c]);
            if (lo < 0 || hi > 255)
                throw rtl::ERangeError(QStringLiteral("set element out of range"));
            for (qint64 k = lo; k <= hi; ++k)
                s.bits.set(size_t(k));
            break;
        }
        case Op_MakeArray: {
            auto *a = new ArrayData;
            a->items.reserve(i.c);
            for (int k = 0; k < i.c; ++k)
                a->items.push_back(derefC(R[i.b + k]));
            R[i.a] = Value::makeArray(a);
            break;
        }
        case Op_NewArray: {
            checkSize(qint64(i.d) * qint64(sizeof(Value)));
            auto *a = new ArrayData;
            a->low = qint16(i.c);
            Value init;
            if (i.b != 0xFFFF)
                init = K[i.b];
            a->items.assign(size_t(std::max(0, i.d)), init);
            R[i.a] = Value::makeArray(a);
            break;
        }
        case Op_Intrinsic:
            intrinsic(Intrinsic(i.c), R + i.a, i.b);
            break;
        case Op_Try:
            handlers.push_back({int(frames.size() - 1), i.d, i.a, i.c == 1});
            break;
        case Op_EndTry:
            if (!handlers.empty() && handlers.back().frame == int(frames.size() - 1))
                handlers.pop_back();
            break;
        case Op_ExcIs: {
            const Value &v = derefC(R[i.b]);
            const ClassDef *cls = U->bindings[size_t(i.d)].cls;
            bool is = false;
            if (v.tag == Tag::Obj && cls) {
                if (const ObjEntry *e = tryEntry(v.o))
                    is = e->cls && e->cls->InheritsFrom(cls);
            }
            R[i.a].setBool(is);
            break;
        }
        case Op_EndExcept: {
            Value &v = R[i.a];
            const Value &leaving = R[i.b];
            if (i.c == 1 && leaving.tag == Tag::Obj && v.tag == Tag::Obj && leaving.o == v.o) {
                v.clear(); // it leaves the handler again: it lives on
                break;
            }
            if (v.tag == Tag::Obj) {
                if (ObjEntry *e = tryEntry(v.o))
                    if (e->owned && e->cls && e->cls->InheritsFrom(exceptionClass))
                        freeObject(v.o);
            }
            v.clear();
            break;
        }
        case Op_Reraise: {
            const Value &v = derefC(R[i.a]);
            if (v.tag != Tag::Obj)
                throw rtl::Exception(QStringLiteral("re-raised exception is missing"));
            throw ScriptRaise{v.o};
        }
        case Op_Raise: {
            const Value &v = derefC(R[i.a]);
            if (v.tag != Tag::Obj || v.o.isNil())
                throw EAccessViolation(QStringLiteral("raise needs an exception object"));
            const ObjEntry &e = entryOf(v.o);
            if (!e.cls || !e.cls->InheritsFrom(exceptionClass))
                throw EInvalidCast(QStringLiteral("only exception objects can be raised"));
            throw ScriptRaise{v.o};
        }
        case Op_Ret: {
            const int fi = int(frames.size() - 1);
            while (!handlers.empty() && handlers.back().frame == fi)
                handlers.pop_back();
            if (R[0].tag == Tag::Ref)
                R[0] = Value(*R[0].ref);
            // a finished call keeps no texts or arrays alive (nor shared, which would make
            // the caller's next change copy them)
            for (int k = f->proto->nregs - 1; k > 0; --k)
                if (!Value::isTrivial(R[k].tag))
                    R[k].clear();
            if (f->relocated)
                *f->resultDest = std::move(R[0]);
            frames.pop_back();
            if (frames.size() <= entryFrames)
                return;
            RELOAD();
            break;
        }
        case Op_Stmt:
            if (debugActive.load(std::memory_order_relaxed))
                debugStep(i);
            break;
        case Op_Native:
            CHECK_HALT();
            callNative(*U, i.d, R);
            break;
        case Op_CheckObj: {
            const Value &v = derefC(R[i.a]);
            if (v.tag != Tag::Obj)
                throw EInvalidCast(QStringLiteral("with needs an object"));
            entryOf(v.o);
            break;
        }
        default:
            throw rtl::EInvalidOperation(QStringLiteral("invalid instruction"));
        }
    }
#undef RK
#undef RELOAD
#undef CHECK_HALT
}

} // namespace zq::scripter::detail

/*
 * Runs compiled script code: a register machine that fetches one instruction at a time and jumps
 * straight to the code for its opcode. Registers, position and unit belong to the top entry of the
 * frames stack, and the loop works on local copies of them that must be reloaded after each push
 * or pop of a frame. Integer and Boolean cases are mostly handled in place, while other types go
 * to shared helpers such as opArith, opCompare and callMember. Errors and script raises leave as
 * C++ exceptions; the loop catches none of them and just keeps the handlers stack in step with the
 * code.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/scripter/Engine_p.h"

namespace zq::scripter::detail {

namespace {

// a < b etc. with the fast cases inline
inline int compare(EngineCore &core, const Value &a, const Value &b)
{
    // Taken only when both tags are Int. A reference to an integer has tag Ref, so it goes to
    // opCompare with all the other types.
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

// A Bool is decided from its stored number; every other tag is left to truthy, so conditional
// jumps accept more than Booleans.
inline bool isTrue(EngineCore &core, const Value &v)
{
    if (v.tag == Tag::Bool)
        return v.i != 0;
    return truthy(core, v);
}

} // namespace

// The frame to run must already be on top of frames. Ret ends the loop once the stack has shrunk
// to entryFrames: with entryFrames 2 and three frames on entry, calls may grow the stack to any
// depth, and the return that brings it back to 2 leaves the loop. This lets a nested run stop at
// its own frame without going on into the frames below it.
void EngineCore::loop(size_t entryFrames)
{
    // These locals mirror the top frame and go stale as soon as another frame is on top. Only the
    // position is written back to the frame, by NEXT.
    Frame *f = &frames.back();
    Value *R = f->base;
    const CompiledCode *code = f->unit->code.get();
    const Value *K = code->constants.data();
    LinkedUnit *U = f->unit;
    const Instr *pc = f->pc;

// An operand with the RKConst bit set names a constant, otherwise a register. The result is a
// reference in place, so an operand may be the very register the instruction writes to.
#define RK(x) (((x)&RKConst) ? K[(x) & ~RKConst] : R[(x)])
// After a call or a return: the top frame's registers and position. Within one unit its code
// and constants stay; entering another unit's routine also takes RELOAD_UNIT.
#define RELOAD_FRAME()                                                                                       \
    do {                                                                                                     \
        f = &frames.back();                                                                                  \
        R = f->base;                                                                                         \
        pc = f->pc;                                                                                          \
    } while (0)
// Reads f, so it has to follow RELOAD_FRAME; in the other order it would pick up the unit of the
// frame just left.
#define RELOAD_UNIT()                                                                                        \
    do {                                                                                                     \
        U = f->unit;                                                                                         \
        code = U->code.get();                                                                                \
        K = code->constants.data();                                                                          \
    } while (0)
// Used on backward loop jumps and on calls, so a script that loops or recurses passes it again and
// again. The halt flag is read a second time after runCheck: a mere check request then lets the
// script go on, while a halt that came before or during the check throws.
#define CHECK_HALT()                                                                                         \
    do {                                                                                                     \
        if (haltRequested.load(std::memory_order_relaxed) || checkRequested.load(std::memory_order_relaxed)) \
            [[unlikely]] {                                                                                   \
            runCheck();                                                                                      \
            if (haltRequested.load(std::memory_order_relaxed))                                               \
                throw FatalStop{QStringLiteral("script halted")};                                            \
        }                                                                                                    \
    } while (0)

    // Threaded dispatch: each instruction jumps to the next one's code itself, so the
    // processor predicts each jump from where it is taken.
    static void *const dispatch[] = {
#define ZQ_OP_LABEL(name, ...) &&L_Op_##name,
        ZQ_SCRIPT_OPS(ZQ_OP_LABEL)
#undef ZQ_OP_LABEL
    };
    // The instruction being executed; pc is already one past it. Jumps assign pc and leave ip
    // alone. The table above is indexed by the opcode number, so the numbering must follow the
    // order of ZQ_SCRIPT_OPS, and each name in that list needs its L_Op_ label below.
    const Instr *ip;
// The advanced position is saved in the frame before the instruction runs. A call can therefore
// push a frame at once, and RELOAD_FRAME later resumes the caller at the instruction after the
// call.
#define NEXT()                                                                                               \
    do {                                                                                                     \
        ip = pc++;                                                                                           \
        f->pc = pc;                                                                                          \
        goto *dispatch[ip->op]; /* the compiler and the loader let no unknown instruction through */         \
    } while (0)

    NEXT();
    {
        {
        L_Op_Nop:
            NEXT();
        L_Op_Move:
            R[ip->a] = R[ip->b];
            NEXT();
        L_Op_LoadK:
            R[ip->a] = K[ip->d];
            NEXT();
        L_Op_LoadInt:
            R[ip->a].setInt(ip->d);
            NEXT();
        L_Op_LoadEmpty:
            R[ip->a].clear();
            NEXT();
        L_Op_LoadNil:
            R[ip->a] = Value::makeNil();
            NEXT();
        L_Op_LoadNull:
            R[ip->a] = Value::makeNull();
            NEXT();
        L_Op_GetG:
            R[ip->a] = U->globals[size_t(ip->d)];
            NEXT();
        L_Op_SetG:
            store(U->globals[size_t(ip->d)], R[ip->a]);
            NEXT();
        // Reads an imported name from wherever its binding says it lives. A kind not tested for
        // here yields the value stored in the binding itself, as constants do.
        L_Op_GetX : {
            {
                Binding &b = U->bindings[size_t(ip->d)];
                if (b.kind == ImportKind::LibVariable) {
                    R[ip->a] = fromVariant(b.entry->get());
                } else if (b.kind == ImportKind::HostVariable) {
                    // A bound host variable lives outside the engine and is converted on each
                    // read; hv.value counts only when nothing is bound. SetX makes the same
                    // choice, so what a script writes is what it reads back.
                    HostVariable &hv = hostVars[size_t(b.index)];
                    R[ip->a] = hv.bound ? fromVariant(*hv.bound) : hv.value;
                } else if (b.kind == ImportKind::UnitGlobal) {
                    R[ip->a] = b.unit->globals[size_t(b.index)];
                } else {
                    R[ip->a] = b.value;
                }
            }
            NEXT();
        }
        L_Op_SetX : {
            {
                Binding &b = U->bindings[size_t(ip->d)];
                // Taken through derefC so that the value behind a reference is assigned, not the
                // reference, which could point to a register that is later reused.
                const Value &v = derefC(R[ip->a]);
                if (b.kind == ImportKind::LibVariable) {
                    if (!b.entry->set)
                        throw rtl::EInvalidOperation(QStringLiteral("the variable is read-only"));
                    b.entry->set(toVariant(v));
                } else if (b.kind == ImportKind::HostVariable) {
                    HostVariable &hv = hostVars[size_t(b.index)];
                    if (hv.bound)
                        *hv.bound = toVariant(v);
                    else
                        hv.value = v;
                } else if (b.kind == ImportKind::UnitGlobal) {
                    b.unit->globals[size_t(b.index)] = v;
                } else {
                    throw rtl::EInvalidOperation(QStringLiteral("a constant cannot be assigned to"));
                }
            }
            NEXT();
        }
        L_Op_Deref:
            R[ip->a] = derefC(R[ip->b]);
            NEXT();
        L_Op_SetRef : {
            {
                // Writes through the register when it holds a reference, otherwise into the
                // register itself, so the same instruction serves both kinds of variable.
                Value &t = R[ip->a];
                if (t.tag == Tag::Ref)
                    store(*t.ref, R[ip->b]);
                else
                    store(t, R[ip->b]);
            }
            NEXT();
        }
        // A register that already holds a reference passes that one on, which avoids a reference
        // to a reference: SetRef and OpRef follow a single step only. A new reference keeps the
        // register's address, so it is good only while that register stays in place.
        L_Op_RefR:
            if (R[ip->b].tag == Tag::Ref)
                R[ip->a] = R[ip->b];
            else
                R[ip->a] = Value::makeRef(&R[ip->b]);
            NEXT();
        L_Op_RefG:
            R[ip->a] = Value::makeRef(&U->globals[size_t(ip->d)]);
            NEXT();
        L_Op_RefX : {
            {
                // Only a global of another unit can be referred to from here; library and host
                // variables are refused, as they may exist only behind a getter or as an outside
                // variant.
                Binding &b = U->bindings[size_t(ip->d)];
                if (b.kind != ImportKind::UnitGlobal)
                    throw rtl::EInvalidOperation(QStringLiteral("not a variable"));
                R[ip->a] = Value::makeRef(&b.unit->globals[size_t(b.index)]);
            }
            NEXT();
        }
        // The sum is complete before setWhole writes it, so the target may be one of the operands.
        // It is formed in 64 bits: 2147483647 + 1 reaches setWhole as 2147483648 and does not
        // wrap. Sub works the same way.
        L_Op_Add : {
            {
                const Value &a = RK(ip->b);
                const Value &b = RK(ip->c);
                if (a.tag == Tag::Int && b.tag == Tag::Int) {
                    R[ip->a].setWhole(a.i + b.i);
                    NEXT();
                }
                opArith(*this, Op_Add, a, b, R[ip->a]);
            }
            NEXT();
        }
        L_Op_Sub : {
            {
                const Value &a = RK(ip->b);
                const Value &b = RK(ip->c);
                if (a.tag == Tag::Int && b.tag == Tag::Int) {
                    R[ip->a].setWhole(a.i - b.i);
                    NEXT();
                }
                opArith(*this, Op_Sub, a, b, R[ip->a]);
            }
            NEXT();
        }
        L_Op_Mul : {
            {
                // two 32-bit values: the product fits in 64 bits and widens as opArith's does
                const Value &a = RK(ip->b);
                const Value &b = RK(ip->c);
                if (a.tag == Tag::Int && b.tag == Tag::Int) {
                    R[ip->a].setWhole(a.i * b.i);
                    NEXT();
                }
                opArith(*this, Op_Mul, a, b, R[ip->a]);
            }
            NEXT();
        }
        // The remainder takes the sign of the left operand, as in C++: -7 mod 3 gives -1. A zero
        // divisor must not reach the % operator, where it would be undefined behaviour.
        L_Op_Mod : {
            {
                const Value &a = RK(ip->b);
                const Value &b = RK(ip->c);
                if (a.tag == Tag::Int && b.tag == Tag::Int && b.i != 0) {
                    R[ip->a].setWhole(a.i % b.i);
                    NEXT();
                }
                opArith(*this, Op_Mod, a, b, R[ip->a]); // raises the division by zero
            }
            NEXT();
        }
        // The quotient is cut towards zero: -7 div 2 gives -3, not -4. As with Mod, a zero divisor
        // is kept away from the C++ operator.
        L_Op_IntDiv : {
            {
                const Value &a = RK(ip->b);
                const Value &b = RK(ip->c);
                if (a.tag == Tag::Int && b.tag == Tag::Int && b.i != 0) {
                    R[ip->a].setWhole(a.i / b.i);
                    NEXT();
                }
                opArith(*this, Op_IntDiv, a, b, R[ip->a]); // raises the division by zero
            }
            NEXT();
        }
        // No inline case for these: the opcode itself tells opArith which operation to carry out.
        L_Op_Div:
        L_Op_And:
        L_Op_Or:
        L_Op_Xor:
        L_Op_Shl:
        L_Op_Shr:
        L_Op_Concat:
            opArith(*this, Op(ip->op), RK(ip->b), RK(ip->c), R[ip->a]);
            NEXT();
        // Compound assignment through a possible reference. Here ip->b is the number of an
        // operator, not a register, so it is checked against the four allowed ones before use. The
        // target is both left operand and destination.
        L_Op_OpRef : {
            {
                Value &t = R[ip->a].tag == Tag::Ref ? *R[ip->a].ref : R[ip->a];
                const quint16 op = ip->b;
                if (op != Op_Add && op != Op_Sub && op != Op_Mul && op != Op_Concat)
                    throw rtl::EInvalidOperation(QStringLiteral("invalid operation"));
                opArith(*this, Op(op), t, RK(ip->c), t);
            }
            NEXT();
        }
        L_Op_Eq:
            R[ip->a].setBool(equal(*this, RK(ip->b), RK(ip->c)));
            NEXT();
        L_Op_Ne:
            R[ip->a].setBool(!equal(*this, RK(ip->b), RK(ip->c)));
            NEXT();
        // The orderings test for exact results of compare. If it returns anything other than -1, 0
        // or 1, then Lt, Le, Gt and Ge are all false, which a test such as c <= 0 would not
        // ensure.
        L_Op_Lt:
            R[ip->a].setBool(compare(*this, RK(ip->b), RK(ip->c)) == -1);
            NEXT();
        L_Op_Le : {
            {
                const int c = compare(*this, RK(ip->b), RK(ip->c));
                R[ip->a].setBool(c == -1 || c == 0);
            }
            NEXT();
        }
        L_Op_Gt:
            R[ip->a].setBool(compare(*this, RK(ip->b), RK(ip->c)) == 1);
            NEXT();
        L_Op_Ge : {
            {
                const int c = compare(*this, RK(ip->b), RK(ip->c));
                R[ip->a].setBool(c == 1 || c == 0);
            }
            NEXT();
        }
        // The element becomes a number from 0 to 255 that selects a bit: the text 'A' tests bit
        // 65, True tests bit 1. An empty or longer text leaves o at -1 and is simply not in the
        // set, as is 300; neither raises an error. The range is tested first so that no bit
        // outside the set is asked for.
        L_Op_In : {
            {
                const Value &set = derefC(RK(ip->c));
                const Value &el = derefC(RK(ip->b));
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
                R[ip->a].setBool(in);
            }
            NEXT();
        }
        // Unary operations hand their operand to opArith twice, since it takes two. Only a plain
        // Int is negated here, in 64 bits, so -2147483648 becomes 2147483648 before setWhole
        // stores it.
        L_Op_Neg : {
            {
                const Value &a = derefC(R[ip->b]);
                if (a.tag == Tag::Int)
                    R[ip->a].setWhole(-a.i);
                else
                    opArith(*this, Op_Neg, a, a, R[ip->a]);
            }
            NEXT();
        }
        // Only a Boolean is flipped in place; for other types, whole numbers included, opArith
        // decides what the operator means.
        L_Op_Not : {
            {
                const Value &a = derefC(R[ip->b]);
                if (a.tag == Tag::Bool)
                    R[ip->a].setBool(!a.i);
                else
                    opArith(*this, Op_Not, a, a, R[ip->a]);
            }
            NEXT();
        }
        // Both share the class test and differ in the outcome. Nil and values that are not objects
        // give False for Is. As lets nil through unchanged and raises for anything else that fails
        // the test.
        L_Op_Is:
        L_Op_As : {
            {
                const Value &v = derefC(R[ip->b]);
                const ClassDef *cls = U->bindings[size_t(ip->d)].cls;
                if (!cls)
                    throw rtl::EInvalidOperation(QStringLiteral("class expected"));
                bool is = false;
                if (v.tag == Tag::Obj && !v.o.isNil()) {
                    const ObjEntry &e = entryOf(v.o);
                    is = e.cls && e.cls->InheritsFrom(cls);
                }
                if (ip->op == Op_Is) {
                    R[ip->a].setBool(is);
                } else {
                    const bool nil = v.tag == Tag::Obj && v.o.isNil();
                    if (!is && !nil)
                        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
                    // v may be the destination register itself or be reached through it, so the
                    // value is copied out before that register is overwritten.
                    Value copy = v;
                    R[ip->a] = std::move(copy);
                }
            }
            NEXT();
        }
        // Jump targets are positions counted from the start of the routine's code, not offsets
        // from the current instruction. That holds for every jump below.
        L_Op_Jmp:
            pc = f->proto->code.data() + ip->d;
            NEXT();
        // A jump that also polls for a halt. Jmp does not, so a loop closed with Jmp alone could
        // not be stopped at that point.
        L_Op_Loop:
            CHECK_HALT();
            pc = f->proto->code.data() + ip->d;
            NEXT();
        L_Op_JObj:
            if (derefC(R[ip->a]).tag == Tag::Obj)
                pc = f->proto->code.data() + ip->d;
            NEXT();
        L_Op_JF:
            if (!isTrue(*this, R[ip->a]))
                pc = f->proto->code.data() + ip->d;
            NEXT();
        L_Op_JT:
            if (isTrue(*this, R[ip->a]))
                pc = f->proto->code.data() + ip->d;
            NEXT();
        // Jumps only for a genuine Boolean False. An integer 0 falls through to the next
        // instruction, unlike in JF, where isTrue judges every type. JTBool is the same for True.
        L_Op_JFBool : {
            {
                const Value &v = derefC(R[ip->a]);
                if (v.tag == Tag::Bool && !v.i)
                    pc = f->proto->code.data() + ip->d;
            }
            NEXT();
        }
        L_Op_JTBool : {
            {
                const Value &v = derefC(R[ip->a]);
                if (v.tag == Tag::Bool && v.i)
                    pc = f->proto->code.data() + ip->d;
            }
            NEXT();
        }
        // These jump when the comparison does not hold. The test is for "not -1" and not for ">=
        // 0", so a result outside -1, 0 and 1 takes the jump too, just as Lt would have given
        // False.
        L_Op_JNLt:
            if (compare(*this, RK(ip->b), RK(ip->c)) != -1)
                pc = f->proto->code.data() + ip->d;
            NEXT();
        L_Op_JNLe : {
            {
                const int c = compare(*this, RK(ip->b), RK(ip->c));
                if (c != -1 && c != 0)
                    pc = f->proto->code.data() + ip->d;
            }
            NEXT();
        }
        L_Op_JNGt:
            if (compare(*this, RK(ip->b), RK(ip->c)) != 1)
                pc = f->proto->code.data() + ip->d;
            NEXT();
        L_Op_JNGe : {
            {
                const int c = compare(*this, RK(ip->b), RK(ip->c));
                if (c != 1 && c != 0)
                    pc = f->proto->code.data() + ip->d;
            }
            NEXT();
        }
        L_Op_JNEq:
            if (!equal(*this, RK(ip->b), RK(ip->c)))
                pc = f->proto->code.data() + ip->d;
            NEXT();
        L_Op_JNNe:
            if (equal(*this, RK(ip->b), RK(ip->c)))
                pc = f->proto->code.data() + ip->d;
            NEXT();
        // Decides whether a for loop runs at all. ip->c is 0 for counting up and anything else for
        // counting down; 5 to 3 counting up jumps to ip->d without running the body. Counter and
        // limit are turned into whole numbers in their own registers, so ForLoop need not convert
        // them on each pass.
        L_Op_ForPrep : {
            {
                Value &c = R[ip->a];
                Value &l = R[ip->b];
                if (c.tag == Tag::Str && c.s.size() == 1) {
                    // a loop over characters keeps a character in its variable
                    const qint64 from = c.s.at(0).unicode();
                    // The limit register is left as it was in the character case, so ForLoop
                    // converts it again on every pass.
                    const qint64 to = toWhole(*this, l);
                    if (ip->c == 0 ? from > to : from < to)
                        pc = f->proto->code.data() + ip->d;
                    NEXT();
                }
                if (!c.isWhole())
                    c.setWhole(toWhole(*this, c));
                if (!l.isWhole())
                    l.setWhole(toWhole(*this, l));
                if (ip->c == 0 ? c.i > l.i : c.i < l.i)
                    pc = f->proto->code.data() + ip->d;
            }
            NEXT();
        }
        // Closes the loop: steps the counter and jumps back to ip->d, or falls through when done.
        // The limit is compared before the step, so the counter never passes it: in 1 to 3 the
        // body runs with 1, 2 and 3, then 3 < 3 fails and the counter stays at 3. This also keeps
        // a loop up to the highest value from overflowing.
        L_Op_ForLoop : {
            {
                CHECK_HALT();
                Value &c = R[ip->a];
                const Value &l = R[ip->b];
                // The character's code is stepped and turned back into a one-character text: 'a'
                // is 97, so the next pass sees 'b', 98. The comparison comes first here too.
                if (c.tag == Tag::Str && c.s.size() == 1) [[unlikely]] {
                    const qint64 code = c.s.at(0).unicode();
                    const qint64 to = toWhole(*this, l);
                    if (ip->c == 0 ? code < to : code > to) {
                        c.setStr(QString(QChar(char16_t(code + (ip->c == 0 ? 1 : -1)))));
                        pc = f->proto->code.data() + ip->d;
                    }
                    NEXT();
                }
                // The counter is an ordinary register that the body may have overwritten, so its
                // type is checked again on each pass.
                if (!c.isWhole())
                    c.setWhole(toWhole(*this, c));
                const qint64 limit = l.isWhole() ? l.i : toWhole(*this, l);
                if (ip->c == 0) {
                    if (c.i < limit) {
                        c.setWhole(c.i + 1);
                        pc = f->proto->code.data() + ip->d;
                    }
                } else if (c.i > limit) {
                    c.setWhole(c.i - 1);
                    pc = f->proto->code.data() + ip->d;
                }
            }
            NEXT();
        }
        // Calls a routine of the same unit, so constants and unit stay valid and RELOAD_FRAME is
        // enough. The argument count must match exactly, and is checked before the frame is
        // pushed. The routine's instructions are then run by this same loop, without C++
        // recursion.
        L_Op_Call : {
            {
                CHECK_HALT();
                const Proto &p = code->protos[size_t(ip->d)];
                if (ip->b != p.params.size())
                    throw rtl::EArgumentException(QStringLiteral("wrong number of arguments"));
                pushFrame(p, *U, R + ip->a, f->segment);
                RELOAD_FRAME();
            }
            NEXT();
        }
        L_Op_CallX : {
            {
                CHECK_HALT();
                Binding &b = U->bindings[size_t(ip->d)];
                if (b.kind != ImportKind::UnitRoutine)
                    throw rtl::EInvalidOperation(QStringLiteral("not a routine"));
                // The routine is looked up in the other unit's code, and the new frame is given
                // that unit, so the constants, globals and bindings used from here on must be that
                // unit's as well.
                const Proto &p = b.unit->code->protos[size_t(b.index)];
                if (ip->b != p.params.size())
                    throw rtl::EArgumentException(QStringLiteral("wrong number of arguments"));
                pushFrame(p, *b.unit, R + ip->a, f->segment);
                RELOAD_FRAME();
                RELOAD_UNIT();
            }
            NEXT();
        }
        L_Op_CallLib : {
            {
                CHECK_HALT();
                Binding &b = U->bindings[size_t(ip->d)];
                if (b.kind != ImportKind::LibFunction)
                    throw rtl::EInvalidOperation(QStringLiteral("not a routine"));
                // Picks the variant that takes this number of arguments; null means there is none.
                MemberData *m = b.member->forArgCount(ip->b);
                if (!m)
                    throw rtl::EArgumentException(
                        QStringLiteral("wrong number of arguments for '%1'").arg(b.member->name));
                // Collected in a local, as the arguments in the registers after ip->a are in use
                // until the call is over. The inner braces end its life before NEXT: a computed
                // goto cannot be relied on to run destructors, so the early NEXT calls inside such
                // blocks leave only references and plain numbers behind.
                Value result;
                callLibrary(m, R + ip->a + 1, ip->b, nullptr, nullptr, result);
                R = frames.back()
                        .base; // a routine that ran scripts may have moved nothing, but reload anyway
                R[ip->a] = std::move(result);
            }
            NEXT();
        }
        L_Op_CallCls : {
            {
                CHECK_HALT();
                Binding &b = U->bindings[size_t(ip->d)];
                if (b.kind != ImportKind::ClassMember)
                    throw rtl::EInvalidOperation(QStringLiteral("not a class member"));
                MemberData *m = b.member->forArgCount(ip->b);
                if (!m)
                    throw rtl::EArgumentException(
                        QStringLiteral("wrong number of arguments for '%1'").arg(b.member->name));
                Value result;
                callLibrary(m, R + ip->a + 1, ip->b, nullptr, b.cls, result);
                // A newly constructed object is tied to the class named in the script before the
                // result reaches a register.
                if (m->kind == MemberData::Constructor)
                    adoptClass(result, b.cls);
                R[ip->a] = std::move(result);
            }
            NEXT();
        }
        // The object's register is also the destination, so the result goes there only after
        // callMember has finished with the object and its arguments. GetP uses the same function
        // with no arguments and the last flag set.
        L_Op_CallM : {
            {
                CHECK_HALT();
                Value result;
                callMember(R[ip->a], ip->d, U->caches[ip->c], R + ip->a + 1, ip->b, result, false);
                R[ip->a] = std::move(result);
            }
            NEXT();
        }
        L_Op_GetP : {
            {
                Value result;
                callMember(R[ip->b], ip->d, U->caches[ip->c], nullptr, 0, result, true);
                R[ip->a] = std::move(result);
            }
            NEXT();
        }
        L_Op_SetP:
            setMember(R[ip->a], ip->d, U->caches[ip->c], R[ip->b]);
            NEXT();
        L_Op_GetIP : {
            {
                // This instruction takes two slots, because its own c field already holds the
                // number of indexes. The second slot carries the cache number and must be skipped,
                // or it would be executed as an instruction.
                const quint16 cache = pc->c;
                ++pc;
                Value result;
                getIndexedProp(R[ip->b], ip->d, U->caches[cache], R + ip->b + 1, ip->c, result);
                R[ip->a] = std::move(result);
            }
            NEXT();
        }
        L_Op_SetIP : {
            {
                // Second slot as in GetIP. The registers run object, indexes, new value: with a =
                // 5 and two indexes, the object is in 5, the indexes in 6 and 7 and the value in
                // 8.
                const quint16 cache = pc->c;
                ++pc;
                setIndexedProp(R[ip->a], ip->d, U->caches[cache], R + ip->a + 1, ip->c, R[ip->a + 1 + ip->c]);
            }
            NEXT();
        }
        L_Op_GetIx : {
            {
                // The short way for one whole index into an array. With low 1, index 3 gives k =
                // 2; index 0 gives -1, which as an unsigned number exceeds any size, so one
                // comparison covers both bounds. Whatever does not fit, an index out of range
                // included, goes to getIndexed.
                const Value &base = derefC(R[ip->b]);
                if (base.tag == Tag::Arr && ip->c == 1) {
                    const Value &ix = derefC(R[ip->d]);
                    if (ix.isWhole()) {
                        const quint64 k = quint64(ix.i - base.a->low); // below the low bound: far beyond
                        if (k < base.a->items.size()) {
                            R[ip->a] = base.a->items[size_t(k)];
                            NEXT();
                        }
                    }
                }
                Value result;
                getIndexed(R[ip->b], R + ip->d, ip->c, result);
                R[ip->a] = std::move(result);
            }
            NEXT();
        }
        L_Op_SetIx : {
            {
                Value &place = R[ip->a].tag == Tag::Ref ? *R[ip->a].ref : R[ip->a];
                // Only an array with a single holder may be changed in place. With refs above 1
                // the write would show up in every other variable sharing the data, so that case
                // is left to setIndexed.
                if (place.tag == Tag::Arr && ip->c == 1 && place.a->refs == 1) {
                    const Value &ix = derefC(R[ip->b]);
                    if (ix.isWhole()) {
                        const quint64 k = quint64(ix.i - place.a->low);
                        if (k < place.a->items.size()) {
                            store(place.a->items[size_t(k)], R[ip->d]);
                            NEXT();
                        }
                    }
                }
                setIndexed(place, R + ip->b, ip->c, R[ip->d]);
            }
            NEXT();
        }
        L_Op_NewSet:
            R[ip->a] = Value::makeSet(SetBits());
            NEXT();
        L_Op_SetAdd:
        L_Op_SetAddRange : {
            {
                Value &s = R[ip->a];
                // A register that does not hold a set yet starts as an empty one.
                if (s.tag != Tag::Set)
                    s = Value::makeSet(SetBits());
                const qint64 lo = toWhole(*this, R[ip->b]);
                const qint64 hi = ip->op == Op_SetAdd ? lo : toWhole(*this, R[ip->c]);
                // Checking the low end against 0 and the high end against 255 is enough, because
                // the loop only visits values between them. A reversed range such as 9..5 adds
                // nothing.
                if (lo < 0 || hi > 255)
                    throw rtl::ERangeError(QStringLiteral("set element out of range"));
                for (qint64 k = lo; k <= hi; ++k)
                    s.bits.set(size_t(k));
            }
            NEXT();
        }
        L_Op_MakeArray : {
            {
                // Elements are stored through derefC, so the array holds values of its own and not
                // references to registers that will be reused. A count of 0 gives an empty array.
                auto *a = new ArrayData;
                a->items.reserve(ip->c);
                for (int k = 0; k < ip->c; ++k)
                    a->items.push_back(derefC(R[ip->b + k]));
                R[ip->a] = Value::makeArray(a);
            }
            NEXT();
        }
        L_Op_NewArray : {
            {
                // The size is computed in 64 bits and checked before anything is allocated.
                checkSize(qint64(ip->d) * qint64(sizeof(Value)));
                auto *a = new ArrayData;
                // Read as a signed number, so a lower bound may be negative: 0xFFFF stands for -1.
                a->low = qint16(ip->c);
                Value init;
                // 0xFFFF marks the absence of an initial value; the elements then start as
                // default-constructed values.
                if (ip->b != 0xFFFF)
                    init = K[ip->b];
                // With ip->d of 0 the c field means nesting depth instead of lower bound, so low
                // is set back to 0. The depth is clamped to 1..255 to fit its byte. Moving init
                // away is harmless, as the assign below then creates no elements.
                if (ip->d == 0) { // array of T: its nesting and its elements' start
                    a->dynamic = true;
                    a->low = 0;
                    a->dims = quint8(std::clamp<int>(ip->c, 1, 255));
                    a->fill = std::move(init);
                }
                a->items.assign(size_t(std::max(0, ip->d)), init);
                R[ip->a] = Value::makeArray(a);
            }
            NEXT();
        }
        L_Op_Intrinsic:
            intrinsic(Intrinsic(ip->c), R + ip->a, ip->b);
            NEXT();
        L_Op_Try:
            // Records the frame's index, the handler's position in the code, a register and a
            // flag. EndTry and Ret use the index to tell this frame's handlers from those of its
            // callers.
            handlers.push_back({int(frames.size() - 1), ip->d, ip->a, ip->c == 1});
            NEXT();
        L_Op_EndTry:
            // The frame is compared so that a handler belonging to a caller is never removed from
            // here.
            if (!handlers.empty() && handlers.back().frame == int(frames.size() - 1))
                handlers.pop_back();
            NEXT();
        L_Op_ExcIs : {
            {
                // Unlike Is, this never raises for a missing class or an object without an entry:
                // the answer is then just False, so matching an exception cannot itself fail for
                // those reasons.
                const Value &v = derefC(R[ip->b]);
                const ClassDef *cls = U->bindings[size_t(ip->d)].cls;
                bool is = false;
                if (v.tag == Tag::Obj && cls) {
                    if (const ObjEntry *e = tryEntry(v.o))
                        is = e->cls && e->cls->InheritsFrom(cls);
                }
                R[ip->a].setBool(is);
            }
            NEXT();
        }
        L_Op_EndExcept : {
            {
                // Ends a handler's hold on its exception in R[a]. When ip->c is 1, R[b] is the
                // exception on its way out, and if it is the same object it must not be freed.
                // Otherwise the object is freed, provided it still has an entry, is marked owned
                // and is of an exception class; one already gone is just dropped from the
                // register.
                Value &v = R[ip->a];
                const Value &leaving = R[ip->b];
                if (ip->c == 1 && leaving.tag == Tag::Obj && v.tag == Tag::Obj && leaving.o == v.o) {
                    v.clear(); // it leaves the handler again: it lives on
                    NEXT();
                }
                if (v.tag == Tag::Obj) {
                    if (ObjEntry *e = tryEntry(v.o))
                        if (e->owned && e->cls && e->cls->InheritsFrom(exceptionClass))
                            freeObject(v.o);
                }
                v.clear();
            }
            NEXT();
        }
        L_Op_Reraise : {
            // Needs only an object in the register; the class test made by Raise is not repeated.
            const Value &v = derefC(R[ip->a]);
            if (v.tag != Tag::Obj)
                throw rtl::Exception(QStringLiteral("re-raised exception is missing"));
            throw ScriptRaise{v.o};
        }
        L_Op_Raise : {
            const Value &v = derefC(R[ip->a]);
            // Nil is refused before entryOf is asked for the object, and the class is checked
            // before the throw, so a ScriptRaise from here always carries an exception object.
            if (v.tag != Tag::Obj || v.o.isNil())
                throw EAccessViolation(QStringLiteral("raise needs an exception object"));
            const ObjEntry &e = entryOf(v.o);
            if (!e.cls || !e.cls->InheritsFrom(exceptionClass))
                throw EInvalidCast(QStringLiteral("only exception objects can be raised"));
            throw ScriptRaise{v.o};
        }
        L_Op_Ret : {
            {
                // A return from inside a try block skips its EndTry, so the frame's handlers are
                // dropped here. Left behind, they would be taken for those of the next routine to
                // run at the same depth.
                const int fi = int(frames.size() - 1);
                while (!handlers.empty() && handlers.back().frame == fi)
                    handlers.pop_back();
                // The result is fetched from behind its reference before the registers are
                // cleared, as it may refer to one of them. Clearing then runs from the last
                // register down to the one after keep: with nregs 6 and keep 2, registers 5, 4 and
                // 3 are cleared and 0 to 2 stay.
                if (R[0].tag == Tag::Ref)
                    R[0] = Value(*R[0].ref);
                // a finished call keeps no texts or arrays alive (nor shared, which would make
                // the caller's next change copy them)
                for (Value *v = R + f->proto->nregs, *const kept = R + f->keep; --v > kept;)
                    if (!Value::isTrivial(v->tag))
                        v->clear();
                // Read before the frame is popped, since f points into the stack. A relocated
                // frame's result has to be moved to where the caller expects it.
                if (f->relocated)
                    *f->resultDest = std::move(R[0]);
                frames.pop_back();
                // Tested before RELOAD_FRAME: at this depth the frame below, if there is one, is
                // not this loop's to resume.
                if (frames.size() <= entryFrames)
                    return;
                RELOAD_FRAME();
                // Returning within the same unit is the common case, and the unit's code and
                // constants are then still right.
                if (f->unit != U) [[unlikely]]
                    RELOAD_UNIT();
            }
            NEXT();
        }
        L_Op_Stmt:
            // Marks a statement for the debugger; without one it costs a single flag read.
            if (debugActive.load(std::memory_order_relaxed))
                debugStep(*ip);
            NEXT();
        L_Op_Native:
            // Polled beforehand because the loop cannot notice a halt again until callNative has
            // returned.
            CHECK_HALT();
            callNative(*U, ip->d, R);
            NEXT();
        L_Op_CheckObj : {
            {
                // Checks the object of a with statement once, up front, so that a wrong type is
                // reported here and not at the first member used.
                const Value &v = derefC(R[ip->a]);
                if (v.tag != Tag::Obj)
                    throw EInvalidCast(QStringLiteral("with needs an object"));
                entryOf(v.o);
            }
            NEXT();
        }
        }
    }
#undef NEXT
#undef RK
#undef RELOAD_FRAME
#undef RELOAD_UNIT
#undef CHECK_HALT
}

} // namespace zq::scripter::detail

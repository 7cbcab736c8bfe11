/*
 * Defines the base exception, which carries a QString message and reports its class name, and
 * derives the other classes from it with one macro. They add no data: they differ in name and in
 * their place in the tree, which decides what a catch handler takes. The name reaches what()
 * through a virtual call, so a single implementation in the base serves the whole tree.
 */
#pragma once

#include <QtCore/QString>
#include <exception>
#include <string>

namespace zq::rtl {

// The exception hierarchy of the run-time layer. Class names are fixed because messages and
// scripts show them.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : Message(std::move(message)) {}
    ~Exception() override = default;

    // A derived class that does not override this reports the name of its base in what().
    virtual QString ClassName() const { return QStringLiteral("Exception"); }
    const char *what() const noexcept override;

    // The bare text without the class name; exceptionMessage() returns it as it is.
    QString Message;

private:
    // Mutable because what() is const and fills it on the first call.
    mutable std::string m_what;
};

// Inherits the constructors of Base and turns the class identifier into its reported name, so
// renaming a class also changes the text that what() shows.
#define ZQ_DECLARE_EXCEPTION(Name, Base)                                                                     \
    class Name : public Base                                                                                 \
    {                                                                                                        \
        using BaseType = Base;                                                                               \
                                                                                                             \
    public:                                                                                                  \
        using BaseType::BaseType;                                                                            \
        QString ClassName() const override { return QStringLiteral(#Name); }                                 \
    };

// A base has to be declared above the classes that name it. Moving a class to another base changes
// which handlers catch it: EZeroDivide is caught as EMathError and EDivByZero as EIntError, and
// both as EExternal.
ZQ_DECLARE_EXCEPTION(EConvertError, Exception)
ZQ_DECLARE_EXCEPTION(EListError, Exception)
ZQ_DECLARE_EXCEPTION(EStringListError, EListError)
ZQ_DECLARE_EXCEPTION(EAbstractError, Exception)
ZQ_DECLARE_EXCEPTION(EArgumentException, Exception)
ZQ_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
ZQ_DECLARE_EXCEPTION(EInvalidOperation, Exception)
ZQ_DECLARE_EXCEPTION(EInvalidPointer, Exception)
ZQ_DECLARE_EXCEPTION(ENotSupportedException, Exception)
ZQ_DECLARE_EXCEPTION(EOutOfMemory, Exception)
ZQ_DECLARE_EXCEPTION(EAbort, Exception)
ZQ_DECLARE_EXCEPTION(EExternal, Exception)
ZQ_DECLARE_EXCEPTION(EMathError, EExternal)
ZQ_DECLARE_EXCEPTION(EInvalidOp, EMathError)
ZQ_DECLARE_EXCEPTION(EZeroDivide, EMathError)
ZQ_DECLARE_EXCEPTION(EOverflow, EMathError)
ZQ_DECLARE_EXCEPTION(EUnderflow, EMathError)
ZQ_DECLARE_EXCEPTION(EIntError, EExternal)
ZQ_DECLARE_EXCEPTION(EDivByZero, EIntError)
ZQ_DECLARE_EXCEPTION(ERangeError, EIntError)
ZQ_DECLARE_EXCEPTION(EIntOverflow, EIntError)
ZQ_DECLARE_EXCEPTION(EInOutError, Exception)
ZQ_DECLARE_EXCEPTION(EStreamError, Exception)
ZQ_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
ZQ_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
ZQ_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)
ZQ_DECLARE_EXCEPTION(EReadError, EStreamError)
ZQ_DECLARE_EXCEPTION(EWriteError, EStreamError)
ZQ_DECLARE_EXCEPTION(EVariantError, Exception)
ZQ_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)
ZQ_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)
ZQ_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError)
ZQ_DECLARE_EXCEPTION(EVariantBadVarTypeError, EVariantError)
ZQ_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError)
ZQ_DECLARE_EXCEPTION(EVariantArrayLockedError, EVariantError)
ZQ_DECLARE_EXCEPTION(EVariantNotAnArrayError, EVariantError)
ZQ_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError)
ZQ_DECLARE_EXCEPTION(EOSError, Exception)
ZQ_DECLARE_EXCEPTION(EResNotFound, Exception)
ZQ_DECLARE_EXCEPTION(EZLibError, Exception)
ZQ_DECLARE_EXCEPTION(EZCompressionError, EZLibError)
ZQ_DECLARE_EXCEPTION(EZDecompressionError, EZLibError)

} // namespace zq::rtl

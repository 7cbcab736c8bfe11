#pragma once

// Not interface: the SANE session, open devices and option access shared by the driver's files.

#include "platform/scanner/ScanDriver.h"

#include <sane/sane.h>

namespace zq::scanner::detail {

// Holds the library initialised while it lives; the last session to end leaves it.
class SaneSession
{
public:
    SaneSession();
    ~SaneSession();
    SaneSession(const SaneSession &) = delete;
    SaneSession &operator=(const SaneSession &) = delete;
};

// Runs f while no other thread lists, opens or closes devices.
void withLoaderLock(const std::function<void()> &f);

[[nodiscard]] QString statusText(SANE_Status status);

// One open device; closed by the destructor.
class SaneDevice
{
public:
    explicit SaneDevice(const QString &name);
    ~SaneDevice();
    SaneDevice(const SaneDevice &) = delete;
    SaneDevice &operator=(const SaneDevice &) = delete;

    SANE_Handle handle() const { return m_handle; }
    const QString &name() const { return m_name; }

    QList<OptionDescriptor> options() const;
    // The index of the option of that name; -1 when it is missing.
    int find(const QString &name) const;
    [[nodiscard]] std::optional<OptionDescriptor> descriptor(int index) const;
    // Sets an option from a value of any type (texts are converted). False, with a log line,
    // when the option is missing, inactive, not settable or refuses the value.
    bool set(int index, const QVariant &value);
    bool set(const QString &name, const QVariant &value) { return set(find(name), value); }
    bool set(const OptionValue &value);

private:
    int optionCount() const;

    SaneSession m_session;
    QString m_name;
    SANE_Handle m_handle = nullptr;
};

// Choices of a text list that match one of the words (case ignored, substring).
[[nodiscard]] QString firstChoiceLike(const OptionDescriptor &option,
                                      std::initializer_list<const char *> words,
                                      std::initializer_list<const char *> without = {});

} // namespace zq::scanner::detail

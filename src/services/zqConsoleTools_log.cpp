// The logger object: entries, their filter and counters, the line format and its parser.

#include "services/zqConsoleTools.h"

#include "platform/net/SysLog.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "services/Logging.h"
#include "services/zqConsoleTools_p.h"
#include "text/zqDateTime.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <array>

using namespace zq::rtl;

namespace zq {

namespace {

constexpr qsizetype kAddressWidth = 15;
constexpr qsizetype kTypeWidth = 10;

// The time of day is dropped, so two stamps of the same day give the same number and checkDay can
// compare days as integers.
qint32 dayNumber(TDateTime value)
{
    return qint32(double(DateOf(value)));
}

// Minimum level of each type, in the order of TzqLogInfoType.
constexpr qint32 kMinimumLevel[] = {
    3, // info
    1, // error
    2, // warning
    3, // success
    4, // debug
    5, // trace
    3, // process
    3, // startup
    3, // shutdown
    1, // critical
    2, // note
    3, // user
    3, // verify
    3, // create
    3, // modify
    3, // delete
    3, // input
    4, // blob
    4, // meta
    4, // subject
    3, // register
    3, // import
    3, // export
    4, // unknown
};
// PassesLogLevel indexes this table by type. A type added to the enumeration without an entry here
// would make it read past the end, so the build stops instead.
static_assert(std::size(kMinimumLevel) == zqLog_Unknown + 1);

// The English, German and Italian wording of the system message is looked for, regardless of case.
// logEntry uses the answer to raise an error to a critical entry.
bool containsAccessViolation(const QString &msg)
{
    const QString upper = UpperCaseStr(msg);
    return upper.contains(QLatin1String("ACCESS VIOLATION")) ||
           upper.contains(QLatin1String("ZUGRIFFSVERLETZUNG")) ||
           upper.contains(QLatin1String("VIOLAZIONE DI ACCESSO"));
}

// Class of an entry when a log file is read back.
qint32 parseClass(TzqLogInfoType type)
{
    // These classes are coarser than kMinimumLevel: a note needs level 2 there but is class 3
    // here, and a blob entry needs 4 there but is class 3 here. ParseLogFile can therefore select
    // differently from PassesLogLevel at the same level.
    switch (type) {
    case zqLog_Error:
    case zqLog_Critical:
        return 1;
    case zqLog_Warning:
        return 2;
    case zqLog_Debug:
        return 4;
    case zqLog_Trace:
        return 5;
    default:
        return 3;
    }
}

// Text of `line` before the first blank at or after `from`; `from` moves past that blank.
QString takeWord(const QString &line, qsizetype &from)
{
    // For "ab cd" the first call returns "ab" and moves from to 3. At the end of the line from
    // stays at its size, so further calls return empty words, and two blanks in a row give an
    // empty word between them.
    qsizetype blank = line.indexOf(u' ', from);
    if (blank < 0)
        blank = line.size();
    const QString word = line.mid(from, blank - from);
    from = qMin(blank + 1, line.size());
    return word;
}

// The stamp as FormatDateTime("dd.mm.yy hh:nn:ss-zzz") writes it, without building that text
// apart: every entry has one.
void appendStamp(QString &line, TDateTime stamp)
{
    quint16 year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDateTime(stamp, year, month, day, hour, minute, second, msec);
    // The separator follows the format settings and need not be a colon, which is why
    // ParseLogLineW reads the time by position.
    const char16_t separator = FormatSettings().TimeSeparator.unicode();
    // Eight characters of date, a blank, eight of time, a hyphen and three of milliseconds make
    // 21; the positions below must fill every one of them.
    char16_t text[21];
    // Digits are written from the right, which pads with zeros: put(18, 7, 3) writes "007". Digits
    // beyond the given width are dropped.
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, day, 2);
    text[2] = u'.';
    put(3, month, 2);
    text[5] = u'.';
    put(6, year % 100, 2);
    text[8] = u' ';
    put(9, hour, 2);
    text[11] = separator;
    put(12, minute, 2);
    text[14] = separator;
    put(15, second, 2);
    text[17] = u'-';
    put(18, msec, 3);
    line.append(QStringView(text, 21));
}

qint32 timePart(const QString &time, qsizetype pos, qsizetype len)
{
    bool ok = false;
    const qint32 value = time.mid(pos, len).toInt(&ok);
    // Near the end of the text mid() returns fewer characters, and "1" would pass for a two-digit
    // part, so the length is tested too. A part that is short or not a number gives -1.
    return ok && time.size() >= pos + len ? value : -1;
}

} // namespace

// ---------------------------------------------------------------- life cycle

TzqConsoleTools::TzqConsoleTools(bool GMTDateTime) : m_gmt(GMTDateTime)
{
    const services_p::InstallationDefaults defaults = services_p::installationDefaults();
    ServerName = defaults.ProgramName;
    ServerTechName = defaults.ProgramTechName;
    MutexName = defaults.ExecutableBaseName;
    m_logFile = defaults.LogFolder + defaults.ExecutableBaseName;
    StartDate = Now();
    // Starting from the current day keeps the first entry from being taken for a change of day.
    m_checkDay = dayNumber(StartDate);
    m_logFileDate = DateOf(StartDate);
    // The number is looked up from the files already present, so a restart on the same day goes on
    // with the last numbered one.
    m_logFileNumber = StartLogFileNumber(m_logFile, m_logFileDate);
    m_activeLogFile = LogFileName(m_logFile, m_logFileDate, m_logFileNumber);
    // The thread receives this object, so it is created last, when the file name, date and number
    // are in place.
    m_logThread = std::make_unique<TzqLogThread>(this);
}

// The thread is ended in the body, while all members still exist, because its last drain works on
// this object. Left to member destruction, it could outlive members it still needs.
TzqConsoleTools::~TzqConsoleTools()
{
    services_p::forgetMessageTarget(this);
    m_logThread.reset(); // drains a last time before it ends
}

// A clock that was set wins over both the GMT and the local time.
TDateTime TzqConsoleTools::Now() const
{
    if (m_clock)
        return m_clock();
    return m_gmt ? TzqDateTime::GMTNow() : rtl::Now();
}

// Now() reads m_clock without a lock, so a clock has to be set before other threads use the
// object. An empty function brings the system clock back.
void TzqConsoleTools::SetClock(std::function<TDateTime()> Clock)
{
    m_clock = std::move(Clock);
}

// ---------------------------------------------------------------- line format

QString TzqConsoleTools::GetLogTypeText(TzqLogInfoType Typ)
{
    return TzqTypes::GetLogTypeText(Typ);
}

TzqLogInfoType TzqConsoleTools::GetLogTypeFromText(const QString &Typ)
{
    return TzqTypes::GetLogTypeFromText(Typ);
}

// Level 2 lets through errors, criticals, warnings and notes; level 0 lets through nothing, since
// the lowest minimum is 1. A type outside the enumeration is clamped, so the table is always read
// within its bounds.
bool TzqConsoleTools::PassesLogLevel(TzqLogInfoType Typ, qint32 Level)
{
    if (Level >= 5)
        return true;
    const qint32 index = qBound(0, qint32(Typ), qint32(zqLog_Unknown));
    return Level >= kMinimumLevel[index];
}

namespace services_p {

// The result is the position of the message in line, which QueuedBlock::add needs to split it
// again. In an empty line with an address of up to 15 characters that is 21 + 1 + 15 + 1 + 10 + 2
// = 50.
qsizetype appendLogText(QString &line, QStringView type, QStringView message, TDateTime stamp,
                        QStringView address, bool shortenAddress)
{
    // Every line end inside the message becomes a blank (a lone CR too), so one entry is
    // one line for every reader.
    line.reserve(line.size() + 21 + 1 + qMax(kAddressWidth, address.size()) + 1 + kTypeWidth + 2 +
                 message.size());
    appendStamp(line, stamp);
    line += u' ';
    const qsizetype addressAt = line.size();
    net::AppendFlattenedLineBreaks(line, address);
    // The width is measured on what was written, not on address, whose length may change when line
    // breaks are flattened.
    const qsizetype addressSize = line.size() - addressAt;
    // Twelve characters and three dots fill the 15 exactly. Without shortening, a longer address
    // stays whole and pushes the rest of the line to the right.
    if (shortenAddress && addressSize > kAddressWidth) {
        line.truncate(addressAt + 12);
        line += QLatin1String("...");
    } else if (addressSize < kAddressWidth) {
        line.resize(line.size() + kAddressWidth - addressSize, u' ');
    }
    line += u' ';
    const qsizetype typeAt = line.size();
    // A longer type word is cut to ten characters and a shorter one filled with dots, so "error"
    // becomes "error.....". ParseLogLineW removes the dots again.
    net::AppendFlattenedLineBreaks(line, type.left(kTypeWidth));
    const qsizetype typeSize = line.size() - typeAt;
    if (typeSize < kTypeWidth)
        line.resize(line.size() + kTypeWidth - typeSize, u'.');
    line += QLatin1String(": ");
    const qsizetype messageAt = line.size();
    net::AppendFlattenedLineBreaks(line, message);
    return messageAt;
}

} // namespace services_p

// The other CreateLogText variants end up here, while logEntry calls appendLogText itself, so the
// layout is changed there and nowhere else.
QString TzqConsoleTools::CreateLogTextW(const QString &Typ, const QString &Msg, TDateTime TimeStamp,
                                        const QString &Address, bool ShortenIPV6Address)
{
    QString line;
    services_p::appendLogText(line, Typ, Msg, TimeStamp, Address, ShortenIPV6Address);
    return line;
}

QByteArray TzqConsoleTools::CreateLogText(const QString &Typ, const QString &Msg, TDateTime TimeStamp,
                                          const QString &Address, bool ShortenIPV6Address)
{
    return CreateLogTextW(Typ, Msg, TimeStamp, Address, ShortenIPV6Address).toUtf8();
}

QByteArray TzqConsoleTools::CreateLogText(TzqLogInfoType Typ, const QString &Msg, TDateTime TimeStamp,
                                          const QString &Address, bool ShortenIPV6Address)
{
    return CreateLogText(GetLogTypeText(Typ), Msg, TimeStamp, Address, ShortenIPV6Address);
}

QString TzqConsoleTools::CreateLogTextW(TzqLogInfoType Typ, const QString &Msg, TDateTime TimeStamp,
                                        const QString &Address, bool ShortenIPV6Address)
{
    return CreateLogTextW(GetLogTypeText(Typ), Msg, TimeStamp, Address, ShortenIPV6Address);
}

// ---------------------------------------------------------------- entries

namespace services_p {

// The words live until the program ends, so a view or reference to one may be kept. Types outside
// the enumeration get the word of the nearest end.
const QString &logTypeWord(TzqLogInfoType type)
{
    // Made once: a known type needs no reading of its text.
    static const auto words = [] {
        std::array<QString, zqLog_Unknown + 1> w;
        for (int i = 0; i <= zqLog_Unknown; ++i)
            w[size_t(i)] = TzqConsoleTools::GetLogTypeText(TzqLogInfoType(i));
        return w;
    }();
    return words[size_t(qBound(0, qint32(type), qint32(zqLog_Unknown)))];
}

} // namespace services_p

QString TzqConsoleTools::Log(TzqLogInfoType Typ, const QString &Msg, const QString &Address,
                             TDateTime TimeStamp, TzqLogOriginType)
{
    const TzqLogInfoType type = Typ >= 0 && Typ <= zqLog_Unknown ? Typ : zqLog_Unknown;
    return logEntry(type, services_p::logTypeWord(type), true, Msg, Address, TimeStamp);
}

// The type found for the word decides level and counters, but the line shows the caller's word. It
// is passed as not derivable from the type, so the queued entry stores it.
QString TzqConsoleTools::Log(const QString &Typ, const QString &Msg, const QString &Address,
                             TDateTime TimeStamp, TzqLogOriginType)
{
    const QString typeText = LowerCaseStr(Typ);
    return logEntry(GetLogTypeFromText(typeText), typeText, false, Msg, Address, TimeStamp);
}

// Counting comes before the level filter, so the error, warning and critical counters include
// entries that are never written. The line is built before m_logLock is taken, which leaves only
// the queueing and the copies for the in-memory logs under the lock. A filtered entry returns an
// empty string.
QString TzqConsoleTools::logEntry(TzqLogInfoType type, const QString &typeText, bool ownWord,
                                  const QString &Msg, const QString &Address, TDateTime TimeStamp)
{
    // The count only has to be atomic; nothing else is ordered by it.
    LogCount.fetch_add(1, std::memory_order_relaxed);
    const TDateTime stamp = double(TimeStamp) == 0.0 ? Now() : TimeStamp;
    // The daily counters follow the current time, not a stamp the caller supplies, so an entry
    // with an old stamp does not reset them. Where the stamp is the current time already, the
    // clock is not read twice.
    checkDay(double(TimeStamp) == 0.0 ? stamp : Now());
    // This has to precede the switch, so that the entry counts as critical and not as an error.
    // Setting ownWord replaces the caller's word, which would otherwise still name the old type.
    if (type == zqLog_Error && containsAccessViolation(Msg)) {
        type = zqLog_Critical;
        ownWord = true;
    }
    const QString &word = ownWord ? services_p::logTypeWord(type) : typeText;
    switch (type) {
    case zqLog_Error:
        ++isysErrors;
        ++isysErrorsToday;
        break;
    case zqLog_Warning:
        ++isysWarnings;
        ++isysWarningsToday;
        break;
    case zqLog_Critical:
        ++isysCriticals;
        ++isysCriticalsToday;
        break;
    default:
        break;
    }
    if (!PassesLogLevel(type, LogLevel)) {
        // Message is shared with GetStartParameter and is guarded by the same lock there.
        std::lock_guard lock(m_logLock);
        Message.clear();
        return {};
    }

    QString line;
    const qsizetype textAt = services_p::appendLogText(line, word, Msg, stamp, Address, false);

    bool drainSoon = false;
    {
        // Under one lock: the start-parameter reader's last error is over once something is logged.
        std::lock_guard lock(m_logLock);
        if (!Message.isEmpty())
            Message.clear();
        // Entries fill the last block until it is full. A spare block brings memory from earlier
        // use; only without one is a new block made, with room for all its entries reserved at
        // once.
        if (m_logQueue.empty() || m_logQueue.back().full()) {
            if (m_spareBlocks.empty()) {
                m_logQueue.emplace_back().Entries.reserve(QueuedBlock::Room);
            } else {
                m_logQueue.push_back(std::move(m_spareBlocks.back()));
                m_spareBlocks.pop_back();
            }
        }
        QueuedBlock &block = m_logQueue.back();
        block.add(stamp, type, ownWord, typeText, Msg, Address, line, textAt);
        drainSoon = block.full() && m_logQueue.size() >= QueuedBlock::DrainSoonBlocks;
        // Errors and criticals go into a second list as well, so a flood of other entries cannot
        // push them out of it.
        IntLog.Add(line, MaxIntLog);
        if (type == zqLog_Error || type == zqLog_Critical)
            IntErrorLog.Add(line, MaxIntLog);
    }
    // The wake-up comes after m_logLock is released, so the thread does not run into it here. The
    // pointer is null until the constructor ends and while the destructor ends the thread, and
    // entries logged then are just queued.
    if (drainSoon && m_logThread)
        m_logThread->DrainSoon();
    return line;
}

// The finished line is kept once, as UTF-8 with its line end, and an entry refers to it by
// offsets. Pointers would not do, since grow moves the bytes when the block needs more room.
void TzqConsoleTools::QueuedBlock::add(TDateTime stamp, TzqLogInfoType type, bool ownWord,
                                       QStringView typeWord, QStringView text, QStringView address,
                                       QStringView line, qsizetype textAt)
{
    Entry &entry = Entries.emplace_back();
    entry.TimeStamp = stamp;
    entry.LogInfoType = type;
    entry.OwnWord = ownWord;
    // Room is asked for the longest possible encoding plus the two characters of the line end,
    // because the writes below do not check it again.
    char *const start = roomFor(m_utf8.requiredSpace(line.size()) + 2);
    entry.LineAt = m_byteCount;
    // The line is encoded in two parts to learn where the message begins in bytes: textAt counts
    // UTF-16 units, and an "ä" before it is one unit but two bytes.
    char *end = m_utf8.appendToBuffer(start, line.first(textAt));
    entry.TextAt = end - m_bytes.get();
    end = m_utf8.appendToBuffer(end, line.sliced(textAt));
    // The size is taken before the line end is added and so excludes it; text() relies on that.
    entry.LineSize = end - start;
    *end++ = '\r';
    *end++ = '\n';
    m_byteCount = end - m_bytes.get();
    // The next entry's memory was last read on the log thread: asked for now, it is here by the
    // time the caller's next line is made, instead of stalling that entry under the lock.
    if (Entries.size() < Entries.capacity())
        __builtin_prefetch(Entries.data() + Entries.size(), 1);
    for (qsizetype ahead = 0; ahead < 192 && m_byteCount + ahead < m_byteRoom; ahead += 64)
        __builtin_prefetch(end + ahead, 1);

    // Raw receives type word, text and address in this order, each only if it cannot be had from
    // elsewhere. typeWord(), text() and address() compute their positions from that order, so it
    // must not change on one side alone.
    entry.RawAt = qsizetype(Raw.size());
    const auto keep = [this](QStringView part) {
        Raw.insert(Raw.end(), part.utf16(), part.utf16() + part.size());
        return part.size();
    };
    if (!entry.OwnWord)
        entry.TypeSize = keep(typeWord);
    // The text is stored separately only if flattening altered it, as with a message of several
    // lines. Otherwise TextSize stays negative, which tells text() to decode it from the line.
    if (line.sliced(textAt) != text)
        entry.TextSize = keep(text);
    if (address.size() > ShownAddress) {
        entry.AddressSize = keep(address);
        ++ShortenedAddresses;
    }
}

// A word from Raw is only a view: it holds until the block is added to or cleared.
QStringView TzqConsoleTools::QueuedBlock::typeWord(const Entry &entry) const
{
    return entry.OwnWord ? QStringView(services_p::logTypeWord(entry.LogInfoType))
                         : QStringView(Raw.data() + entry.RawAt, entry.TypeSize);
}

QString TzqConsoleTools::QueuedBlock::text(const Entry &entry) const
{
    // The message runs to the end of the line: with the line at 100, 60 bytes long, and the text
    // at 150, there are 100 + 60 - 150 = 10 bytes to decode.
    if (entry.TextSize < 0)
        return QString::fromUtf8(m_bytes.get() + entry.TextAt, entry.LineAt + entry.LineSize - entry.TextAt);
    return QStringView(Raw.data() + entry.RawAt + entry.TypeSize, entry.TextSize).toString();
}

// A negative TextSize means no stored text and must count as 0 here, or the address would be read
// one place too early.
QStringView TzqConsoleTools::QueuedBlock::address(const Entry &entry) const
{
    return QStringView(Raw.data() + entry.RawAt + entry.TypeSize + qMax<qsizetype>(entry.TextSize, 0),
                       entry.AddressSize);
}

void TzqConsoleTools::QueuedBlock::clear()
{
    Entries.clear();
    ShortenedAddresses = 0;
    m_byteCount = 0;
    // A block is cleared for reuse and keeps its memory, but not beyond KeptBytes, so one huge
    // message does not hold it for good. Pointer and room are reset together because grow and
    // roomFor work from both.
    if (m_byteRoom > KeptBytes) {
        m_bytes.reset();
        m_byteRoom = 0;
    }
    // The capacity counts two-byte units, hence the half. clear() would keep the memory, so it is
    // given up by swapping with an empty vector.
    if (qsizetype(Raw.capacity()) > KeptBytes / 2)
        std::vector<char16_t>().swap(Raw);
    else
        Raw.clear();
}

void TzqConsoleTools::QueuedBlock::grow(qsizetype size)
{
    // Doubling keeps repeated growth cheap, the second value covers a single line larger than
    // that, and the last avoids many small steps at the start.
    const qsizetype room = std::max({m_byteRoom * 2, m_byteCount + size, qsizetype(64 * 1024)});
    auto bytes = std::make_unique_for_overwrite<char[]>(size_t(room));
    std::copy_n(m_bytes.get(), m_byteCount, bytes.get());
    m_bytes = std::move(bytes);
    m_byteRoom = room;
}

QString TzqLogLines::operator[](qint32 Index) const
{
    if (Index < 0 || Index >= Count())
        throw EStringListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(Index));
    // Index 0 is the oldest line, at m_first. With five places and m_first at 3, index 4 lands on
    // (3 + 4) % 5 = 2, the newest.
    return m_lines[(m_first + size_t(Index)) % m_lines.size()];
}

// Below the limit lines are appended; at the limit the oldest is overwritten. A lowered limit does
// not drop lines: the list goes on replacing within its present size. A negative limit counts as
// 0, and an empty list then takes nothing.
void TzqLogLines::Add(const QString &Line, qint32 Max)
{
    if (m_lines.size() < size_t(std::max(Max, 0))) {
        // Room again (the limit was raised): the lines go back into their order first.
        std::rotate(m_lines.begin(), m_lines.begin() + qsizetype(m_first), m_lines.end());
        m_first = 0;
        m_lines.push_back(Line);
    } else if (!m_lines.empty()) {
        // A place with room takes a copy of the line: the line itself stays the caller's, and the
        // one that goes is not freed here (a place a reader still shares is copied away first).
        QString &place = m_lines[m_first];
        // The upper bound keeps a short line from holding the memory of a very long one: for 100
        // characters, a place with a capacity of 100 to 264 is reused.
        if (place.capacity() >= Line.size() && place.capacity() <= 2 * Line.size() + 64) {
            place.resize(Line.size());
            std::copy_n(Line.constData(), Line.size(), place.data());
        } else {
            place = Line;
        }
        if (++m_first == m_lines.size())
            m_first = 0;
    }
}

void TzqLogLines::Clear()
{
    m_lines.clear();
    // The start has to go back with the lines, or the rotation in Add would begin beyond the end
    // of the emptied list.
    m_first = 0;
}

bool TzqConsoleTools::CheckErrWarnReset()
{
    return checkDay(Now());
}

bool TzqConsoleTools::checkDay(TDateTime now)
{
    const qint32 today = dayNumber(now);
    qint32 day = m_checkDay.load();
    // When several threads notice the new day, the exchange succeeds for one of them, and that one
    // resets the counters and returns true. The test is for a different day, not a later one, so a
    // clock set back over midnight resets them too.
    if (day == today || !m_checkDay.compare_exchange_strong(day, today))
        return false;
    isysErrorsToday = 0;
    isysWarningsToday = 0;
    isysCriticalsToday = 0;
    return true;
}

quint32 TzqConsoleTools::SysErrors()
{
    CheckErrWarnReset();
    return isysErrors;
}

quint32 TzqConsoleTools::SysWarnings()
{
    CheckErrWarnReset();
    return isysWarnings;
}

quint32 TzqConsoleTools::SysCriticals()
{
    CheckErrWarnReset();
    return isysCriticals;
}

// The day is checked on reading as well, so that after midnight yesterday's count is not returned
// just because nothing has been logged since.
quint32 TzqConsoleTools::SysErrorsToday()
{
    CheckErrWarnReset();
    return isysErrorsToday;
}

quint32 TzqConsoleTools::SysWarningsToday()
{
    CheckErrWarnReset();
    return isysWarningsToday;
}

quint32 TzqConsoleTools::SysCriticalsToday()
{
    CheckErrWarnReset();
    return isysCriticalsToday;
}

// Only the two in-memory lists are emptied; entries waiting in m_logQueue stay there.
bool TzqConsoleTools::ClearIntLog()
{
    try {
        std::lock_guard lock(m_logLock);
        IntLog.Clear();
        IntErrorLog.Clear();
        return true;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcServices);
        return false;
    }
}

TzqLogInfoType TzqConsoleTools::SelectLogType(bool Selection, TzqLogInfoType LogTypeTrue,
                                              TzqLogInfoType LogTypeFalse)
{
    return Selection ? LogTypeTrue : LogTypeFalse;
}

void TzqConsoleTools::WStringStatusCallbackProc(const QString &CurNode)
{
    Log(QStringLiteral("status"), CurNode, QStringLiteral("localhost"));
}

// The type word passes through the ANSI code page and back, so characters missing from that page
// do not survive; the message is not converted.
void TzqConsoleTools::WStringLogCallbackProc(const QString &Typ, const QString &Msg)
{
    Log(AnsiToUnicode(UnicodeToAnsi(Typ)), Msg, QStringLiteral("localhost"));
}

// ---------------------------------------------------------------- start-up operations

Variant TzqConsoleTools::GetStartParameter(const QString &Name, const Variant &Default,
                                           const QByteArray &ParamPrefix,
                                           const QByteArray &ParamValueSeparator)
{
    QString message;
    const Variant value =
        ReadStartParameter(Name, Default, ParamPrefix, ParamValueSeparator, DefaultStartParamIni, message);
    // The parameter is read without the lock, and only the message is published under it. The next
    // entry logged clears it again.
    std::lock_guard lock(m_logLock);
    Message = message;
    return value;
}

bool TzqConsoleTools::SetConsoleTitle()
{
    return WriteConsoleTitle(StdOutputHandle, ServerName, InstanceId);
}

quint32 TzqConsoleTools::GetServiceUpTime()
{
    return UpTimeSeconds(StartDate, Now());
}

// ---------------------------------------------------------------- reading lines back

TzqLogRecord TzqConsoleTools::ParseLogLineW(const QString &Line)
{
    // Two layouts are understood: the one appendLogText writes, and one with the address in angle
    // brackets and a four-digit year.
    TzqLogRecord record;
    qsizetype pos = 0;
    const QString dateText = takeWord(Line, pos);
    const QString timeText = takeWord(Line, pos);
    QString typeText;
    QString dateFormat;
    // Only the start of the line is searched, because a "<" may well occur in a message, and in
    // the layout of appendLogText that begins at position 50 or later.
    if (Line.left(29).contains(u'<')) {
        const qsizetype open = Line.indexOf(u'<');
        const qsizetype close = Line.indexOf(u'>', open + 1);
        // Without a closing bracket the rest of the line is taken as the address, and type and
        // text stay empty.
        record.Address = close > open ? Line.mid(open + 1, close - open - 1) : Line.mid(open + 1);
        const QString rest = close > open ? Line.mid(close + 2) : QString();
        typeText = rest.left(rest.indexOf(u'.'));
        const qsizetype colon = rest.indexOf(QLatin1String(": "));
        record.Text = colon >= 0 ? Trim(rest.mid(colon + 2)) : QString();
        dateFormat = QStringLiteral("dd.mm.yyyy");
    } else {
        // The address is taken off before the search for a colon, so the colons of an IPv6 address
        // are not mistaken for the one after the type.
        record.Address = takeWord(Line, pos);
        const QString rest = Line.mid(pos);
        const qsizetype colon = rest.indexOf(u':');
        // Blanks that padded a short address are still at the front of rest, so the type word is
        // trimmed as well as freed from its dots.
        typeText = Trim(QString(colon >= 0 ? rest.left(colon) : rest).remove(u'.'));
        const qsizetype sep = rest.indexOf(QLatin1String(": "));
        record.Text = sep >= 0 ? Trim(rest.mid(sep + 2)) : QString();
        dateFormat = QStringLiteral("dd.mm.yy");
    }
    const TDateTime date = TzqDateTime::StrToDateExt(dateText, QList<QString>{dateFormat}, TDateTime(0));
    // The parts are read at the places appendStamp puts them, 0, 3, 6 and 9, whatever characters
    // stand between.
    const TDateTime time = EncodeTime(timePart(timeText, 0, 2), timePart(timeText, 3, 2),
                                      timePart(timeText, 6, 2), timePart(timeText, 9, 3));
    record.TimeStamp = double(date) + double(time);
    record.LogInfoType = GetLogTypeFromText(typeText);
    record.LogType = LowerCaseStr(typeText);
    return record;
}

TzqLogRecord TzqConsoleTools::ParseLogLine(const QByteArray &Line)
{
    return ParseLogLineW(QString::fromUtf8(Line));
}

// The result is false only if the file does not exist; one that cannot be opened throws. Texts are
// added to LogList, and what it already holds stays.
bool TzqConsoleTools::ParseLogFile(const QString &LogFile, TStringList &LogList, qint32 MaxRecords,
                                   qint32 LogLevel)
{
    QFile file(LogFile);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("cannot read %1: %2").arg(LogFile, file.errorString()));
    qint32 added = 0;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // An empty line at the very end is not an entry.
        if (line.isEmpty() && file.atEnd())
            break;
        const TzqLogRecord record = ParseLogLine(line);
        if (parseClass(record.LogInfoType) > LogLevel)
            continue;
        LogList.Add(record.Text);
        // Only records that were added count towards the limit, not the skipped ones; 0 or less
        // means no limit.
        if (MaxRecords > 0 && ++added >= MaxRecords)
            break;
    }
    return true;
}

// ---------------------------------------------------------------- file names

QString TzqConsoleTools::LogFileName(const QString &BaseName, TDateTime Day, qint32 Number)
{
    // The first file of a day has no number; number 2 adds "-2" between the eight-digit day and
    // ".txt".
    QString name = BaseName + u'-' + FormatDateTime(QStringLiteral("yyyymmdd"), Day);
    if (Number > 0)
        name += u'-' + QString::number(Number);
    return name + QStringLiteral(".txt");
}

qint32 TzqConsoleTools::StartLogFileNumber(const QString &BaseName, TDateTime Day)
{
    qint32 missing = 0;
    while (QFileInfo::exists(LogFileName(BaseName, Day, missing)))
        ++missing;
    // The search stops at the first free number, and the file before it is continued. With numbers
    // 0, 1 and 2 present, missing is 3 and the result 2; with no file or just the first, it is 0.
    return missing >= 2 ? missing - 1 : 0;
}

QString TzqConsoleTools::LogFile() const
{
    std::lock_guard lock(m_fileLock);
    return m_logFile;
}

// Only the base name changes here; the active file, its date and its number are left as they are.
void TzqConsoleTools::SetLogFile(const QString &Value)
{
    std::lock_guard lock(m_fileLock);
    if (m_logFile != Value)
        m_logFile = Value;
}

QString TzqConsoleTools::ActiveLogFile() const
{
    std::lock_guard lock(m_fileLock);
    return m_activeLogFile;
}

qint32 TzqConsoleTools::LogFileNumber() const
{
    std::lock_guard lock(m_fileLock);
    return m_logFileNumber;
}

// Each of these getters locks on its own, so name, number and date fetched one after another may
// belong to different files if the log changes files in between.
TDateTime TzqConsoleTools::LogFileDate() const
{
    std::lock_guard lock(m_fileLock);
    return m_logFileDate;
}

} // namespace zq

/*
 * Approximate text search by dynamic programming over one column of error counts, moved along the
 * text one character at a time. ContainsStr answers yes or no and puts a cheap character count
 * before the column work; PosEx and BestAppearance find where a match ends and let matchLength run
 * the column backwards from there to get its start. Distance uses the same recurrence on whole
 * texts. The counting table is kept per thread and has to be all zero between calls.
 */
#include "felgar/zqApproxStrUtils.h"

#include "text/zqTypes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zq {

namespace {

// One text character t moves the column D[0..top] of the searched text p (p[0] is its
// first character) on by one text position. D[0] stays 0, so a match may begin anywhere.
void columnStep(char16_t t, const char16_t *p, qint32 *D, qint32 top)
{
    // After the step D[j] is the fewest errors with which the first j characters of p match a
    // piece of the text ending here. diag and left hold the old and the new value of the cell
    // before, so one array is enough. On equal characters diag can be taken unchecked, because
    // neighbouring cells differ by at most one.
    qint32 diag = 0;
    qint32 left = 0;
    for (qint32 j = 1; j <= top; ++j) {
        const qint32 up = D[j];
        const qint32 value = t == p[j - 1] ? diag : std::min({left, diag, up}) + 1;
        diag = up;
        D[j] = value;
        left = value;
    }
}

const char16_t *units(const QString &s)
{
    return reinterpret_cast<const char16_t *>(s.utf16());
}

void resetColumn(std::vector<qint32> &D)
{
    for (std::size_t j = 0; j < D.size(); ++j)
        D[j] = qint32(j);
}

// The length of the match of sub that ends at endPos (1-based) with err errors: the latest
// start at which the searched text, read backwards, needs exactly err errors. The column moves
// by one at most, so it meets err unless err is the whole length and the first step already
// lies below it: then the latest start that needs no more than err serves.
qint32 matchLength(const QString &text, const QString &sub, qint32 err, qint32 endPos)
{
    const qint32 m = qint32(sub.size());
    std::u16string reversed(units(sub), units(sub) + m);
    std::reverse(reversed.begin(), reversed.end());
    std::vector<qint32> D(std::size_t(m) + 1);
    resetColumn(D);
    // A match with err errors is at most m + err long, so going further back could not find a
    // start.
    const qint32 low = std::max<qint64>(1, qint64(endPos) - m - err);
    if (endPos < low)
        return -1;
    const char16_t *t = units(text);
    qint32 within = -1;
    for (qint32 idx = endPos; idx >= low; --idx) {
        columnStep(t[idx - 1], reversed.data(), D.data(), m);
        if (D[std::size_t(m)] == err)
            return endPos - idx + 1;
        if (within < 0 && D[std::size_t(m)] < err)
            within = endPos - idx + 1;
    }
    return within;
}

// The counting filter's table, one counter per code unit, kept per thread and left zeroed.
std::array<qint32, 65536> &tallyTable()
{
    thread_local std::array<qint32, 65536> table{};
    return table;
}

} // namespace

qint32 TzqApproxStr::GetMaxError(const QString &AText, double Quality, qint32 MinError)
{
    // Ten characters at quality 0.75 give 10 - trunc(7.5) = 3 errors, but the cap is 2.5 rounded
    // to the even 2, so the result is 2.
    const qint32 length = qint32(AText.size());
    if (length < 3)
        return 0;
    const qint32 cap = std::max(qint32(std::nearbyint(length * 0.25)), 0);
    // The product of an integer and a double fits a long double's 64-bit mantissa exactly.
    const long double product = static_cast<long double>(length) * static_cast<long double>(Quality);
    // A NaN would pass through the comparisons below unpredictably, so MinError alone decides
    // here.
    if (std::isnan(product))
        return std::min(MinError, cap);
    const long double errors = length - std::trunc(product);
    const long double atLeast = std::max(errors, static_cast<long double>(MinError));
    // Converted only after both limits are applied: an infinite or huge Quality would not fit the
    // integer before.
    return qint32(std::min(atLeast, static_cast<long double>(cap)));
}

qint32 TzqApproxStr::Distance(const QString &AText, const QString &AOther)
{
    const qint32 n = qint32(AText.size());
    const qint32 m = qint32(AOther.size());
    if (m == 0)
        return n;
    if (n == 0)
        return m;
    std::vector<qint32> D(std::size_t(m) + 1);
    resetColumn(D);
    const char16_t *t = units(AText);
    const char16_t *p = units(AOther);
    for (qint32 i = 1; i <= n; ++i) {
        // The classic recurrence: D[0] grows with the text here, unlike the search column.
        qint32 diag = D[0];
        // The first cell is the cost of deleting the i characters read so far; its old value was
        // saved in diag for the first step of the inner loop.
        D[0] = i;
        for (qint32 j = 1; j <= m; ++j) {
            const qint32 up = D[std::size_t(j)];
            const qint32 value =
                t[i - 1] == p[j - 1] ? diag : std::min({D[std::size_t(j - 1)], diag, up}) + 1;
            diag = up;
            D[std::size_t(j)] = value;
        }
    }
    return D[std::size_t(m)];
}

bool TzqApproxStr::ResemblesText(const QString &AText, const QString &AOther, qint32 MaxError)
{
    // The explicit test for a negative limit states the class's rule; the distance itself is at
    // least 0.
    return MaxError >= 0 && Distance(AText, AOther) <= MaxError;
}

bool TzqApproxStr::ContainsStr(const QString &AText, const QString &ASubText, qint32 MaxError)
{
    if (MaxError < 0)
        return false;
    const qint32 n = qint32(AText.size());
    const qint32 m = qint32(ASubText.size());
    const qint32 k = MaxError;
    if (m == 0)
        return true;
    // A text shorter than the searched one is compared as a whole, not searched for a fitting
    // part.
    if (n < m)
        return ResemblesText(AText, ASubText, k);

    const char16_t *t = units(AText);
    const char16_t *p = units(ASubText);
    std::array<qint32, 65536> &tally = tallyTable();
    qint32 windowEnd = m; // 1-based end of the current window
    // Zeroes the counters of both the searched text and the current window on every way out, which
    // is cheaper than clearing 65536 entries. windowEnd is held by reference so that the
    // destructor sees the last window; units that left the window earlier are back at their count
    // in p.
    struct Cleanup
    {
        std::array<qint32, 65536> &tally;
        const char16_t *t, *p;
        qint32 m;
        const qint32 &windowEnd;
        ~Cleanup()
        {
            for (qint32 j = 0; j < m; ++j) {
                tally[p[j]] = 0;
                tally[t[windowEnd - m + j]] = 0;
            }
        }
    } cleanup{tally, t, p, m, windowEnd};

    for (qint32 j = 0; j < m; ++j)
        ++tally[p[j]];
    // tally[c] is the count of c in the searched text minus its count in the window, and matches
    // is how many window characters find a partner there. For "abc" and the window "xbc" it is 2,
    // enough for one allowed error (3 - 1), so that window is verified.
    qint32 matches = 0;
    for (qint32 j = 0; j < m; ++j) {
        if (tally[t[j]] > 0)
            ++matches;
        --tally[t[j]];
    }

    std::vector<qint32> D(std::size_t(m) + 1);
    qint32 top = 0;
    qint32 lastEnd = -2;
    // Runs the column over the window's positions. A window that overlaps the last verified one
    // goes on after lastEnd with the column as it stands, so a text position is stepped through at
    // most once; after a gap the column starts anew.
    auto verify = [&](qint32 start, qint32 end) {
        qint32 pos = lastEnd + 1;
        if (start > lastEnd) {
            resetColumn(D);
            top = std::min(m, k + 1);
            pos = start;
        }
        for (; pos <= end; ++pos) {
            columnStep(t[pos - 1], p, D.data(), top);
            // Cells above top exceed k and cannot lead to a match, so they are left out. The loop
            // ends at D[0] = 0 at the latest, and the one cell added afterwards is the only one
            // that can drop to k in the next step.
            while (D[std::size_t(top)] > k)
                --top;
            if (top == m) {
                lastEnd = end;
                return true;
            }
            ++top;
        }
        lastEnd = end;
        return false;
    };

    bool found = matches >= m - k && verify(1, m);
    for (qint32 i = m + 1; i <= n && !found; ++i) {
        const char16_t leaving = t[i - m - 1];
        // Tested before the counter changes: at 0 or more, the leaving character was one of those
        // with a partner. A negative counter means the window held surplus copies, and losing one
        // costs no match.
        if (tally[leaving] >= 0)
            --matches;
        ++tally[leaving];
        const char16_t entering = t[i - 1];
        if (tally[entering] > 0)
            ++matches;
        --tally[entering];
        windowEnd = i;
        if (matches >= m - k)
            found = verify(i - m + 1, i);
    }
    return found;
}

bool TzqApproxStr::ContainsText(const QString &AText, const QString &ASubText, qint32 MaxError)
{
    return ContainsStr(UpperCaseStr(AText), UpperCaseStr(ASubText), MaxError);
}

qint32 TzqApproxStr::PosEx(const QString &AText, const QString &ASubText, qint32 Offset, qint32 &Count,
                           qint32 MaxError)
{
    Count = 0;
    const qint32 n = qint32(AText.size());
    const qint32 m = qint32(ASubText.size());
    const qint32 k = MaxError;
    if (k < 0 || Offset < 1 || n < Offset)
        return 0;
    std::vector<qint32> D(std::size_t(m) + 1);
    resetColumn(D);
    qint32 top = std::min(m, k + 1);
    // Not 0, because at position 1 the test pos - 1 == bestPos would then take the start for a
    // running match.
    qint32 bestPos = -1;
    qint32 bestErr = k + 1;
    const char16_t *t = units(AText);
    const char16_t *p = units(ASubText);
    bool finished = false;
    for (qint32 pos = Offset; pos <= n && !finished; ++pos) {
        columnStep(t[pos - 1], p, D.data(), top);
        while (D[std::size_t(top)] > k)
            --top;
        if (top == m) {
            const qint32 errors = D[std::size_t(m)];
            // A match is followed while the error count at successive ends does not rise. For "bc"
            // in "abcd" with one error allowed, the ends 2, 3 and 4 have 1, 0 and 1 errors: the
            // search stops at 4 and keeps end 3, which gives start 2 and Count 2.
            if (pos - 1 == bestPos && errors > bestErr) {
                finished = true;
            } else {
                bestPos = pos;
                bestErr = errors;
                finished = pos == n;
            }
        } else if (pos - 1 == bestPos) {
            finished = true;
        } else {
            ++top;
        }
    }
    if (!finished)
        return 0;
    Count = matchLength(AText, ASubText, bestErr, bestPos);
    return bestPos - Count + 1;
}

qint32 TzqApproxStr::Pos(const QString &AText, const QString &ASubText, qint32 &Count, qint32 MaxError)
{
    return PosEx(AText, ASubText, 1, Count, MaxError);
}

qint32 TzqApproxStr::BestAppearance(const QString &AText, const QString &ASubText, qint32 &Count,
                                    qint32 &BestError)
{
    const qint32 n = qint32(AText.size());
    const qint32 m = qint32(ASubText.size());
    // An empty searched text counts as one error at position 1 of a non-empty text; in an empty
    // text position, length and errors are all 0.
    if (m == 0) {
        Count = n > 0 ? 1 : 0;
        BestError = Count;
        return Count;
    }
    if (n < m) {
        Count = n;
        BestError = Distance(AText, ASubText);
        return std::min(1, n);
    }
    std::vector<qint32> D(std::size_t(m) + 1);
    resetColumn(D);
    // The last cell is at most m, so the first position already sets bestEnd. The strict
    // comparison below keeps the earliest of equally good ends.
    BestError = m + 1;
    qint32 bestEnd = 0;
    const char16_t *t = units(AText);
    const char16_t *p = units(ASubText);
    for (qint32 pos = 1; pos <= n; ++pos) {
        columnStep(t[pos - 1], p, D.data(), m);
        if (D[std::size_t(m)] < BestError) {
            BestError = D[std::size_t(m)];
            bestEnd = pos;
        }
    }
    Count = matchLength(AText, ASubText, BestError, bestEnd);
    return bestEnd - Count + 1;
}

} // namespace zq

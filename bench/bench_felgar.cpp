// The date finder and the approximate word search over 10 MB of generated recognised text,
// page by page as the extraction tools meet it. Prints "MB/s <work>: X" after the runs
// (megabytes of text, one byte per character).

#include "felgar/zqDateFinder.h"
#include "felgar/zqFelgarTools.h"

#include "BenchTiming.h"

#include <QtCore/QStringList>

#include <cstdio>

using namespace zq;
using namespace zq::rtl;

namespace {

// Counted in characters of the generated text; the rates below are based on this number.
constexpr qsizetype kTotal = 10 * 1024 * 1024;
// The least length of a page, not the greatest: a page is closed after the token that brings it to
// 3000 characters or more.
constexpr qsizetype kPage = 3000;

// Invoice-like pages of about 450 tokens: words, amounts, and a handful of dates in several
// shapes, some with month names of a few languages, with the faults recognition brings
// (letters for digits, split and joined words, stray marks).
const QStringList &pages()
{
    // Generated once, on the first call, and then shared by all three workloads.
    static const QStringList result = [] {
        const char *words[] = {"Rechnung",   "Invoice",  "Lieferschein", "Datum", "Kunde",    "Artikel",
                               "Menge",      "Preis",    "Summe",        "netto", "brutto",   "MwSt",
                               "Bestellung", "vom",      "bis",          "Seite", "Zahlbar",  "innerhalb",
                               "Tagen",      "ohne",     "Abzug",        "Konto", "IBAN",     "total",
                               "order",      "delivery", "date",         "due",   "Rechnunq", "lnvoice",
                               "Be-",        "stellung", "Mai",          "mail",  "Juli",     "March",
                               "octobre",    "giugno",   "st",           "of",    "the",      "|",
                               "~"};
        // The escapes are single Latin-1 bytes, which is why the names are converted with
        // fromLatin1 and not as UTF-8.
        const char *months[] = {"Januar", "M\xE4rz", "Mai",   "Juni",    "Juli",    "Oktober", "Dezember",
                                "march",  "june",    "sept.", "janvier", "ao\xFBt", "marzo",   "luglio"};
        // The fixed seed makes the generator deliver the same numbers in each run.
        bench::XorShift next(4711);
        // Returns exactly the asked number of digits as text, so leading zeros can occur:
        // number(3) may give "007".
        auto number = [&](int digits) {
            QString n;
            for (int i = 0; i < digits; ++i)
                n += QChar(u'0' + next() % 10);
            return n;
        };
        QStringList list;
        QString page;
        qsizetype total = 0;
        while (total < kTotal) {
            // Of 100 draws, three give a date (0, 1 and 3), eight an amount and the other 89 a
            // word. At about 450 tokens that makes some 13 dates per page.
            switch (next() % 100) {
            case 0:
                // The digits 17, 0 and 24 give "17.01.2024". Day and first month digit are
                // unrestricted, so impossible dates such as "83.71.2024" occur as well.
                page += number(2) + u'.' + number(1) + QStringLiteral("1.20") + number(2);
                break;
            case 1:
                // Gives text such as "5. Juni 2023". The day stays within 1 to 28, so it exists in
                // every month.
                page += QString::number(1 + next() % 28) + QStringLiteral(". ") +
                        QString::fromLatin1(months[next() % std::size(months)]) + u' ' +
                        QStringLiteral("202") + number(1);
                break;
            case 2:
            case 4:
            case 5:
            case 6:
            case 7:
            case 8:
            case 9:
            case 10:
                // An amount with one to four digits before the comma and two behind it, such as
                // "1234,56".
                page += number(1 + next() % 4) + u',' + number(2);
                break;
            case 3:
                // The letter O stands where a zero belongs, as in "O5/12/2O23", to imitate misread
                // digits.
                page +=
                    QStringLiteral("O") + number(1) + u'/' + number(2) + QStringLiteral("/2O2") + number(1);
                break;
            default:
                page += QString::fromLatin1(words[next() % std::size(words)]);
                break;
            }
            // About one token in nine ends its line; the others are followed by a space.
            page += next() % 9 == 0 ? QStringLiteral("\r\n") : QStringLiteral(" ");
            if (page.size() >= kPage) {
                // Only finished pages count towards the total. The loop can therefore end only
                // just after a page was stored, which leaves no partial page behind and overshoots
                // kTotal by less than one page.
                total += page.size();
                list.append(page);
                page.clear();
            }
        }
        return list;
    }();
    return result;
}

void findDates()
{
    for (const QString &page : pages()) {
        TStringList dates;
        // Declared inside the loop, so each page starts with the same region even if the call
        // changes its argument.
        qint32 region = 4;
        TzqDateFinder::GetAllDates(page, region, true, dates);
        benchmark::DoNotOptimize(dates.Count());
    }
}

// Searches for a word that the generator's list does not contain, though parts of it resemble
// "Bestellung". The last argument is true here and false in fuzzyTokens, which is the difference
// between the two modes measured.
void fuzzyWords()
{
    const TzqFelgarTools tools;
    for (const QString &page : pages()) {
        QString hit;
        double accuracy = 0;
        TPoint position;
        benchmark::DoNotOptimize(tools.FuzzyPos(QStringLiteral("Bestellnummer"), page, {}, 80,
                                                zqXSA_DamerauLevenshteinDistance, hit, accuracy, position,
                                                true));
    }
}

// Here the word is in the list, together with the misread "Rechnunq", which is one letter of eight
// away, so pages hold exact as well as near matches.
void fuzzyTokens()
{
    const TzqFelgarTools tools;
    for (const QString &page : pages()) {
        QString hit;
        double accuracy = 0;
        TPoint position;
        benchmark::DoNotOptimize(tools.FuzzyPos(QStringLiteral("Rechnung"), page, {}, 80,
                                                zqXSA_DamerauLevenshteinDistance, hit, accuracy, position,
                                                false));
    }
}

// The workload is a template argument, so one body serves all three functions and each gets a
// benchmark of its own.
template <void (*Work)()> void BM_Work(benchmark::State &state)
{
    for (auto _ : state)
        Work();
    state.SetBytesProcessed(state.iterations() * kTotal);
}

// One iteration is already a pass over all pages, so a single one is enough. Name replaces the
// template spelling in the output.
BENCHMARK(BM_Work<findDates>)->Name("BM_GetAllDates")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Work<fuzzyWords>)->Name("BM_FuzzyPosWords")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Work<fuzzyTokens>)->Name("BM_FuzzyPosTokens")->Unit(benchmark::kMillisecond)->Iterations(1);

double megabytesPerSecond(void (*work)())
{
    // The size comes to 10 MB and the best time is turned from nanoseconds into seconds: a best
    // pass of 4 s gives 2.5 MB/s.
    return double(kTotal) / (1024.0 * 1024.0) / (bench::bestNs(work, 2) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    std::printf("MB/s GetAllDates: %.2f\n", megabytesPerSecond(findDates));
    std::printf("MB/s FuzzyPos words: %.2f\n", megabytesPerSecond(fuzzyWords));
    std::printf("MB/s FuzzyPos tokens: %.2f\n", megabytesPerSecond(fuzzyTokens));
    return 0;
}

/*
 * Enciphers and deciphers blocks, strings, streams and files with DES in ECB, CBC, CFB or OFB
 * mode. The permutations and S-boxes are folded into lookup tables at compile time, and crypt runs
 * the sixteen rounds with whichever key order it is given. A key, and outside ECB an IV, must be
 * set first, which checkState enforces. The string, stream and file calls add or strip padding and
 * hand whole blocks to encipherInPlace or decipherInPlace. Both leave the chaining value in
 * ctx.IV, so consecutive calls form one chain and the CBC-MAC can be read from it afterwards.
 */
#include "system/zqDES.h"

#include "system/zqBase64.h"
#include "system/zqFiles_p.h"
#include "system/zqSixBit_p.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <bit>
#include <cstring>
#include <vector>

using namespace zq::rtl;

namespace zq {

namespace {

// ---- Standard tables of FIPS 46-3 (bit 1 is the most significant) ----

constexpr quint8 kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                            62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                            57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                            61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr quint8 kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                           2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The first 28 entries fill C and the last 28 fill D. No entry is a multiple of 8, so the lowest
// bit of each key byte has no effect on the schedule.
constexpr quint8 kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                             35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                             46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Positions count through C and D joined into 56 bits: 1 to 28 lie in C, 29 to 56 in D.
constexpr quint8 kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                             26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                             51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, a full turn of each half.
constexpr quint8 kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Indexed as box, row, column; makeSP derives row and column from the six input bits.
constexpr quint8 kS[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                  {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                  {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                  {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                 {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                  {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                  {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                  {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                 {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                  {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                  {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                  {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                 {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                  {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                  {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                  {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                 {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                  {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                  {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                  {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                 {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                  {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                  {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                  {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                 {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                  {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                  {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                  {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                 {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                  {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                  {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                  {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// ---- Tables derived at build time ----

using PermTable = std::array<std::array<quint64, 256>, 8>;

// Output bit k (1-based) = input bit perm[k-1]; looked up one input byte at a time.
constexpr PermTable makePermTable(const quint8 (&perm)[64])
{
    PermTable t{};
    for (int k = 0; k < 64; ++k) {
        // For example kIP[0] is 58, so p is 57: byte 7, mask 0x40. Each v with that bit set gets
        // output bit 63, the most significant.
        const int p = perm[k] - 1;
        const int byteIndex = p / 8;
        const int bitMask = 0x80 >> (p % 8);
        for (int v = 0; v < 256; ++v)
            if (v & bitMask)
                t[byteIndex][v] |= quint64(1) << (63 - k);
    }
    return t;
}

// Wraps the array because a function cannot return a plain one, and makePermTable takes a
// reference to exactly that array type.
struct InversePerm
{
    quint8 perm[64];
};

// Swaps index and value, both counted from 1: kIP[39] is 1, so perm[0] becomes 40. This needs perm
// to hold each of 1 to 64 once; otherwise some entries would stay 0 and makePermTable would
// compute a negative index from them.
constexpr InversePerm invert(const quint8 (&perm)[64])
{
    InversePerm inv{};
    for (int k = 0; k < 64; ++k)
        inv.perm[perm[k] - 1] = quint8(k + 1);
    return inv;
}

constexpr InversePerm kFPHolder = invert(kIP);
constexpr PermTable kIPTable = makePermTable(kIP);
constexpr PermTable kFPTable = makePermTable(kFPHolder.perm);

// S-box i followed by P, indexed by a byte whose low six bits are the box's input (the round
// takes each box's input from a byte of a rotated word without masking it).
using SPTable = std::array<std::array<quint32, 256>, 8>;
constexpr SPTable makeSP()
{
    SPTable t{};
    for (int i = 0; i < 8; ++i)
        for (int x = 0; x < 256; ++x) {
            // The outer two of the six bits choose the row and the inner four the column. For x =
            // 27 (011011) that is row 1, column 13, which is 5 in the first box. Bits 6 and 7 of x
            // are masked out, so four entries hold the same value.
            const int row = ((x >> 4) & 2) | (x & 1);
            const int col = (x >> 1) & 0xF;
            // Puts the four-bit result where box i belongs before P, with box 0 in the top four
            // bits.
            const quint32 s = quint32(kS[i][row][col]) << (28 - 4 * i);
            quint32 out = 0;
            for (int k = 0; k < 32; ++k)
                if (s & (quint32(1) << (31 - (kP[k] - 1))))
                    out |= quint32(1) << (31 - k);
            t[i][x] = out;
        }
    return t;
}
constexpr SPTable kSP = makeSP();

// Each table entry holds the output bits set by one input byte, so OR-ing eight lookups gives the
// whole permutation.
inline quint64 permute(const PermTable &t, quint64 v)
{
    return t[0][v >> 56] | t[1][(v >> 48) & 0xFF] | t[2][(v >> 40) & 0xFF] | t[3][(v >> 32) & 0xFF] |
           t[4][(v >> 24) & 0xFF] | t[5][(v >> 16) & 0xFF] | t[6][(v >> 8) & 0xFF] | t[7][v & 0xFF];
}

using Schedule = std::array<std::array<quint32, 2>, 16>;

// The same code enciphers and deciphers; the direction depends on whether keys is FEncKey or
// FDecKey. Both inputs are passed by value or const, so the caller's chaining value is not changed
// here.
inline quint64 crypt(const Schedule &keys, quint64 block)
{
    const quint64 ip = permute(kIPTable, block);
    quint32 l = quint32(ip >> 32);
    quint32 r = quint32(ip);
    for (const auto &k : keys) {
        // E expansion: box i reads the low six bits of R rotated left by 5 + 4i. Two rotations
        // give all eight, each in a byte of its own, where the round key's pieces wait.
        const quint32 a = std::rotl(r, 5) ^ k[0];
        // Rotation by 5 serves boxes 0, 6, 4 and 2 from the low byte up, and rotation by 9 serves
        // 1, 7, 5 and 3. Shifting right by 8 equals rotating 8 less: for box 6, 5 - 8 is 29 modulo
        // 32, which is 5 + 4 * 6.
        const quint32 b = std::rotl(r, 9) ^ k[1];
        // P has already been applied in the tables and the boxes' outputs fall on different bits,
        // so OR joins them without collisions.
        const quint32 f = kSP[0][a & 0xFF] | kSP[6][(a >> 8) & 0xFF] | kSP[4][(a >> 16) & 0xFF] |
                          kSP[2][a >> 24] | kSP[1][b & 0xFF] | kSP[7][(b >> 8) & 0xFF] |
                          kSP[5][(b >> 16) & 0xFF] | kSP[3][b >> 24];
        const quint32 t = r;
        r = l ^ f;
        l = t;
    }
    // The halves go in swapped, r first, undoing the last round's exchange. Without this, running
    // the keys in reverse order would not restore the block.
    return permute(kFPTable, (quint64(r) << 32) | l);
}

// Reads eight bytes with the first as the most significant, matching the bit numbering of the
// tables on a host of either byte order.
inline quint64 load(const quint8 *p)
{
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The inverse of load: it fills from the last byte back, taking the low byte of v first.
inline void store(quint64 v, quint8 *p)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = quint8(v);
        v >>= 8;
    }
}

// Builds the round keys in the layout crypt reads. Deciphering uses the same sixteen in reverse
// order, so dec is just a reordered copy of enc.
void makeSchedule(const quint8 key[8], Schedule &enc, Schedule &dec)
{
    const quint64 k = load(key);
    // Positions count from 1 at the top of a value that is width bits wide: position 1 of 56 is
    // bit 55.
    auto bit = [](quint64 v, int pos, int width) { return (v >> (width - pos)) & 1; };
    quint32 c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | quint32(bit(k, kPC1[i], 64));
        d = (d << 1) | quint32(bit(k, kPC1[i + 28], 64));
    }
    for (int round = 0; round < 16; ++round) {
        const int s = kShifts[round];
        // Rotates within 28 bits: the right shift brings the top s bits round to the bottom, and
        // the mask drops their old copies above bit 27.
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        const quint64 cd = (quint64(c) << 28) | d;
        quint64 sub = 0;
        for (int i = 0; i < 48; ++i)
            sub = (sub << 1) | bit(cd, kPC2[i], 56);
        quint32 piece[8];
        for (int i = 0; i < 8; ++i)
            piece[i] = quint32((sub >> (42 - 6 * i)) & 63);
        // Where the round reads each box's input (see crypt).
        enc[round][0] = piece[0] | piece[6] << 8 | piece[4] << 16 | piece[2] << 24;
        // The top two bits of each byte stay zero. The neighbouring bits of R that share the byte
        // survive the XOR there, and kSP ignores them.
        enc[round][1] = piece[1] | piece[7] << 8 | piece[5] << 16 | piece[3] << 24;
    }
    for (int round = 0; round < 16; ++round)
        dec[round] = enc[15 - round];
}

// The index is the six-bit value: '+' is 0, '0' is 2, 'A' is 12 and 'a' is 38. The order differs
// from standard Base64, so the two texts are not interchangeable.
constexpr char kTextAlphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A negative entry marks a character outside the alphabet, as TextToBytes tests.
constexpr std::array<qint8, 256> kTextDecode = zqsixbit::decodeTable(kTextAlphabet);

// Must stay a multiple of 8: encipherInPlace and decipherInPlace skip a trailing partial block, so
// another size would leave bytes unprocessed in the middle of a stream.
constexpr qint64 kChunk = 4096;

[[noreturn]] void throwBadPadding()
{
    throw EInputError(QStringLiteral("DES: Input not valid - wrong key or padding"));
}

[[noreturn]] void throwNotWholeBlocks()
{
    throw EInputError(QStringLiteral("DES: Input not valid - not a whole number of blocks"));
}

// Streams report short reads and writes the way the platform's streams do.
struct StreamErrors
{
    // True for EncFile and DecFile, which report EFileError; false for the stream calls, which
    // report EReadError or EWriteError.
    bool file;
    [[noreturn]] void read() const
    {
        if (file)
            throw EFileError(QStringLiteral("DES: Error reading input file"));
        throw EReadError(QStringLiteral("Stream read error"));
    }
    [[noreturn]] void write() const
    {
        if (file)
            throw EFileError(QStringLiteral("DES: Error writing output file"));
        throw EWriteError(QStringLiteral("Stream write error"));
    }
};

// Keeps reading until n bytes have arrived, since a device may return fewer at a time. Both an
// error and a return of 0 count as failure. With n = 0 it returns without touching the device,
// which encodeStream relies on when the size is a multiple of kChunk.
void readExactly(QIODevice &in, quint8 *buf, qint64 n, const StreamErrors &err)
{
    qint64 got = 0;
    while (got < n) {
        const qint64 r = in.read(reinterpret_cast<char *>(buf) + got, n - got);
        if (r <= 0)
            err.read();
        got += r;
    }
}

// A short write is an error and is not retried. Nothing is written for n = 0, which occurs when
// the last chunk deciphered is padding alone.
void writeAll(QIODevice &out, const quint8 *buf, qint64 n, const StreamErrors &err)
{
    if (n > 0 && out.write(reinterpret_cast<const char *>(buf), n) != n)
        err.write();
}

} // namespace

// ---- Keys and IV ----

void TDES::InitialiseString(const QByteArray &Key)
{
    InitialiseByte(reinterpret_cast<const quint8 *>(Key.constData()), qint32(Key.size()));
}

// Sets the key and both schedules but leaves the IV and its flag alone, so a chain in progress
// carries on under the new key.
void TDES::InitialiseByte(const quint8 *Key, qint32 Keylength)
{
    ctx.ct.fill(0);
    ctx.ByteBuffer.fill(0);
    quint8 key[8] = {};
    // Shorter keys are filled up with zero bytes. Beyond eight, later bytes overwrite earlier
    // ones: a ten-byte key ABCDEFGHIJ ends up as IJCDEFGH.
    for (qint32 i = 0; Key && i < Keylength; ++i)
        key[i % 8] = Key[i];
    makeSchedule(key, ctx.FEncKey, ctx.FDecKey);
    std::memset(key, 0, sizeof key);
    ctx.KeyInit = true;
}

void TDES::LoadIVString(const QByteArray &IVString)
{
    LoadIVByte(reinterpret_cast<const quint8 *>(IVString.constData()), qint32(IVString.size()));
}

// Restarts the chain. Call it before each message that should start from a known IV, and again
// before deciphering, because every call outside ECB moves ctx.IV on.
void TDES::LoadIVByte(const quint8 *IVByte, qint32 IVLength)
{
    ctx.IV.fill(0);
    // Unlike the key, bytes past the eighth are XORed onto the earlier ones, so byte 8 combines
    // with byte 0. A null pointer or zero length gives an IV of zeros that still counts as set.
    for (qint32 i = 0; IVByte && i < IVLength; ++i)
        ctx.IV[i % 8] ^= IVByte[i];
    ctx.IVInit = true;
}

void TDES::Burn()
{
    // Writing through a volatile pointer keeps the compiler from dropping the stores as dead. The
    // bytewise wipe requires ctx to stay plain data; a member that owns memory would be corrupted.
    volatile quint8 *p = reinterpret_cast<volatile quint8 *>(&ctx);
    for (size_t i = 0; i < sizeof ctx; ++i)
        p[i] = 0;
    ctx.KeyInit = false;
    ctx.IVInit = false;
}

// ECB has no chaining, so there a key alone is enough.
void TDES::checkState() const
{
    if (!ctx.KeyInit)
        throw EKeyError(QStringLiteral("DES: Key not set"));
    if (FCipherMode != TCipherMode::ECB && !ctx.IVInit)
        throw EKeyError(QStringLiteral("DES: IV not set"));
}

// ---- Blocks in each mode ----

void TDES::encipherInPlace(quint8 *data, qsizetype length)
{
    quint64 iv = load(ctx.IV.data());
    for (qsizetype pos = 0; pos + 8 <= length; pos += 8) {
        quint8 *b = data + pos;
        const quint64 p = load(b);
        quint64 x;
        switch (FCipherMode) {
        case TCipherMode::ECB:
            x = crypt(ctx.FEncKey, p);
            break;
        case TCipherMode::CBC:
            // The cipher block becomes the next chaining value, which is why ctx.IV later holds
            // the MAC.
            x = iv = crypt(ctx.FEncKey, p ^ iv);
            break;
        case TCipherMode::CFB:
            x = iv = p ^ crypt(ctx.FEncKey, iv);
            break;
        case TCipherMode::OFB:
        default:
            // The key stream depends on the IV and key alone, not on the data, so enciphering and
            // deciphering are the same step.
            iv = crypt(ctx.FEncKey, iv);
            x = p ^ iv;
            break;
        }
        store(x, b);
    }
    // Saving the chaining value lets the next call go on where this one stopped, so a stream cut
    // into chunks gives the same result as one long call. ECB leaves the IV as it was.
    if (FCipherMode != TCipherMode::ECB)
        store(iv, ctx.IV.data());
}

void TDES::decipherInPlace(quint8 *data, qsizetype length)
{
    quint64 iv = load(ctx.IV.data());
    for (qsizetype pos = 0; pos + 8 <= length; pos += 8) {
        quint8 *b = data + pos;
        // The cipher block is kept in x because store overwrites it in the buffer, while CBC and
        // CFB need it as the next chaining value.
        const quint64 x = load(b);
        quint64 p;
        switch (FCipherMode) {
        case TCipherMode::ECB:
            p = crypt(ctx.FDecKey, x);
            break;
        case TCipherMode::CBC:
            p = crypt(ctx.FDecKey, x) ^ iv;
            iv = x;
            break;
        case TCipherMode::CFB:
            // CFB and OFB run the cipher forwards here too, since they recreate the key stream;
            // FDecKey would give a different one.
            p = x ^ crypt(ctx.FEncKey, iv);
            iv = x;
            break;
        case TCipherMode::OFB:
        default:
            iv = crypt(ctx.FEncKey, iv);
            p = x ^ iv;
            break;
        }
        store(p, b);
    }
    if (FCipherMode != TCipherMode::ECB)
        store(iv, ctx.IV.data());
}

// Handles one block without padding. Outside ECB it advances the chain like the longer calls.
void TDES::EncBlock(const TBlock &Input, TBlock &Output)
{
    checkState();
    Output = Input;
    encipherInPlace(Output.data(), 8);
}

void TDES::DecBlock(const TBlock &Input, TBlock &Output)
{
    checkState();
    Output = Input;
    decipherInPlace(Output.data(), 8);
}

// The padding is n bytes of value n (1 to 8). Anything else means a wrong key
// or damaged input.
qsizetype TDES::paddingLength(const quint8 *data, qsizetype length)
{
    // Guarantees that looking back up to eight bytes stays inside the buffer.
    if (length < 8)
        throwNotWholeBlocks();
    const quint8 v = data[length - 1];
    if (v < 1 || v > 8)
        throwBadPadding();
    // Starts at 2 because the last byte is v itself. A tail of 05 03 03 03 returns 3; 05 04 03 03
    // throws.
    for (int i = 2; i <= v; ++i)
        if (data[length - i] != v)
            throwBadPadding();
    return v;
}

// ---- Strings ----

QByteArray TDES::BytesToText(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytes.constData());
    const qsizetype n = bytes.size();
    // Room for the exact length without '=' signs: 8 bytes give 34 / 3 = 11 characters, eight for
    // two full groups and three for the two bytes left.
    QByteArray out((4 * n + 2) / 3, Qt::Uninitialized);
    const qsizetype i = n / 3 * 3;
    char *dst = zqsixbit::encodeGroups(p, i, kTextAlphabet, out.data());
    out.truncate(dst - out.constData());
    if (n - i == 1) {
        // One byte left gives two characters, the second holding its low two bits at the top. The
        // byte 65 gives indexes 16 and 16, "EE".
        out.append(kTextAlphabet[p[i] >> 2]);
        out.append(kTextAlphabet[(p[i] & 3) << 4]);
    } else if (n - i == 2) {
        // Two bytes left are 16 bits, spread as 6, 6 and 4, with two zero bits closing the third
        // character.
        const quint32 v = (quint32(p[i]) << 8) | p[i + 1];
        out.append(kTextAlphabet[v >> 10]);
        out.append(kTextAlphabet[(v >> 4) & 63]);
        out.append(kTextAlphabet[(v << 2) & 63]);
    }
    return out;
}

QByteArray TDES::TextToBytes(const QByteArray &text)
{
    // Three bytes per full group of four characters, plus at most two from the tail; the surplus
    // is cut at the end.
    QByteArray out(text.size() / 4 * 3 + 2, Qt::Uninitialized);
    char *o = out.data();
    quint32 acc = 0;
    int have = 0;
    for (const char c : text) {
        const qint8 v = kTextDecode[static_cast<unsigned char>(c)];
        if (v < 0)
            throw EConvertError(QStringLiteral("DES: Error converting from Base64 - invalid character"));
        acc = (acc << 6) | quint32(v);
        if (++have == 4) {
            *o++ = char(acc >> 16);
            *o++ = char(acc >> 8);
            *o++ = char(acc);
            acc = 0;
            have = 0;
        }
    }
    // Drops the filler bits: three characters are 18 bits for two bytes, two are 12 bits for one.
    // "EE" gives 1040 >> 4 = 65. A single leftover character holds too few bits for a byte and
    // adds nothing.
    if (have == 3) {
        *o++ = char(acc >> 10);
        *o++ = char(acc >> 2);
    } else if (have == 2) {
        *o++ = char(acc >> 4);
    }
    out.truncate(o - out.constData());
    return out;
}

void TDES::EncString(const QByteArray &Input, QByteArray &Output)
{
    checkState();
    // Empty input gives empty output without a padding block, and the chain does not move.
    // DecString mirrors this.
    if (Input.isEmpty()) {
        Output.clear();
        return;
    }
    // Ranges from 1 to 8, so padding is present even on whole blocks and can be removed
    // unambiguously: 5 bytes get 3, 8 bytes get 8 more.
    const qsizetype pad = 8 - Input.size() % 8;
    QByteArray data = Input;
    data.append(pad, char(pad));
    encipherInPlace(reinterpret_cast<quint8 *>(data.data()), data.size());
    Output = FStringMode == smEncode ? BytesToText(data) : data;
}

void TDES::DecString(const QByteArray &Input, QByteArray &Output)
{
    checkState();
    if (Input.isEmpty()) {
        Output.clear();
        return;
    }
    QByteArray data = FStringMode == smEncode ? TextToBytes(Input) : Input;
    if (data.size() < 8)
        throw EInputError(QStringLiteral("DES: Input not valid - too short"));
    if (data.size() % 8 != 0)
        throwNotWholeBlocks();
    // The non-const data() detaches the copy, so Input keeps its bytes although the work is done
    // in place.
    auto *p = reinterpret_cast<quint8 *>(data.data());
    decipherInPlace(p, data.size());
    // Output is assigned after this check, so bad padding leaves it unchanged; the chain has
    // advanced by then all the same.
    data.chop(paddingLength(p, data.size()));
    Output = data;
}

// ---- Streams and files ----

void TDES::encodeStream(QIODevice &Input, QIODevice &Output, qint64 size, bool file)
{
    const StreamErrors err{file};
    std::vector<quint8> buf(kChunk + 8);
    qint64 remaining = size;
    while (remaining >= kChunk) {
        readExactly(Input, buf.data(), kChunk, err);
        if (FCrcCaclFlage)
            FCrc32Value = qint32(CalcCRC32(quint32(FCrc32Value), buf.data(), qint32(kChunk)));
        encipherInPlace(buf.data(), kChunk);
        writeAll(Output, buf.data(), kChunk, err);
        remaining -= kChunk;
    }
    readExactly(Input, buf.data(), remaining, err);
    if (FCrcCaclFlage)
        FCrc32Value = qint32(CalcCRC32(quint32(FCrc32Value), buf.data(), qint32(remaining)));
    // The loop leaves 0 to 4095 bytes, so the tail with padding is at most 4096. A size of 4096
    // writes one chunk and then a block of eight padding bytes, 4104 in total.
    const qint64 pad = 8 - remaining % 8;
    std::memset(buf.data() + remaining, int(pad), size_t(pad));
    encipherInPlace(buf.data(), remaining + pad);
    writeAll(Output, buf.data(), remaining + pad, err);
    std::memset(buf.data(), 0, buf.size());
}

// The CRC covers the plain bytes without padding, as in encodeStream, so both directions agree
// when they start from the same value. Chunks before the last are written before the padding has
// been checked.
void TDES::decodeStream(QIODevice &Input, QIODevice &Output, qint64 size, bool crc, bool file)
{
    const StreamErrors err{file};
    if (size % 8 != 0 || size == 0)
        throwNotWholeBlocks();
    std::vector<quint8> buf(kChunk);
    qint64 remaining = size;
    while (remaining > 0) {
        const qint64 n = qMin(kChunk, remaining);
        readExactly(Input, buf.data(), n, err);
        decipherInPlace(buf.data(), n);
        remaining -= n;
        // Padding is examined in the last chunk alone. Both size and kChunk are multiples of 8, so
        // that chunk holds at least one block.
        const qint64 keep = remaining > 0 ? n : n - paddingLength(buf.data(), n);
        if (crc)
            FCrc32Value = qint32(CalcCRC32(quint32(FCrc32Value), buf.data(), qint32(keep)));
        writeAll(Output, buf.data(), keep, err);
    }
    std::memset(buf.data(), 0, buf.size());
}

void TDES::EncStream(QIODevice &Input, QIODevice &Output)
{
    // Unless the flag is set, both devices are rewound; otherwise work starts at their current
    // positions.
    if (!FEncDecNoPosFlage) {
        Input.seek(0);
        Output.seek(0);
    }
    const qint64 size = Input.size() - Input.pos();
    // Returns before checkState, so an empty stream needs no key and produces no padding block.
    if (size <= 0)
        return;
    checkState();
    encodeStream(Input, Output, size, false);
}

// Positions and an empty input are handled as in EncStream; a non-empty input must be a whole
// number of blocks.
void TDES::DecStream(QIODevice &Input, QIODevice &Output)
{
    if (!FEncDecNoPosFlage) {
        Input.seek(0);
        Output.seek(0);
    }
    const qint64 size = Input.size() - Input.pos();
    if (size <= 0)
        return;
    checkState();
    decodeStream(Input, Output, size, FCrcCaclFlage, false);
}

namespace {

// The output of a file cipher. Onto the input file itself it is written aside and replaces the
// input only once complete: truncating it first would lose what is still to be read.
class CipherOutput
{
public:
    // Both file objects are constructed but one is opened. Opening m_file truncates it, so the
    // callers open their input first: a missing input then leaves an existing output untouched.
    CipherOutput(const QString &InputFileName, const QString &OutputFileName)
        : m_aside(system_p::IsSameFile(InputFileName, OutputFileName)), m_file(OutputFileName),
          m_saved(OutputFileName)
    {
        const bool open = m_aside ? m_saved.open(QIODevice::WriteOnly)
                                  : m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (!open)
            throw EFileError(QStringLiteral("DES: Could not open output file"));
    }
    QFileDevice &device() { return m_aside ? static_cast<QFileDevice &>(m_saved) : m_file; }
    // Complete: the input is replaced now when it is the output.
    bool finish() { return device().flush() && (!m_aside || m_saved.commit()); }
    // Failed: a file written aside is dropped and the input stays; else the output is removed.
    void drop()
    {
        if (m_aside) {
            m_saved.cancelWriting();
            return;
        }
        // Closed first because some platforms refuse to remove an open file.
        m_file.close();
        QFile::remove(m_file.fileName());
    }

private:
    bool m_aside;
    QFile m_file;
    // Its content reaches the target name on commit; destroyed without one, it discards what was
    // written.
    QSaveFile m_saved;
};

} // namespace

void TDES::EncFile(const QString &InputFileName, const QString &OutputFileName)
{
    checkState();
    QFile in(InputFileName);
    if (!in.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("DES: Input file not found"));
    CipherOutput output(InputFileName, OutputFileName);
    QFileDevice &out = output.device();
    // Files take no CRC; an empty file still gets its padding block.
    const bool crc = FCrcCaclFlage;
    // encodeStream takes the CRC setting from this member, so it is switched off for the call and
    // put back on both the normal and the throwing path.
    FCrcCaclFlage = false;
    try {
        encodeStream(in, out, in.size(), true);
    } catch (...) {
        FCrcCaclFlage = crc;
        throw;
    }
    FCrcCaclFlage = crc;
    // When writing onto the input, this is the point where it is replaced; an exception before it
    // leaves the input as it was.
    if (!output.finish())
        throw EFileError(QStringLiteral("DES: Error writing output file"));
}

void TDES::DecFile(const QString &InputFileName, const QString &OutputFileName)
{
    checkState();
    QFile in(InputFileName);
    if (!in.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("DES: Input file not found"));
    CipherOutput output(InputFileName, OutputFileName);
    try {
        // An empty file or a partial block throws here before a byte is written, and the handler
        // still drops the output. Having finish inside the try means a failed flush or commit is
        // cleaned up too.
        decodeStream(in, output.device(), in.size(), false, true);
        if (!output.finish())
            throw EFileError(QStringLiteral("DES: Error writing output file"));
    } catch (...) {
        // A half-deciphered file is of no use to anyone.
        output.drop();
        throw;
    }
}

// ---- CBC-MAC ----

void TDES::CBCMACBlock(TBlock &MAC)
{
    // Cleared before the checks, so a caller that catches the exception does not see an older MAC.
    MAC.fill(0);
    if (FCipherMode != TCipherMode::CBC)
        throw EKeyError(QStringLiteral("DES: Mode must be CBC for CBCMAC"));
    checkState();
    MAC = ctx.IV;
}

void TDES::CBCMACString(QByteArray &MAC)
{
    // Working in a local block leaves MAC unchanged if CBCMACBlock throws; on success it becomes
    // 16 upper-case hex digits.
    TBlock b;
    CBCMACBlock(b);
    MAC = QByteArray(reinterpret_cast<const char *>(b.data()), 8).toHex().toUpper();
}

} // namespace zq

#include "shelf/ShelfSort.h"

#include "core/CheckedFile.h"
#include "core/Network.h"
#include "core/OffThread.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct KeyCache {
    QReadWriteLock lock;
    QHash<QString, QString> keys;
    // Key files already read in this process (read once: later loads find their
    // keys in `keys`), each with whether it could be used.
    QHash<QString, bool> readFiles;
    QMutex fileLock;
};

Q_GLOBAL_STATIC(KeyCache, keyCache)

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::Transliterator *createTransliterator(const char16_t *id)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(
        icu::Transliterator::createInstance(icu::UnicodeString(id), UTRANS_FORWARD, status));
    return U_FAILURE(status) ? nullptr : made.release();
}

// ICU runs every rule-based transform under one process-wide lock, and on Chinese
// titles nearly all of Any-Latin's time goes to Han-Latin's second step, which
// matches each Han character against some 1,500 rules: more threads only wait
// longer. Han-Latin is two steps: a spacing step (cheap), then that mapping step,
// whose rules each replace a set of single characters by one text with no context,
// except for a few characters whose reading depends on the next one. This transform
// stands in for Han-Latin inside Any-Latin: it runs the same spacing step (following
// its rules itself where a run allows, see knowSpacing), then replaces each character
// by what the mapping step gives for that character alone.
// That is read once from the step's own rules into a table: a character takes the
// text of the first rule whose set holds it (the step tries its rules in order and
// the first that matches wins), and a character of no rule stays as it is. So no
// character waits on ICU's lock for its reading. A run holding one of the
// context-dependent characters goes through the mapping step itself. The results are
// therefore Han-Latin's own, character for character (a test holds the table to the
// step's answer for every character it can map).
class HanLatinByCharacter final : public icu::Transliterator {
public:
    struct Steps {
        std::unique_ptr<icu::Transliterator> hanLatin;
        const icu::Transliterator *spacing = nullptr;
        const icu::Transliterator *mapping = nullptr;
        icu::UnicodeSet contextual; // characters whose mapping looks at the next ones
        // What the mapping step makes of each character it changes, alone; read-only
        // once made.
        std::unordered_map<UChar32, icu::UnicodeString> mapped;
        // The spacing step, where its rules are the ones spaceAlone() follows: the
        // characters it leaves as they are (through its normalization and width steps),
        // and the sets its spacing rules look at.
        bool spacesAlone = false;
        icu::UnicodeSet unchanged;
        icu::UnicodeSet spaceAfter, letter, mark, spaceBefore;
    };

    HanLatinByCharacter(const icu::UnicodeString &id, std::shared_ptr<Steps> steps)
        : Transliterator(id, steps->hanLatin->getFilter() ? steps->hanLatin->getFilter()->clone() : nullptr),
          m_steps(std::move(steps))
    {
        setMaximumContextLength(m_steps->hanLatin->getMaximumContextLength());
    }
    // Each copy (one per Any-Latin, so one per thread) runs steps of its own, as ICU's
    // own Han-Latin would; only the table of characters is shared.
    HanLatinByCharacter(const HanLatinByCharacter &other)
        : Transliterator(other), m_steps(other.m_steps), m_spacing(other.m_steps->spacing->clone()),
          m_mapping(other.m_steps->mapping->clone())
    {
    }

    HanLatinByCharacter *clone() const override { return new HanLatinByCharacter(*this); }
    UClassID getDynamicClassID() const override
    {
        static const char classID = 0;
        return const_cast<char *>(&classID);
    }

    // Han-Latin's rules in the one form this transform reproduces: single characters
    // without context, and characters with a following context that `contextual`
    // names. Anything else (another ICU's rules) leaves ICU's own Han-Latin in place.
    static std::shared_ptr<Steps> stepsOfHanLatin()
    {
        auto steps = std::make_shared<Steps>();
        steps->hanLatin.reset(createTransliterator(u"Han-Latin"));
        if (!steps->hanLatin || steps->hanLatin->countElements() != 2)
            return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        steps->spacing = &steps->hanLatin->getElement(0, status);
        steps->mapping = &steps->hanLatin->getElement(1, status);
        if (U_FAILURE(status))
            return nullptr;
        icu::UnicodeString rules;
        steps->mapping->toRules(rules, false);
        // (Rule text ignores white space outside quotes: a text holding any is left to ICU.)
        static const QRegularExpression plain(uR"(^(\[[^\[\]{}|@$\\']*\]) > ([^{}|@$\\';\[\]\s]*);$)"_s);
        static const QRegularExpression withContext(uR"(^\{([^{}|@$\\'\[\]])\}[^{}|@$\\;]* > [^{}|@$\\';\[\]]*;$)"_s);
        const QStringList lines = fromIcu(rules).split(u'\n', Qt::SkipEmptyParts);
        steps->mapped.reserve(50000);
        for (const QString &line : lines) {
            if (const QRegularExpressionMatch match = plain.match(line); match.hasMatch()) {
                UErrorCode parsed = U_ZERO_ERROR;
                const icu::UnicodeSet set(toIcu(match.captured(1)), parsed);
                // (A set of everything but a few would be no reading table.)
                if (U_FAILURE(parsed) || set.size() > 0x30000 || set.hasStrings())
                    return nullptr;
                const icu::UnicodeString text = toIcu(match.captured(2));
                for (int32_t range = 0; range < set.getRangeCount(); ++range) {
                    for (UChar32 c = set.getRangeStart(range); c <= set.getRangeEnd(range); ++c)
                        steps->mapped.try_emplace(c, text); // an earlier rule's text stays
                }
                continue;
            }
            const QRegularExpressionMatch match = withContext.match(line);
            if (!match.hasMatch())
                return nullptr;
            steps->contextual.add(match.captured(1).toUcs4().value(0));
        }
        knowSpacing(*steps);
        return steps;
    }

    // The spacing step is a normalization (NFKC, on Han and the like) and a width step
    // (full width to half width), then a pass of three rules: "｡" becomes ".", and a
    // space goes between an ideograph or closing punctuation and a letter after it,
    // and between a letter (and its marks) and an ideograph or opening punctuation
    // after it. Where the pass holds exactly those rules, a run of characters that the
    // first two steps leave as they are is spaced here, without ICU's lock.
    static void knowSpacing(Steps &steps)
    {
        UErrorCode status = U_ZERO_ERROR;
        if (steps.spacing->countElements() != 2)
            return;
        const icu::Transliterator &pass = steps.spacing->getElement(1, status);
        if (U_FAILURE(status) || pass.getFilter())
            return;
        icu::UnicodeString rules;
        pass.toRules(rules, false);
        static const char16_t *const expected = u"｡ > '.';\n"
                                                u"[[:Ideographic:][.,\\:;?!．，：？！｡、；[:Pe:][:Pf:]]]{}[:Letter:] > ' ';\n"
                                                u"[:Letter:][:Mark:]*{}[[:Ideographic:][:Ps:][:Pi:]] > ' ';";
        if (rules != icu::UnicodeString(expected))
            return;
        const icu::Normalizer2 *nfkc = icu::Normalizer2::getNFKCInstance(status);
        std::unique_ptr<icu::Transliterator> width(createTransliterator(u"Fullwidth-Halfwidth"));
        if (U_FAILURE(status) || !width)
            return;
        // Han characters with a reading, and printable ASCII: what titles are mostly made of.
        icu::UnicodeSet candidates(0x20, 0x7E);
        for (const auto &[c, text] : steps.mapped)
            candidates.add(c);
        icu::UnicodeSet widened;
        width->getSourceSet(widened);
        candidates.removeAll(widened);
        candidates.remove(u'｡');
        for (int32_t range = 0; range < candidates.getRangeCount(); ++range) {
            for (UChar32 c = candidates.getRangeStart(range); c <= candidates.getRangeEnd(range); ++c) {
                if (nfkc->isInert(c))
                    steps.unchanged.add(c);
            }
        }
        steps.spaceAfter.applyPattern(u"[[:Ideographic:][.,\\:;?!．，：？！｡、；[:Pe:][:Pf:]]]", status);
        steps.letter.applyPattern(u"[:Letter:]", status);
        steps.mark.applyPattern(u"[:Mark:]", status);
        steps.spaceBefore.applyPattern(u"[[:Ideographic:][:Ps:][:Pi:]]", status);
        if (U_FAILURE(status))
            return;
        for (icu::UnicodeSet *set : {&steps.unchanged, &steps.spaceAfter, &steps.letter, &steps.mark, &steps.spaceBefore})
            set->freeze();
        steps.spacesAlone = true;
    }

    // What the mapping step makes of `c` alone, from the table.
    static icu::UnicodeString mappedAlone(const Steps &steps, UChar32 c)
    {
        const auto it = steps.mapped.find(c);
        return it != steps.mapped.end() ? it->second : icu::UnicodeString(c);
    }

protected:
    void handleTransliterate(icu::Replaceable &text, UTransPosition &index, UBool incremental) const override
    {
        if (incremental) {
            m_steps->hanLatin->filteredTransliterate(text, index, incremental);
            return;
        }
        // As a compound transform runs its steps, each over the range the one before left.
        const int32_t start = index.start;
        if (start == index.limit)
            return;
        if (!spaceAlone(text, index))
            spacing()->filteredTransliterate(text, index, false);
        index.start = start;
        if (start == index.limit)
            return;
        for (int32_t i = start; i < index.limit;) {
            const UChar32 c = text.char32At(i);
            if (m_steps->contextual.contains(c)) {
                mapping()->filteredTransliterate(text, index, false);
                index.start = index.limit;
                return;
            }
            i += U16_LENGTH(c);
        }
        for (int32_t i = start; i < index.limit;) {
            const UChar32 c = text.char32At(i);
            const int32_t length = U16_LENGTH(c);
            const icu::UnicodeString replacement = mapped(c);
            if (replacement.length() == length && replacement.char32At(0) == c) {
                i += length;
                continue;
            }
            text.handleReplaceBetween(i, i + length, replacement);
            const int32_t delta = replacement.length() - length;
            index.limit += delta;
            index.contextLimit += delta;
            i += replacement.length();
        }
        index.start = index.limit;
    }

private:
    icu::UnicodeString mapped(UChar32 c) const { return mappedAlone(*m_steps, c); }

    // The spacing step's pass over [start, limit), where every character there is one
    // the steps before it leave unchanged; false (nothing done) otherwise. As ICU runs
    // the pass: at each place the first rule that matches, looking back as far as the
    // context's start; after a space is put in, the place moves past it (and then past
    // the character, which no rule matches behind a space).
    bool spaceAlone(icu::Replaceable &text, UTransPosition &index) const
    {
        const Steps &steps = *m_steps;
        if (!steps.spacesAlone)
            return false;
        for (int32_t i = index.start; i < index.limit;) {
            const UChar32 c = text.char32At(i);
            if (!steps.unchanged.contains(c))
                return false;
            i += U16_LENGTH(c);
        }
        static const icu::UnicodeString space(u' ');
        for (int32_t i = index.start; i < index.limit;) {
            const UChar32 c = text.char32At(i);
            bool spaced = false;
            if (i > index.contextStart) {
                const UChar32 before = text.char32At(i - 1);
                if (steps.spaceAfter.contains(before) && steps.letter.contains(c)) {
                    spaced = true;
                } else if (steps.spaceBefore.contains(c)) {
                    // A letter, then any marks.
                    int32_t at = i - U16_LENGTH(before);
                    UChar32 back = before;
                    while (steps.mark.contains(back) && at > index.contextStart) {
                        back = text.char32At(at - 1);
                        at -= U16_LENGTH(back);
                    }
                    spaced = steps.letter.contains(back);
                }
            }
            if (spaced) {
                text.handleReplaceBetween(i, i, space);
                ++index.limit;
                ++index.contextLimit;
                ++i;
            }
            i += U16_LENGTH(c);
        }
        index.start = index.limit;
        return true;
    }

    const icu::Transliterator *spacing() const { return m_spacing ? m_spacing.get() : m_steps->spacing; }
    const icu::Transliterator *mapping() const { return m_mapping ? m_mapping.get() : m_steps->mapping; }

    std::shared_ptr<Steps> m_steps;
    std::unique_ptr<icu::Transliterator> m_spacing; // none in the registered original
    std::unique_ptr<icu::Transliterator> m_mapping;
};

// What Any-Latin is made of in this process.
struct AnyLatinSetup {
    // Any-Latin with ICU's own Han-Latin, made before the stand-in was registered:
    // the reference the faster transform is held to. One instance, used under a lock.
    std::unique_ptr<icu::Transliterator> reference;
    QMutex referenceLock;
    std::shared_ptr<HanLatinByCharacter::Steps> steps; // set when the stand-in is registered

    AnyLatinSetup()
    {
        reference.reset(createTransliterator(u"Any-Latin"));
        if (!reference)
            return;
        // Any-Latin makes its transform for a script on first use and keeps it: make the
        // Han one now, before the registration below can replace it.
        icu::UnicodeString warm(u"中");
        reference->transliterate(warm);
        // Any-Latin asks for "Hani-Latin" first, then falls back to "Han-Latin". The
        // stand-in takes the first name, so ICU's own Han-Latin stays registered.
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> ids(icu::Transliterator::getAvailableIDs(status));
        for (const icu::UnicodeString *id = ids ? ids->snext(status) : nullptr; id && U_SUCCESS(status);
             id = ids->snext(status)) {
            if (id->caseCompare(icu::UnicodeString(u"Hani-Latin"), U_FOLD_CASE_DEFAULT) == 0)
                return;
        }
        std::shared_ptr<HanLatinByCharacter::Steps> steps = HanLatinByCharacter::stepsOfHanLatin();
        if (!steps)
            return;
        // (registerInstance adopts the instance.)
        icu::Transliterator::registerInstance(new HanLatinByCharacter(icu::UnicodeString(u"Hani-Latin"), steps));
        this->steps = std::move(steps);
    }
};

AnyLatinSetup &anyLatinSetup()
{
    static AnyLatinSetup setup;
    return setup;
}

// Creating a transliterator costs milliseconds and one instance is not safe to share
// between threads: one per thread, made on first use (after the setup above).
icu::Transliterator *anyLatin()
{
    thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
        anyLatinSetup();
        return std::unique_ptr<icu::Transliterator>(createTransliterator(u"Any-Latin"));
    }();
    return transliterator.get();
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isLetterOrNumber(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// UTF-16 code units ordered as their code points: surrogates (D800-DFFF) encode code
// points above every BMP character, so they move above E000-FFFF.
inline char16_t codePointOrder(char16_t unit)
{
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

// The key of a title from its Latin form: diacritics and case folded, upper case,
// leading non-alphanumerics dropped.
QString keyFromLatin(const QString &title, const icu::UnicodeString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return title.toUpper();
    icu::UnicodeString decomposed = nfd->normalize(text, status);
    // Tone marks and accents fall away.
    icu::UnicodeString bare;
    bool leading = true;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        bare.append(c);
    }
    bare.foldCase();
    bare.toUpper(icu::Locale::getRoot());
    // Only now drop the leading run: folding can change what a character is.
    icu::UnicodeString trimmed;
    for (int32_t i = 0; i < bare.length();) {
        const UChar32 c = bare.char32At(i);
        i += U16_LENGTH(c);
        if (leading && !isLetterOrNumber(c))
            continue;
        leading = false;
        trimmed.append(c);
    }
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(trimmed, status);
    return U_FAILURE(status) ? fromIcu(trimmed) : fromIcu(composed);
}

// ---- the key file ---------------------------------------------------------------------------
//
// Laid out to be read with no parsing step and no allocation beyond the strings
// themselves (numbers 32-bit and text in the machine's byte order; the stamp, read in
// another order, tells such a file apart):
//   stamp, pipeline version, ICU version's length, its bytes padded to 4, count,
//   per entry: the title's length in UTF-16 units, the key's length (its top bit set
//   when the key is stored in Latin-1, one byte a character),
//   every title's UTF-16 units one after another, then every key's,
//   the SHA-1 of all that.

// The layout's stamp: a file of another layout (or byte order) is ignored.
constexpr quint32 kKeyFileMagic = 0x43564b32; // "CVK2"
// Raised whenever the pipeline's result changes for any text: older files are stale.
constexpr quint32 kKeyPipelineVersion = 1;
constexpr qsizetype kDigestSize = 20; // SHA-1, against a damaged file

// The largest key file kept or read. The whole shelf arrives in one backend answer,
// so its titles fit in that answer's cap; in the file a title takes at most twice
// its bytes (UTF-16), and its key is given as much again. A shelf whose keys need
// more keeps none and computes them at each start.
qint64 maxKeyFileBytes()
{
    return 4 * Network::RequestPolicy::backend().maxAnswerBytes;
}
constexpr quint32 kLatin1Key = 0x80000000u;

QByteArray icuVersion()
{
    UVersionInfo version;
    u_getVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    return QByteArray(text);
}

bool isLatin1(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
}

void appendWord(QByteArray &bytes, quint32 value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// Reads the words of a key file, each only inside its bounds.
class KeyFileReader {
public:
    explicit KeyFileReader(QByteArrayView bytes) : m_bytes(bytes) {}
    bool word(quint32 &value)
    {
        if (m_bytes.size() - m_at < qsizetype(sizeof value))
            return false;
        value = qFromUnaligned<quint32>(m_bytes.data() + m_at);
        m_at += sizeof value;
        return true;
    }
    // `size` bytes at the current place, which then moves past them (and on to the
    // next multiple of 4 when `aligned`).
    bool take(qsizetype size, QByteArrayView &taken, bool aligned = false)
    {
        const qsizetype padded = aligned ? (size + 3) / 4 * 4 : size;
        if (size < 0 || m_bytes.size() - m_at < padded)
            return false;
        taken = m_bytes.sliced(m_at, size);
        m_at += padded;
        return true;
    }
    qsizetype left() const { return m_bytes.size() - m_at; }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

// The pairs of a key file made by this pipeline and this ICU; none for a file that is
// missing, damaged, or stale.
std::optional<QHash<QString, QString>> readKeyFile(const QString &path)
{
    // A regular file within the bound only: opening a pipe in its place must not wait
    // for a writer (O_NONBLOCK), and a device or a huge file is never read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < kDigestSize
        || info.st_size > maxKeyFileBytes())
        return std::nullopt;
    // Mapped, not copied: the strings are made straight from the file's pages.
    QByteArray copy;
    QByteArrayView bytes;
    if (const uchar *mapped = file.map(0, info.st_size)) {
        bytes = QByteArrayView(mapped, info.st_size);
    } else {
        // Bounded even when the file grows meanwhile.
        copy = file.read(maxKeyFileBytes() + 1);
        bytes = copy;
    }
    if (bytes.size() < kDigestSize || bytes.size() > maxKeyFileBytes())
        return std::nullopt;
    const QByteArrayView payload = bytes.first(bytes.size() - kDigestSize);
    // The digest is checked beside the reading: a damaged file throws its pairs away.
    bool intact = false;
    std::optional<QHash<QString, QString>> result;
    const auto read = [&]() -> std::optional<QHash<QString, QString>> {
        KeyFileReader in(payload);
        quint32 magic = 0, version = 0, icuSize = 0, count = 0;
        QByteArrayView icu;
        if (!in.word(magic) || magic != kKeyFileMagic || !in.word(version) || version != kKeyPipelineVersion
            || !in.word(icuSize) || !in.take(icuSize, icu, true) || icu != icuVersion() || !in.word(count)
            || count > quint32(in.left() / 8))
            return std::nullopt;
        QByteArrayView lengths;
        in.take(qsizetype(count) * 8, lengths);
        qsizetype titleUnits = 0, keyBytes = 0;
        for (quint32 i = 0; i < count; ++i) {
            titleUnits += qFromUnaligned<quint32>(lengths.data() + i * 8);
            const quint32 keyLength = qFromUnaligned<quint32>(lengths.data() + i * 8 + 4);
            keyBytes += (keyLength & ~kLatin1Key) * ((keyLength & kLatin1Key) ? 1 : 2);
        }
        QByteArrayView titleData, keyData;
        if (!in.take(titleUnits * 2, titleData) || !in.take(keyBytes, keyData) || in.left() != 0)
            return std::nullopt;
        QHash<QString, QString> keys;
        keys.reserve(count);
        const char *title = titleData.data();
        const char *key = keyData.data();
        for (quint32 i = 0; i < count; ++i) {
            const quint32 titleLength = qFromUnaligned<quint32>(lengths.data() + i * 8);
            const quint32 keyLength = qFromUnaligned<quint32>(lengths.data() + i * 8 + 4);
            QString text(qsizetype(titleLength), Qt::Uninitialized);
            if (titleLength)
                std::memcpy(text.data(), title, titleLength * 2);
            title += titleLength * 2;
            if (keyLength & kLatin1Key) {
                const qsizetype size = keyLength & ~kLatin1Key;
                keys.insert(std::move(text), QString::fromLatin1(key, size));
                key += size;
            } else {
                QString sortKey(qsizetype(keyLength), Qt::Uninitialized);
                if (keyLength)
                    std::memcpy(sortKey.data(), key, keyLength * 2);
                key += keyLength * 2;
                keys.insert(std::move(text), std::move(sortKey));
            }
        }
        return keys;
    };
    inParallel([&] { intact = QCryptographicHash::hash(payload, QCryptographicHash::Sha1) == bytes.last(kDigestSize); },
               [&] { result = read(); });
    if (!intact)
        return std::nullopt;
    return result;
}

bool writeKeyFile(const QString &path, const QStringList &titles, const QStringList &keys)
{
    const QByteArray icu = icuVersion();
    QByteArray lengths, titleData, keyData;
    lengths.reserve(titles.size() * 8);
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const QString &title = titles.at(i);
        const QString &key = keys.at(i);
        appendWord(lengths, quint32(title.size()));
        titleData.append(reinterpret_cast<const char *>(title.utf16()), title.size() * 2);
        if (isLatin1(key)) {
            appendWord(lengths, quint32(key.size()) | kLatin1Key);
            keyData.append(key.toLatin1());
        } else {
            appendWord(lengths, quint32(key.size()));
            keyData.append(reinterpret_cast<const char *>(key.utf16()), key.size() * 2);
        }
    }
    QByteArray bytes;
    bytes.reserve(24 + icu.size() + lengths.size() + titleData.size() + keyData.size() + kDigestSize);
    appendWord(bytes, kKeyFileMagic);
    appendWord(bytes, kKeyPipelineVersion);
    appendWord(bytes, quint32(icu.size()));
    bytes += icu;
    bytes.append((4 - icu.size() % 4) % 4, '\0');
    appendWord(bytes, quint32(titles.size()));
    bytes += lengths;
    bytes += titleData;
    bytes += keyData;
    bytes += QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    if (bytes.size() > maxKeyFileBytes()) {
        qWarning("shelf sort keys not kept: %lld bytes are beyond the key file's bound", qlonglong(bytes.size()));
        return false;
    }
    // A cache: a failed write only costs the next start its keys.
    if (const CheckedFile::WriteResult written = CheckedFile::write(path, bytes); !written) {
        qWarning("shelf sort keys not kept: %s", qPrintable(written.error));
        return false;
    }
    return true;
}

// Takes the keys of `keyFile` into the cache the first time this process asks;
// whether the file could be used. The caller holds the cache's file lock.
bool readKeyFileOnce(KeyCache &cache, const QString &keyFile)
{
    if (const auto it = cache.readFiles.constFind(keyFile); it != cache.readFiles.cend())
        return *it;
    std::optional<QHash<QString, QString>> kept = readKeyFile(keyFile);
    cache.readFiles.insert(keyFile, kept.has_value());
    if (!kept)
        return false;
    QWriteLocker writer(&cache.lock);
    // The smaller table goes into the larger (both hold the pipeline's keys).
    if (kept->size() > cache.keys.size()) {
        for (auto it = cache.keys.cbegin(); it != cache.keys.cend(); ++it)
            kept->insert(it.key(), it.value());
        cache.keys = std::move(*kept);
    } else {
        for (auto it = kept->cbegin(); it != kept->cend(); ++it)
            cache.keys.insert(it.key(), it.value());
    }
    return true;
}

// The first eight UTF-16 units of `key` in code-point order, packed four to a word so
// that keys whose packed prefixes differ compare as the keys do (a shorter key is
// padded with zeros, which sort before every unit but U+0000, and then equal prefixes
// defer to the keys). Eight units tell most keys apart ("SAN TI H"), where four often
// leave only a first syllable.
std::pair<quint64, quint64> keyPrefix(const QString &key)
{
    quint64 words[2] = {0, 0};
    for (qsizetype i = 0; i < 8; ++i)
        words[i / 4] = (words[i / 4] << 16) | (i < key.size() ? codePointOrder(key.at(i).unicode()) : 0);
    return {words[0], words[1]};
}

// Runs `work(begin, end)` over slices of [0, count) across the background pool, this
// thread taking its share (alone for a small count); blocks.
void inSlices(qsizetype count, const std::function<void(qsizetype, qsizetype)> &work)
{
    constexpr qsizetype kSmallest = 2048;
    const qsizetype slices = std::clamp<qsizetype>(count / kSmallest, 1, 4 * QThread::idealThreadCount());
    if (slices == 1) {
        work(0, count);
        return;
    }
    QList<qsizetype> starts;
    for (qsizetype i = 0; i < slices; ++i)
        starts.append(count * i / slices);
    inParallel(slices, [&](qsizetype slice) { work(starts.at(slice), slice + 1 < slices ? starts.at(slice + 1) : count); });
}

QStringList distinct(const QStringList &texts)
{
    QStringList result;
    QSet<QString> seen;
    seen.reserve(texts.size());
    for (const QString &text : texts) {
        if (!seen.contains(text)) {
            seen.insert(text);
            result.append(text);
        }
    }
    return result;
}

} // namespace

namespace ShelfSort {

QString computeKey(const QString &title)
{
    icu::UnicodeString text = toIcu(title);
    // Latin text is left unchanged by the transform: skip its cost.
    if (!isAscii(title)) {
        if (icu::Transliterator *transliterator = anyLatin()) {
            icu::UnicodeString latin = text;
            transliterator->transliterate(latin);
            if (!latin.isEmpty())
                text = latin;
        }
    }
    return keyFromLatin(title, text);
}

QString referenceKey(const QString &title)
{
    icu::UnicodeString text = toIcu(title);
    AnyLatinSetup &setup = anyLatinSetup();
    if (setup.reference) {
        QMutexLocker locker(&setup.referenceLock);
        icu::UnicodeString latin = text;
        setup.reference->transliterate(latin);
        if (!latin.isEmpty())
            text = latin;
    }
    return keyFromLatin(title, text);
}

bool transliteratesByCharacter()
{
    return anyLatinSetup().steps != nullptr;
}

std::optional<QString> tableReading(char32_t c)
{
    const std::shared_ptr<HanLatinByCharacter::Steps> &steps = anyLatinSetup().steps;
    if (!steps)
        return std::nullopt;
    return fromIcu(HanLatinByCharacter::mappedAlone(*steps, UChar32(c)));
}

std::optional<QString> stepReading(char32_t c)
{
    const std::shared_ptr<HanLatinByCharacter::Steps> &steps = anyLatinSetup().steps;
    if (!steps)
        return std::nullopt;
    icu::UnicodeString alone{UChar32(c)};
    steps->mapping->transliterate(alone);
    return fromIcu(alone);
}

QFuture<void> warmUp()
{
    return QtConcurrent::run(backgroundPool(), [] { anyLatin(); });
}

QString key(const QString &title)
{
    KeyCache *cache = keyCache();
    {
        QReadLocker reader(&cache->lock);
        const auto it = cache->keys.constFind(title);
        if (it != cache->keys.cend())
            return *it;
    }
    const QString computed = computeKey(title);
    QWriteLocker writer(&cache->lock);
    cache->keys.insert(title, computed);
    return computed;
}

QString initial(const QString &title)
{
    const QString sortKey = key(title);
    if (sortKey.isEmpty())
        return QStringLiteral("#");
    const QChar first = sortKey.front();
    return first >= QLatin1Char('A') && first <= QLatin1Char('Z') ? QString(first) : QStringLiteral("#");
}

QStringList uncachedTitles(const QStringList &titles)
{
    KeyCache *cache = keyCache();
    // Looked up in slices across the pool (readers share the lock), then each kept once.
    QList<char> cached(titles.size(), 0);
    char *found = cached.data();
    inSlices(titles.size(), [&](qsizetype begin, qsizetype end) {
        QReadLocker reader(&cache->lock);
        for (qsizetype i = begin; i < end; ++i)
            found[i] = cache->keys.contains(titles.at(i)) ? 1 : 0;
    });
    QStringList missing;
    QSet<QString> seen;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (!cached.at(i) && !seen.contains(titles.at(i))) {
            seen.insert(titles.at(i));
            missing.append(titles.at(i));
        }
    }
    return missing;
}

QStringList keysNow(const QStringList &titles, const QString &keyFile, bool *rewriteFile)
{
    KeyCache *cache = keyCache();
    bool unusableFile = false;
    if (!keyFile.isEmpty()) {
        QMutexLocker files(&cache->fileLock);
        unusableFile = !readKeyFileOnce(*cache, keyFile);
    }
    // Each title is looked up once, in slices across the pool (readers share the lock).
    QStringList keys(titles.size());
    QList<char> missed(titles.size(), 0);
    // (Written through plain pointers: the lists are not touched otherwise meanwhile.)
    QString *found = keys.data();
    char *missing = missed.data();
    inSlices(titles.size(), [&](qsizetype begin, qsizetype end) {
        QReadLocker reader(&cache->lock);
        for (qsizetype i = begin; i < end; ++i) {
            const auto it = cache->keys.constFind(titles.at(i));
            if (it == cache->keys.cend())
                missing[i] = 1;
            else
                found[i] = *it;
        }
    });
    // The titles missed, each once, are computed across the pool and kept.
    QStringList uncached;
    QList<qsizetype> placesOfMissed; // of each title missed, in order: its place in uncached
    QHash<QString, qsizetype> placeOf;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (!missed.at(i))
            continue;
        auto it = placeOf.constFind(titles.at(i));
        if (it == placeOf.cend()) {
            it = placeOf.insert(titles.at(i), uncached.size());
            uncached.append(titles.at(i));
        }
        placesOfMissed.append(*it);
    }
    if (!uncached.isEmpty()) {
        QStringList made(uncached.size());
        QString *madeKeys = made.data();
        // A few dozen titles a part: each key takes microseconds.
        constexpr qsizetype kPart = 32;
        inParallel((uncached.size() + kPart - 1) / kPart, [&](qsizetype part) {
            for (qsizetype i = part * kPart; i < std::min(uncached.size(), (part + 1) * kPart); ++i)
                madeKeys[i] = computeKey(uncached.at(i));
        });
        {
            QWriteLocker writer(&cache->lock);
            for (qsizetype i = 0; i < uncached.size(); ++i)
                cache->keys.insert(uncached.at(i), made.at(i));
        }
        qsizetype next = 0;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            if (missed.at(i))
                found[i] = made.at(placesOfMissed.at(next++));
        }
    }
    if (rewriteFile)
        *rewriteFile = !keyFile.isEmpty() && (unusableFile || !uncached.isEmpty());
    return keys;
}

bool prepareKeysNow(const QStringList &titles, const QString &keyFile)
{
    bool rewriteFile = false;
    keysNow(titles, keyFile, &rewriteFile);
    return rewriteFile;
}

void keepKeys(const QStringList &titles, const QString &keyFile)
{
    KeyCache *cache = keyCache();
    const QStringList texts = distinct(titles);
    QStringList keys;
    keys.reserve(texts.size());
    {
        QReadLocker reader(&cache->lock);
        for (const QString &text : texts)
            keys.append(cache->keys.value(text));
    }
    QMutexLocker files(&cache->fileLock);
    if (writeKeyFile(keyFile, texts, keys))
        cache->readFiles.insert(keyFile, true);
}

QFuture<void> readKeyFileAhead(const QString &keyFile)
{
    return QtConcurrent::run(backgroundPool(), [keyFile] {
        KeyCache *cache = keyCache();
        QMutexLocker files(&cache->fileLock);
        readKeyFileOnce(*cache, keyFile);
    });
}

QFuture<void> prepareKeys(const QStringList &titles, const QString &keyFile)
{
    return QtConcurrent::run(backgroundPool(), [titles, keyFile] {
        if (prepareKeysNow(titles, keyFile))
            keepKeys(titles, keyFile);
    });
}

void clearKeyCache()
{
    KeyCache *cache = keyCache();
    QMutexLocker files(&cache->fileLock);
    QWriteLocker writer(&cache->lock);
    cache->keys.clear();
    cache->readFiles.clear();
}

bool codePointLess(const QString &a, const QString &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    const char16_t *left = reinterpret_cast<const char16_t *>(a.utf16());
    const char16_t *right = reinterpret_cast<const char16_t *>(b.utf16());
    for (qsizetype i = 0; i < common; ++i) {
        if (left[i] != right[i])
            return codePointOrder(left[i]) < codePointOrder(right[i]);
    }
    return a.size() < b.size();
}

} // namespace ShelfSort

namespace ShelfOrder {

namespace {

// 0 to 25 for "A" to "Z"; 26 for "#", which the shelf files after "Z".
int initialRank(const QString &sortKey)
{
    if (sortKey.isEmpty())
        return 26;
    const char16_t first = sortKey.front().unicode();
    return first >= u'A' && first <= u'Z' ? first - u'A' : 26;
}

// std::stable_sort's order, reached by sorting slices across the pool and merging
// neighbours (each merge keeps the left one's equal elements first).
template<typename T, typename Less>
void stableSortInSlices(QList<T> &list, const Less &less)
{
    constexpr qsizetype kSmallest = 4096;
    const qsizetype slices =
        std::clamp<qsizetype>(std::bit_floor(quint64(list.size() / kSmallest)), 1, 2 * QThread::idealThreadCount());
    T *data = list.data();
    const qsizetype size = list.size();
    const auto bound = [&](qsizetype slice) { return std::min(size, size * slice / slices); };
    inParallel(slices, [&](qsizetype slice) { std::stable_sort(data + bound(slice), data + bound(slice + 1), less); });
    for (qsizetype width = 1; width < slices; width *= 2) {
        // The pairs of neighbours `width` slices wide, each merged once.
        const qsizetype pairs = (slices - width + 2 * width - 1) / (2 * width);
        inParallel(pairs, [&](qsizetype pair) {
            const qsizetype first = pair * 2 * width;
            std::inplace_merge(data + bound(first), data + bound(first + width),
                               data + bound(std::min(first + 2 * width, slices)), less);
        });
    }
}

} // namespace

QStringList sortTitles(const ShelfSnapshot &snapshot)
{
    const qsizetype bookCount = snapshot.books.size();
    QStringList titles(bookCount + snapshot.groups.size());
    // Each text read is likely a cache miss: tens of thousands are read in slices.
    QString *places = titles.data();
    inSlices(titles.size(), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            places[i] = i < bookCount ? snapshot.books.at(i).title : snapshot.groups.at(i - bookCount).name;
    });
    return titles;
}

QList<ShelfItem> sortedShelfItems(const ShelfSnapshot &snapshot)
{
    return sortedShelfItems(snapshot, ShelfSort::keysNow(sortTitles(snapshot)));
}

QList<ShelfItem> sortedShelfItems(const ShelfSnapshot &snapshot, const QStringList &keys)
{
    const QList<UserBook> &books = snapshot.books;
    const qsizetype bookCount = books.size();
    Q_ASSERT(keys.size() == bookCount + snapshot.groups.size());
    QSet<QString> groupIDs;
    groupIDs.reserve(snapshot.groups.size());
    for (const ShelfGroup &group : snapshot.groups)
        groupIDs.insert(group.id);
    const auto idOf = [&](qsizetype source) {
        return source < bookCount ? QStringLiteral("book:") + books.at(source).id
                                  : QStringLiteral("group:") + snapshot.groups.at(source - bookCount).id;
    };

    // What is sorted: where each item comes from (a book's index, or the number of
    // books plus a group's index, as in `keys`), so that each item is made once, in
    // its place.
    struct Entry {
        int rank;
        std::pair<quint64, quint64> prefix; // the key's first code units, to tell most keys apart in place
        qsizetype index; // into the books and groups, and into keys
    };
    // Entered in slices across the pool (each key read is likely a cache miss), then
    // the books of the snapshot's groups left out.
    constexpr int kLeftOut = -1;
    QList<Entry> entries(keys.size());
    Entry *places = entries.data();
    inSlices(keys.size(), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            if (i < bookCount && books.at(i).groupId && groupIDs.contains(*books.at(i).groupId))
                places[i].rank = kLeftOut;
            else
                places[i] = {initialRank(keys.at(i)), keyPrefix(keys.at(i)), i};
        }
    });
    entries.removeIf([](const Entry &entry) { return entry.rank == kLeftOut; });
    QList<ShelfItem> sorted;
    if (entries.isEmpty())
        return sorted;
    stableSortInSlices(entries, [&](const Entry &a, const Entry &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const QString &keyA = keys.at(a.index);
        const QString &keyB = keys.at(b.index);
        if (keyA != keyB)
            return ShelfSort::codePointLess(keyA, keyB);
        return ShelfSort::codePointLess(idOf(a.index).normalized(QString::NormalizationForm_C),
                                        idOf(b.index).normalized(QString::NormalizationForm_C));
    });
    // The items share the snapshot's lists: no record is copied. They are made on this
    // thread alone (each holds the one shared list, which threads would fight over).
    const ShelfItem::SharedRecords records = ShelfItem::share(books, snapshot.groups);
    sorted.reserve(entries.size());
    for (const Entry &entry : std::as_const(entries)) {
        sorted.append(entry.index < bookCount ? ShelfItem::bookAt(records, entry.index)
                                              : ShelfItem::groupAt(records, entry.index - bookCount));
    }
    return sorted;
}

QList<UserBook> groupBooks(const ShelfSnapshot &snapshot, const QString &groupID)
{
    QList<UserBook> books;
    for (const UserBook &book : snapshot.books) {
        if (book.groupId == groupID)
            books.append(book);
    }
    QStringList titles;
    for (const UserBook &book : books)
        titles.append(book.title);
    const QStringList keys = ShelfSort::keysNow(titles);
    QList<qsizetype> order(books.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return ShelfSort::codePointLess(keys.at(a), keys.at(b));
    });
    QList<UserBook> sorted;
    sorted.reserve(books.size());
    for (qsizetype index : order)
        sorted.append(books.at(index));
    return sorted;
}

} // namespace ShelfOrder

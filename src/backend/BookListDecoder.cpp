/*
 * Reads book-list and shelf answers from their raw bytes in one pass, and decodes through a JSON
 * document when that pass gives up. A fast entry point hands `envelope` a callback for "data";
 * `envelope` walks the outer object and the callback walks the lists, all advancing the one cursor
 * held by `Reader`. Members are first collected as `Scalar` values and interpreted only once their
 * object is closed, so the order of keys does not matter. A false return at any level travels up
 * unchanged and ends as none, which drops the partly filled answer. The general entry points must
 * therefore accept the same bytes from the start.
 */
#include "backend/BookListDecoder.h"

#include "backend/JsonReading.h"

#include <QUtf8StringView>

#include <charconv>

namespace {

// Bounds the recursion between `value` and `skipContainer`, and with it the stack a nested answer
// can use. Only skipped containers count: the envelope, the lists and the records are walked by
// their own functions without touching the depth.
constexpr int kMaxDepth = 64;

// What a scalar value was; containers are skipped and reported as Other.
struct Scalar {
    // Missing doubles as the "key not seen yet" mark in the duplicate checks, which is why a null
    // needs a kind of its own: after "id": null, a second "id" is still recognised as a repeat.
    enum class Kind { Missing, Null, Bool, Integer, Fraction, String, Other };
    Kind kind = Kind::Missing;
    bool boolean = false;
    // Set only for Integer; `number` is set for both Integer and Fraction, so code that wants a
    // double can read it for either kind.
    qint64 integer = 0;
    double number = 0;
    // Filled only when `value` is called with `keepText` true; otherwise a String kind comes with
    // an empty text.
    QString text;

    // Treats an explicit null like an absent key, which is what lets an alias fall through to its
    // second spelling.
    bool present() const { return kind != Kind::Missing && kind != Kind::Null; }
};

// A forward-only cursor over borrowed bytes, which must outlive the reader and the key views it
// hands out. There is no backtracking: after a false from anything but the one-character probes
// and `atEnd`, the cursor may stand mid-token and the output may be half written, so the caller
// has to abandon the answer.
class Reader {
public:
    explicit Reader(QByteArrayView json)
        : m_p(json.data())
        , m_end(json.data() + json.size())
    {
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

    // On a mismatch only white space is consumed, so callers can probe for a closing bracket first
    // and then carry on with a member or an element.
    bool take(char c)
    {
        skipSpace();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    bool peek(char c)
    {
        skipSpace();
        return m_p < m_end && *m_p == c;
    }

    // A key without escapes, as raw bytes of valid UTF-8 (as every string is checked).
    bool key(QByteArrayView &out)
    {
        if (!take('"'))
            return false;
        const char *begin = m_p;
        while (m_p < m_end && *m_p != '"') {
            if (*m_p == '\\' || static_cast<unsigned char>(*m_p) < 0x20)
                return false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        out = QByteArrayView(begin, m_p - begin);
        ++m_p;
        if (!QUtf8StringView(out).isValidUtf8())
            return false;
        // The colon belongs to the key, so on success the cursor stands before the member's value.
        return take(':');
    }

    // A string value; `out` may be null to only check it.
    bool string(QString *out)
    {
        if (!take('"'))
            return false;
        const char *begin = m_p;
        bool escaped = false;
        while (m_p < m_end && *m_p != '"') {
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c < 0x20)
                return false;
            if (c == '\\') {
                escaped = true;
                // Steps over the escaped byte so that \" does not end the string. It also
                // guarantees that each backslash in `raw` has a byte after it, which `unescape`
                // relies on when it reads ahead without a bounds check.
                if (++m_p == m_end)
                    return false;
            }
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        const QByteArrayView raw(begin, m_p - begin);
        ++m_p;
        // Checked before converting, because QString::fromUtf8 would replace malformed bytes
        // silently instead of failing.
        if (!QUtf8StringView(raw).isValidUtf8())
            return false;
        if (!escaped) {
            if (out)
                *out = QString::fromUtf8(raw);
            return true;
        }
        // Runs even when `out` is null, so a bad escape in a skipped string still rejects the
        // answer.
        return unescape(raw, out);
    }

    bool number(Scalar &value)
    {
        skipSpace();
        const char *begin = m_p;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return false;
        // A leading zero ends the integer part. For 012 this reads 0 and leaves the cursor at 1,
        // where the caller's search for a comma or a closing bracket fails.
        if (*m_p == '0')
            ++m_p;
        else
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        bool integral = true;
        if (m_p < m_end && *m_p == '.') {
            integral = false;
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        // Integers are kept exact when they fit in 64 bits. 9223372036854775808 is one too large,
        // so it drops to the double parse below and is reported as Fraction.
        if (integral) {
            const auto [end, error] = std::from_chars(begin, m_p, value.integer);
            if (error == std::errc() && end == m_p) {
                value.kind = Scalar::Kind::Integer;
                value.number = double(value.integer);
                return true;
            }
        }
        const auto [end, error] = std::from_chars(begin, m_p, value.number);
        // from_chars also reports a double out of range, so 1e400 gives up here instead of turning
        // into infinity.
        if (error != std::errc() || end != m_p)
            return false;
        value.kind = Scalar::Kind::Fraction;
        return true;
    }

    bool literal(const char *word, qsizetype size)
    {
        skipSpace();
        // The remaining length is compared first so that memcmp stays inside the buffer. What
        // follows the word is left to the caller: in truex the x fails the next comma or bracket
        // test.
        if (m_end - m_p < size || std::memcmp(m_p, word, size) != 0)
            return false;
        m_p += size;
        return true;
    }

    // Reads any value; scalars are kept, containers are checked and skipped.
    bool value(Scalar &out, bool keepText)
    {
        skipSpace();
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '"':
            // The kind is set before the token has been checked, so it means something only when
            // this method returns true.
            out.kind = Scalar::Kind::String;
            return string(keepText ? &out.text : nullptr);
        case 't':
            out.kind = Scalar::Kind::Bool;
            out.boolean = true;
            return literal("true", 4);
        case 'f':
            out.kind = Scalar::Kind::Bool;
            out.boolean = false;
            return literal("false", 5);
        case 'n':
            out.kind = Scalar::Kind::Null;
            return literal("null", 4);
        case '[':
        case '{':
            out.kind = Scalar::Kind::Other;
            return skipContainer();
        default:
            // Also the path for bytes that start no value at all. In [1,] the closing bracket
            // arrives here after the comma and is refused because it is not a digit.
            return number(out);
        }
    }

    bool skipContainer()
    {
        // Expects the cursor on the opening bracket, as `value` leaves it. The depth is given back
        // only on success, since a failure ends the whole reading.
        if (++m_depth > kMaxDepth)
            return false;
        const bool isObject = *m_p == '{';
        ++m_p;
        const char close = isObject ? '}' : ']';
        if (!take(close)) {
            do {
                if (isObject) {
                    QByteArrayView ignored;
                    if (!key(ignored))
                        return false;
                }
                Scalar ignored;
                if (!value(ignored, false))
                    return false;
            } while (take(','));
            if (!take(close))
                return false;
        }
        --m_depth;
        return true;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four hex digits starting at `at`: 00e9 builds up as 0, 0, 14, then 14 * 16 + 9
    // = 233.
    static bool hex4(QByteArrayView raw, qsizetype at, char16_t &unit)
    {
        if (at + 4 > raw.size())
            return false;
        unit = 0;
        for (qsizetype i = at; i < at + 4; ++i) {
            const int digit = hexValue(raw[i]);
            if (digit < 0)
                return false;
            unit = char16_t(unit * 16 + digit);
        }
        return true;
    }

    static bool unescape(QByteArrayView raw, QString *out)
    {
        QString text;
        text.reserve(raw.size());
        // Start of the plain bytes not yet copied. Runs are cut only next to ASCII escape
        // characters, so no multi-byte sequence is split. For a\nb, "a" is copied at the
        // backslash, the line feed is added, `runStart` becomes 3 and the tail adds "b".
        qsizetype runStart = 0;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\')
                continue;
            text.append(QString::fromUtf8(raw.sliced(runStart, i - runStart)));
            const char c = raw[++i];
            switch (c) {
            case '"': text.append(u'"'); break;
            case '\\': text.append(u'\\'); break;
            case '/': text.append(u'/'); break;
            case 'b': text.append(u'\b'); break;
            case 'f': text.append(u'\f'); break;
            case 'n': text.append(u'\n'); break;
            case 'r': text.append(u'\r'); break;
            case 't': text.append(u'\t'); break;
            case 'u': {
                char16_t unit = 0;
                if (!hex4(raw, i + 1, unit))
                    return false;
                // Leaves `i` on the last hex digit; the surrogate test and the `runStart` update
                // below both count from there.
                i += 4;
                if (QChar::isLowSurrogate(unit))
                    return false;
                if (QChar::isHighSurrogate(unit)) {
                    char16_t low = 0;
                    if (i + 2 >= raw.size() || raw[i + 1] != '\\' || raw[i + 2] != 'u' || !hex4(raw, i + 3, low)
                        || !QChar::isLowSurrogate(low))
                        return false;
                    text.append(QChar(unit));
                    text.append(QChar(low));
                    // Passes the backslash, the u and four digits, so `i` again rests on the last
                    // digit.
                    i += 6;
                } else {
                    text.append(QChar(unit));
                }
                break;
            }
            default:
                return false;
            }
            runStart = i + 1;
        }
        text.append(QString::fromUtf8(raw.sliced(runStart)));
        if (out)
            *out = std::move(text);
        return true;
    }

    const char *m_p;
    const char *m_end;
    int m_depth = 0;
};

// The fields of one book object, by key.
struct BookFields {
    // The order has to match the `names` table in `bookField`, since the index found there is used
    // directly as a Field. Count sizes both arrays and must stay last.
    enum Field { Id, Title, Author, Publisher, Published, Pubdate, Cover, Img, IsRead, IsReadSnake,
                 ReadingSeconds, ReadingSecondsSnake, GroupId, Price, Count };
    Scalar values[Count];
};

int bookField(QByteArrayView key)
{
    static const QByteArrayView names[BookFields::Count] = {
        "id", "title", "author", "publisher", "published", "pubdate", "cover", "img", "isRead", "is_read",
        "readingSeconds", "reading_seconds", "groupId", "price"};
    for (int i = 0; i < BookFields::Count; ++i)
        if (names[i] == key)
            return i;
    return -1;
}

// An optional text under a strict alias: the first key that is present and not null.
bool strictText(const Scalar &first, const Scalar &second, std::optional<QString> &out)
{
    // Presence alone decides: a first key holding a number fails the record even when the second
    // key holds a good text.
    const Scalar &chosen = first.present() ? first : second;
    if (!chosen.present())
        return true;
    if (chosen.kind != Scalar::Kind::String)
        return false;
    out = chosen.text;
    return true;
}

// Tries both spellings in turn. An empty or non-digit text, a null or a boolean moves on to the
// next: "" with a second value of 90 gives 90. With nothing usable the result is 0, which still
// counts as success.
bool readingSeconds(const Scalar &first, const Scalar &second, qint64 &out)
{
    for (const Scalar *value : {&first, &second}) {
        switch (value->kind) {
        case Scalar::Kind::Integer:
            out = value->integer;
            return true;
        case Scalar::Kind::String:
            if (!value->text.isEmpty())
                if (const auto parsed = Json::parseDigitText(value->text)) {
                    out = *parsed;
                    return true;
                }
            break;
        case Scalar::Kind::Fraction: // integral doubles count; leave those to the general reader
        case Scalar::Kind::Other:
            return false;
        default:
            break;
        }
    }
    out = 0;
    return true;
}

bool book(Reader &reader, UserBook &book)
{
    if (!reader.take('{'))
        return false;
    // All members are gathered before any is interpreted, because an alias pair can be judged only
    // when both keys have had their chance to appear.
    BookFields fields;
    if (!reader.take('}')) {
        do {
            QByteArrayView key;
            if (!reader.key(key))
                return false;
            const int field = bookField(key);
            Scalar ignored;
            // Unknown keys share a throwaway target. Their values are still checked for syntax,
            // but no text is built, and repeats of them are allowed.
            Scalar &target = field < 0 ? ignored : fields.values[field];
            if (field >= 0 && target.kind != Scalar::Kind::Missing)
                return false; // a repeated key: the general reader decides which wins
            if (!reader.value(target, field >= 0))
                return false;
        } while (reader.take(','));
        if (!reader.take('}'))
            return false;
    }

    using F = BookFields;
    const auto &v = fields.values;
    switch (v[F::Id].kind) {
    case Scalar::Kind::String: book.id = v[F::Id].text; break;
    case Scalar::Kind::Integer: book.id = QString::number(v[F::Id].integer); break;
    // The id is required, so a missing or null one ends up here along with booleans, fractions and
    // containers.
    default: return false;
    }
    if (v[F::Title].kind != Scalar::Kind::String)
        return false;
    book.title = v[F::Title].text;
    for (auto [field, target] : {std::pair{F::Author, &book.author}, std::pair{F::Publisher, &book.publisher}}) {
        if (v[field].kind == Scalar::Kind::String)
            *target = v[field].text;
        else if (v[field].present())
            return false;
    }
    if (!strictText(v[F::Published], v[F::Pubdate], book.published) || !strictText(v[F::Cover], v[F::Img], book.cover))
        return false;
    // The first spelling wins whenever it is present, even when it is false: isRead false with
    // is_read true gives false.
    const Scalar &read = v[F::IsRead].present() ? v[F::IsRead] : v[F::IsReadSnake];
    if (read.present() && read.kind != Scalar::Kind::Bool)
        return false;
    book.isRead = read.present() && read.boolean;
    if (!readingSeconds(v[F::ReadingSeconds], v[F::ReadingSecondsSnake], book.readingSeconds))
        return false;
    switch (v[F::GroupId].kind) {
    case Scalar::Kind::String: book.groupId = v[F::GroupId].text; break;
    case Scalar::Kind::Integer: book.groupId = QString::number(v[F::GroupId].integer); break;
    case Scalar::Kind::Fraction: return false; // integral doubles count; leave those to the general reader
    // Any other kind counts as no group and does not fail the book. The price below is equally
    // tolerant, unlike the title or the cover.
    default: break;
    }
    switch (v[F::Price].kind) {
    case Scalar::Kind::String: book.price = v[F::Price].text; break;
    case Scalar::Kind::Integer:
    // Whole prices keep a fraction digit, so 39 becomes "39.0" while 39.5 stays "39.5".
    case Scalar::Kind::Fraction: book.price = Json::shortestDouble(v[F::Price].number, true); break;
    default: break;
    }
    return true;
}

bool optionalEnvelopeText(const Scalar &value, std::optional<QString> &out)
{
    if (value.kind == Scalar::Kind::String)
        out = value.text;
    // Missing and null pass and leave `out` untouched; any other type that is not a text fails the
    // envelope.
    return !value.present() || value.kind == Scalar::Kind::String;
}

// A list of books; any book the fast route is unsure of gives up the whole answer.
bool bookList(Reader &reader, QList<UserBook> &books)
{
    if (!reader.take('['))
        return false;
    // Tested before the loop, which demands at least one book per turn. That same demand rejects a
    // trailing comma, because `book` finds no opening brace after it.
    if (reader.take(']'))
        return true;
    do {
        UserBook decoded;
        if (!book(reader, decoded))
            return false;
        books.append(std::move(decoded));
    } while (reader.take(','));
    return reader.take(']');
}

// An id that is a text or an integer; an integral fraction ("12.0") is left to the
// general reader.
bool textOrInteger(const Scalar &value, QString &out)
{
    switch (value.kind) {
    case Scalar::Kind::String: out = value.text; return true;
    case Scalar::Kind::Integer: out = QString::number(value.integer); return true;
    default: return false;
    }
}

// Works like `book` with two fields. Both are required: an absent or null id or name fails the
// group.
bool group(Reader &reader, ShelfGroup &group)
{
    if (!reader.take('{'))
        return false;
    Scalar id, name;
    if (!reader.take('}')) {
        do {
            QByteArrayView key;
            if (!reader.key(key))
                return false;
            Scalar ignored;
            Scalar *target = key == "id" ? &id : key == "name" ? &name : nullptr;
            if (target && target->kind != Scalar::Kind::Missing)
                return false;
            if (!reader.value(target ? *target : ignored, target != nullptr))
                return false;
        } while (reader.take(','));
        if (!reader.take('}'))
            return false;
    }
    if (!textOrInteger(id, group.id) || name.kind != Scalar::Kind::String)
        return false;
    group.name = std::move(name.text);
    return true;
}

bool groupList(Reader &reader, QList<ShelfGroup> &groups)
{
    if (!reader.take('['))
        return false;
    if (reader.take(']'))
        return true;
    do {
        ShelfGroup decoded;
        if (!group(reader, decoded))
            return false;
        groups.append(std::move(decoded));
    } while (reader.take(','));
    return reader.take(']');
}

// The shelf's data object: both lists, each once; other members are skipped.
bool shelf(Reader &reader, ShelfSnapshot &snapshot)
{
    if (!reader.take('{'))
        return false;
    // Separate flags are needed because an empty list is valid and leaves the snapshot unchanged,
    // so the lists themselves cannot tell whether their key was seen.
    bool sawBooks = false;
    bool sawGroups = false;
    if (!reader.take('}')) {
        do {
            QByteArrayView key;
            if (!reader.key(key))
                return false;
            if (key == "books") {
                // The flag is tested before the list is read; otherwise a second "books" would
                // append to the first one's result.
                if (sawBooks || !bookList(reader, snapshot.books))
                    return false;
                sawBooks = true;
            } else if (key == "groups") {
                if (sawGroups || !groupList(reader, snapshot.groups))
                    return false;
                sawGroups = true;
            } else {
                Scalar ignored;
                if (!reader.value(ignored, false))
                    return false;
            }
        } while (reader.take(','));
        if (!reader.take('}'))
            return false;
    }
    // An absent list is not read as an empty one; either one missing gives up the fast route.
    return sawBooks && sawGroups;
}

// The answer envelope around "data", whose value `readData` reads. None whenever
// anything is unusual, as for the records inside.
template<typename ReadData>
std::optional<APIClient::Envelope> envelope(QByteArrayView json, ReadData readData)
{
    Reader reader(json);
    APIClient::Envelope envelope;
    bool sawData = false;
    Scalar message, msg, code;
    if (!reader.take('{'))
        return std::nullopt;
    if (!reader.take('}')) {
        do {
            QByteArrayView key;
            if (!reader.key(key))
                return std::nullopt;
            if (key == "data") {
                if (sawData || !readData(reader))
                    return std::nullopt;
                sawData = true;
                // In a do-while loop this jumps to the condition, so the comma after the data
                // value is still consumed.
                continue;
            }
            Scalar *target = key == "message" ? &message : key == "msg" ? &msg : key == "code" ? &code : nullptr;
            Scalar ignored;
            if (target && target->kind != Scalar::Kind::Missing)
                return std::nullopt;
            if (!reader.value(target ? *target : ignored, target != nullptr))
                return std::nullopt;
        } while (reader.take(','));
        if (!reader.take('}'))
            return std::nullopt;
    }
    // Bytes left after the closing brace, or an object without "data", are refused here, after the
    // lists have been decoded.
    if (!reader.atEnd() || !sawData)
        return std::nullopt;
    if (!optionalEnvelopeText(message, envelope.message) || !optionalEnvelopeText(msg, envelope.msg))
        return std::nullopt;
    // The code keeps the type it arrived with, integer or text; a boolean, fraction or container
    // gives up.
    switch (code.kind) {
    case Scalar::Kind::Missing:
    case Scalar::Kind::Null: break;
    case Scalar::Kind::Integer: envelope.code = code.integer; break;
    case Scalar::Kind::String: envelope.code = code.text; break;
    default: return std::nullopt;
    }
    return envelope;
}

} // namespace

std::optional<BookListAnswer> decodeBookListAnswerFast(QByteArrayView json)
{
    BookListAnswer answer;
    // The callback appends straight into `answer`, so no list is copied on success, and a failed
    // read discards it on return.
    auto read = envelope(json, [&](Reader &reader) { return bookList(reader, answer.books); });
    if (!read)
        return std::nullopt;
    answer.envelope = std::move(*read);
    return answer;
}

// Bytes the fast route refuses are decoded a second time from the beginning, so malformed input
// costs both passes and gets its error from the general one.
BookListAnswer decodeBookListAnswer(const QByteArray &json)
{
    if (auto fast = decodeBookListAnswerFast(json))
        return std::move(*fast);
    return decodeBookListAnswerGeneral(json);
}

BookListAnswer decodeBookListAnswerGeneral(const QByteArray &json)
{
    BookListAnswer answer;
    answer.envelope = APIRequest::decodeEnvelope(json);
    answer.books = Json::decodeList<UserBook>(answer.envelope.data, QStringLiteral("data"));
    // Cleared only after the list has been decoded from it. The fast route does not assign `data`
    // either, so both return the same kind of envelope.
    answer.envelope.data = QJsonValue();
    return answer;
}

std::optional<ShelfAnswer> decodeShelfAnswerFast(QByteArrayView json)
{
    ShelfAnswer answer;
    // Differs from the book list only in the callback: `shelf` expects an object holding both
    // lists where `bookList` expects an array.
    auto read = envelope(json, [&](Reader &reader) { return shelf(reader, answer.snapshot); });
    if (!read)
        return std::nullopt;
    answer.envelope = std::move(*read);
    return answer;
}

ShelfAnswer decodeShelfAnswerGeneral(const QByteArray &json)
{
    ShelfAnswer answer;
    answer.envelope = APIRequest::decodeEnvelope(json);
    answer.snapshot = ShelfSnapshot::fromJson(answer.envelope.data, QStringLiteral("data"));
    // Must follow `fromJson`, which reads this value; afterwards the decoded snapshot is all the
    // caller gets from "data".
    answer.envelope.data = QJsonValue();
    return answer;
}

ShelfAnswer decodeShelfAnswer(const QByteArray &json)
{
    if (auto fast = decodeShelfAnswerFast(json))
        return std::move(*fast);
    return decodeShelfAnswerGeneral(json);
}

#include "core/IniText.h"

#include <QDataStream>
#include <QIODevice>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace IniText {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

int hexValue(char16_t c)
{
    const qsizetype at = c < 0x80 ? QByteArrayView("0123456789abcdefABCDEF").indexOf(char(c)) : -1;
    return at < 16 ? int(at) : int(at) - 6;
}

bool isHexDigit(char16_t c)
{
    return hexValue(c) >= 0;
}

int octalValue(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ---- keys ------------------------------------------------------------------------------
//
// A slash becomes a backslash; letters, digits, "_", "-" and "." stay; any other unit is
// "%XX" (up to U+00FF) or "%UXXXX", in upper-case hex.

void appendKey(QByteArray &out, QStringView key)
{
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                           || c == u'_' || c == u'-' || c == u'.';
        if (c == u'/') {
            out += '\\';
        } else if (plain) {
            out += char(c);
        } else if (c <= 0xff) {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 0xf];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kUpperHex[(c >> shift) & 0xf];
        }
    }
}

QString readKey(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QString key;
    key.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            key += u'/';
            ++i;
            continue;
        }
        if (c == u'%' && i + 1 < text.size()) {
            const bool wide = text.at(i + 1) == u'U';
            const qsizetype first = i + (wide ? 2 : 1);
            const qsizetype digits = wide ? 4 : 2;
            if (first + digits <= text.size()) {
                bool ok = false;
                const ushort code = QStringView(text).sliced(first, digits).toUShort(&ok, 16);
                if (ok) {
                    key += QChar(code);
                    i = first + digits;
                    continue;
                }
            }
        }
        // Anything else, a "%" that starts no escape too, is itself.
        key += c;
        ++i;
    }
    return key;
}

// ---- values ----------------------------------------------------------------------------

// A value as one text: strings and numbers as they read (a leading "@" doubled), other
// types in an "@Type(...)" form.
QString valueText(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return u"@Invalid()"_s;
    case QMetaType::QByteArray:
        return u"@ByteArray("_s + QString::fromLatin1(value.toByteArray()) + u')';
    case QMetaType::QKeySequence:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return u"@String("_s + text + u')';
        if (text.startsWith(u'@'))
            text.prepend(u'@');
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default:
        break;
    }
    const bool dateTime = value.metaType().id() == QMetaType::QDateTime;
    QByteArray streamed;
    {
        QDataStream out(&streamed, QIODevice::WriteOnly);
        out.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        out << value;
    }
    return (dateTime ? u"@DateTime("_s : u"@Variant("_s) + QString::fromLatin1(streamed) + u')';
}

QVariant fromValueText(const QString &text)
{
    if (!text.startsWith(u'@'))
        return text;
    if (text.endsWith(u')')) {
        const auto inner = [&text](qsizetype from) { return QStringView(text).sliced(from).chopped(1); };
        const auto numbers = [&](qsizetype from) { return inner(from).split(u' '); };
        if (text.startsWith("@ByteArray("_L1))
            return inner(11).toLatin1();
        if (text.startsWith("@String("_L1))
            return inner(8).toString();
        if (text.startsWith("@Variant("_L1) || text.startsWith("@DateTime("_L1)) {
            const bool dateTime = text.at(1) == u'D';
            QByteArray streamed = inner(dateTime ? 10 : 9).toLatin1();
            QDataStream in(&streamed, QIODevice::ReadOnly);
            in.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant result;
            in >> result;
            return result;
        }
        if (text.startsWith("@Rect("_L1)) {
            if (const auto n = numbers(6); n.size() == 4)
                return QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
        } else if (text.startsWith("@Size("_L1)) {
            if (const auto n = numbers(6); n.size() == 2)
                return QSize(n[0].toInt(), n[1].toInt());
        } else if (text.startsWith("@Point("_L1)) {
            if (const auto n = numbers(7); n.size() == 2)
                return QPoint(n[0].toInt(), n[1].toInt());
        } else if (text == "@Invalid()"_L1) {
            return QVariant();
        }
    }
    if (text.startsWith("@@"_L1))
        return text.sliced(1);
    return text;
}

// A list whose items all read as text stays a QStringList; one "@Type(...)" item makes
// it a QVariantList.
QVariant fromValueTexts(const QStringList &items)
{
    QStringList texts = items;
    for (QString &text : texts) {
        if (!text.startsWith(u'@'))
            continue;
        if (!text.startsWith("@@"_L1)) {
            QVariantList values;
            values.reserve(items.size());
            for (const QString &item : items)
                values.append(fromValueText(item));
            return values;
        }
        text.remove(0, 1);
    }
    return texts;
}

// One text on a line: C-style escapes for control characters, quotes and
// backslashes; UTF-8 otherwise, except in the byte forms ("@ByteArray(", "@Variant(",
// "@DateTime("), where units from U+007F on are hex escapes. A hex digit right after a
// hex or "\0" escape is escaped too, so that it does not join it. Quoted when it holds
// ";", "," or "=", or starts or ends with a space.
void appendText(QByteArray &out, const QString &text)
{
    const qsizetype start = out.size();
    const bool bytes = text.startsWith("@ByteArray("_L1) || text.startsWith("@Variant("_L1)
                       || text.startsWith("@DateTime("_L1);
    bool quoted = false;
    bool guardHex = false;
    QStringEncoder utf8(QStringEncoder::Utf8);
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u';' || c == u',' || c == u'=')
            quoted = true;
        if (guardHex && isHexDigit(c)) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        guardHex = false;
        switch (c) {
        case u'\0':
            out += "\\0";
            guardHex = true;
            break;
        case u'\a': out += "\\a"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        case u'\v': out += "\\v"; break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1f || (c >= 0x7f && bytes)) {
                out += "\\x" + QByteArray::number(c, 16);
                guardHex = true;
            } else if (bytes) {
                out += char(c);
            } else {
                out += QByteArray(utf8(QStringView(&qc, 1)));
            }
        }
    }
    if (quoted || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendValue(QByteArray &out, const QVariant &value)
{
    // A list of one item is written as that item (it reads back as a text).
    const int type = value.metaType().id();
    if (type != QMetaType::QStringList && (type != QMetaType::QVariantList || value.toList().size() == 1)) {
        appendText(out, valueText(value));
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        // An empty list reads back as no value, which converts to an empty list.
        out += "@Invalid()";
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        appendText(out, valueText(items.at(i)));
    }
}

void chopBlanks(QString &text, qsizetype keep)
{
    qsizetype n = text.size();
    while (n > keep && (text.at(n - 1) == u' ' || text.at(n - 1) == u'\t'))
        --n;
    text.truncate(n);
}

// The value after "=": its text, or its items when an unquoted comma makes it a list.
// Blanks around an unquoted item go; blanks that a quote or an escape made stay.
QVariant readValue(QByteArrayView in)
{
    static constexpr std::pair<char, char> kEscapes[] = {
        {'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'},   {'t', '\t'},
        {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'},
    };
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text;
    QStringList items;
    bool isList = false;
    bool inQuotes = false;
    bool quotedItem = false;
    bool chopAtEnd = true;
    const qsizetype size = in.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < size && (in.at(i) == ' ' || in.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    qsizetype keep = 0; // blanks before this place in `text` are never chopped
    while (i < size) {
        const char c = in.at(i);
        if (c == '\\') {
            if (++i >= size) {
                chopAtEnd = false;
                break;
            }
            const char e = in.at(i++);
            const auto code = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                           [e](const auto &pair) { return pair.first == e; });
            if (code != std::end(kEscapes)) {
                text += QLatin1Char(code->second);
                keep = text.size();
                continue;
            }
            const bool hex = e == 'x';
            if ((hex && i < size && hexValue(uchar(in.at(i))) >= 0) || octalValue(e) >= 0) {
                char16_t unit = hex ? 0 : char16_t(octalValue(e));
                for (int digit = 0; i < size && (digit = hex ? hexValue(uchar(in.at(i))) : octalValue(in.at(i))) >= 0; ++i)
                    unit = char16_t((unit << (hex ? 4 : 3)) + digit);
                text += QChar(unit);
                if (i >= size) {
                    chopAtEnd = false;
                    break;
                }
                keep = text.size();
                continue;
            }
            if (hex && i >= size) {
                chopAtEnd = false;
                break;
            }
            if ((e == '\n' || e == '\r') && i < size && (in.at(i) == '\n' || in.at(i) == '\r') && in.at(i) != e)
                ++i; // an escaped line end, "\r\n" or "\n\r" being one
            // Any other escaped character is dropped.
            keep = text.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quotedItem = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                keep = text.size();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quotedItem)
                chopBlanks(text, keep);
            isList = true;
            items.append(std::exchange(text, QString()));
            quotedItem = false;
            ++i;
            skipBlanks();
            keep = 0;
            continue;
        }
        qsizetype j = i + 1;
        while (j < size && in.at(j) != '\\' && in.at(j) != '"' && in.at(j) != ',')
            ++j;
        text += utf8(in.sliced(i, j - i));
        i = j;
    }
    if (chopAtEnd && !quotedItem)
        chopBlanks(text, keep);
    if (!isList)
        return fromValueText(text);
    items.append(text);
    return fromValueTexts(items);
}

// ---- lines -----------------------------------------------------------------------------

struct Line {
    QByteArrayView text;
    qsizetype equals = -1; // the first "=" outside quotes, in `text`
};

// The next line from `at`, skipping blank and comment lines. A line ends at a line
// break outside quotes (an escaped one joins the next line) or at a ";" that starts a
// comment; none is left when false.
bool nextLine(QByteArrayView data, qsizetype &at, Line &line)
{
    const qsizetype size = data.size();
    qsizetype start = at;
    while (start < size && isLineSpace(data.at(start)))
        ++start;
    qsizetype equals = -1;
    bool inQuotes = false;
    qsizetype i = start;
    while (i < size) {
        const char c = data.at(i++);
        if (c == '=') {
            if (!inQuotes && equals < 0)
                equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size && ((escaped == '\n' && data.at(i) == '\r') || (escaped == '\r' && data.at(i) == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isLineSpace(data.at(i)))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    at = i;
    line.text = data.sliced(start, i - start);
    line.equals = equals < 0 ? -1 : equals - start;
    return !line.text.isEmpty();
}

// The section a "[...]" line opens, as the prefix of its keys.
QString sectionPrefix(QByteArrayView name)
{
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return {};
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(name.sliced(1)) + u'/';
    return readKey(name) + u'/';
}

} // namespace

QByteArray write(const QSettings::SettingsMap &map)
{
    // The section is a key's first part: the keys of one section follow each other in
    // the map's order, but a key without one may sort after keys with one.
    QMap<QString, QList<std::pair<QString, QVariant>>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        sections[slash < 0 ? QString() : it.key().first(slash)].append(
            {slash < 0 ? it.key() : it.key().sliced(slash + 1), it.value()});
    }
    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (section != sections.cbegin())
            out += '\n';
        QByteArray name;
        appendKey(name, section.key());
        if (name.isEmpty())
            out += "[General]";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            out += "[%General]";
        else
            out += '[' + name + ']';
        out += '\n';
        for (const auto &[key, value] : section.value()) {
            appendKey(out, key);
            out += '=';
            appendValue(out, value);
            out += '\n';
        }
    }
    return out;
}

bool read(QByteArrayView text, QSettings::SettingsMap &map)
{
    if (text.startsWith("\xef\xbb\xbf"))
        text = text.sliced(3);
    // Lines gathered per section first: a section may come back later in the file, and
    // sections are taken in the order of their names.
    QMap<QString, QList<Line>> sections;
    QList<Line> *current = &sections[QString()];
    bool ok = true;
    qsizetype at = 0;
    Line line;
    while (nextLine(text, at, line)) {
        if (!line.text.startsWith('[')) {
            current->append(line);
            continue;
        }
        qsizetype close = line.text.indexOf(']');
        if (close < 0) {
            ok = false;
            close = line.text.size();
        }
        current = &sections[sectionPrefix(line.text.first(close).sliced(1).trimmed())];
    }
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        for (const Line &entry : section.value()) {
            if (entry.equals < 0) {
                ok = ok && entry.text.startsWith(';');
                continue;
            }
            const QString key = section.key() + readKey(entry.text.first(entry.equals).trimmed());
            map.insert(key, readValue(entry.text.sliced(entry.equals + 1)));
        }
    }
    return ok;
}

} // namespace IniText

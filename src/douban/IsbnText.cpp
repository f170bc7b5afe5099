#include "douban/IsbnText.h"

#include <QList>
#include <QStringView>

#include <unicode/uchar.h>

QString IsbnText::keptCharacters(const QString &text)
{
    QString kept;
    for (const char32_t c : QStringView(text).toUcs4()) {
        // Decimal digits of any script (full-width ones come from Chinese input
        // methods); numeric signs without a decimal digit value are no ISBN digits.
        const int digit = u_charDigitValue(UChar32(c));
        if (digit >= 0 && digit <= 9)
            kept.append(QChar(u'0' + digit));
        else if (c == U'X' || c == U'x')
            kept.append(QLatin1Char('X'));
    }
    return kept;
}

/*
 * Makes text literal for Qt: HTML-escaped and wrapped for tips, ampersands doubled for actions ("A
 * & B" becomes "A && B").
 */
#include "ui/OutsideText.h"

using namespace Qt::StringLiterals;

namespace OutsideText {

QString toolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return u"<p style='white-space:pre-wrap'>%1</p>"_s.arg(text.toHtmlEscaped());
}

QString actionText(const QString &text)
{
    QString doubled = text;
    return doubled.replace(u'&', u"&&"_s);
}

} // namespace OutsideText

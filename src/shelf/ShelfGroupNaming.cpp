#include "shelf/ShelfGroupNaming.h"

#include <QTextBoundaryFinder>

namespace {

bool isGraphemeBoundary(const QString &text, qsizetype position)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The title without its volume marker; the title itself when it has none, when
// the marker does not start on a character boundary, or when nothing else is left.
QString seriesRoot(const QString &title)
{
    const QRegularExpressionMatch match = ShelfGroupNaming::volumeSuffix().match(title);
    if (!match.hasMatch() || !isGraphemeBoundary(title, match.capturedStart()))
        return title;
    const QString root = title.left(match.capturedStart()).trimmed();
    return root.isEmpty() ? title : root;
}

} // namespace

namespace ShelfGroupNaming {

const QRegularExpression &volumeSuffix()
{
    static const QRegularExpression expression = [] {
        QRegularExpression made(
            QStringLiteral("[\\s·:：\\-—_]*[（(\\[【]?(?:完结篇|终章|番外篇|番外|续篇|特别篇|第[0-9一二三四五六七八九十百]+[册卷部集]"
                           "|[上下中][册卷部集]?)[）)\\]】]?$"),
            QRegularExpression::UseUnicodePropertiesOption);
        // A fixed pattern: failing to compile is a defect of the build.
        Q_ASSERT(made.isValid());
        if (!made.isValid())
            qFatal("volume suffix pattern does not compile");
        made.optimize();
        return made;
    }();
    return expression;
}

std::optional<QString> suggestedName(const QString &first, const QString &second)
{
    const QString a = first.trimmed();
    const QString b = second.trimmed();
    if (a.isEmpty() || b.isEmpty())
        return std::nullopt;
    const QString root = seriesRoot(a);
    if (root != seriesRoot(b) || graphemeCount(root) < 2)
        return std::nullopt;
    return root;
}

} // namespace ShelfGroupNaming

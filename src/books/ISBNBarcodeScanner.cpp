#include "books/ISBNBarcodeScanner.h"

#include "core/OutsidePicture.h"
#include "douban/IsbnText.h"
#include "core/OffThread.h"

#include <QFileInfo>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <memory>
#include <variant>

using namespace Qt::StringLiterals;

namespace {

// The digit values of an all-ASCII-digit text (after IsbnText every digit is ASCII).
bool digitAt(const QString &text, qsizetype i, int &value)
{
    const QChar c = text.at(i);
    if (c < u'0' || c > u'9')
        return false;
    value = c.unicode() - u'0';
    return true;
}

// Photos are large; the grey copy ZXing reads is a quarter of the decoded size.
QImage readGreyImage(const QString &filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    QImageReader reader(filePath);
    OutsidePicture::BoundedRead bounded(reader, OutsidePicture::kPhotoBound);
    if (!bounded.isPicture())
        throw AppError(u"无法读取照片“%1”：%2"_s.arg(name, u"不支持的图片格式"_s));
    reader.setAutoTransform(true);
    // A photo larger than the bound (50 megapixels and more) is read at the largest eighth
    // of its size that fits (6/8 for 50 megapixels), which a sharp barcode survives; one
    // that needs more even so is no photo.
    if (!bounded.readAt())
        throw AppError(u"无法读取照片“%1”：%2"_s.arg(name, u"图片过大"_s));
    // In its turn among the reads past the card bound, as a shelf's large covers are.
    QImage image = bounded.read();
    if (image.isNull())
        throw AppError(u"无法读取照片“%1”：%2"_s.arg(name, reader.errorString()));
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// The smallest side a further, halved pass may have.
constexpr int kSmallestPass = 300;

// The payload of one code of a greyscale picture, read at the picture's own scale.
// zxing-cpp 1.4 asserts (Result::operator==, "lineCount() == 1") when it compares
// the codes it found with each other: across its own smaller passes, and between two
// copies of one code in large photos. Asking for one code, at one scale, never
// reaches that comparison.
std::optional<QString> readOneCode(const QImage &grey)
{
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::Code128);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(false);
    hints.setMaxNumberOfSymbols(1);
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid())
            return QString::fromStdString(result.text());
    }
    return std::nullopt;
}

} // namespace

ISBNBarcodeScannerError ISBNBarcodeScannerError::notFound()
{
    return ISBNBarcodeScannerError(u"未识别到有效的 ISBN 条码，请让条码清晰、完整地出现在画面中后重试"_s);
}

bool ISBNBarcodeScanner::isValidISBN13(const QString &text)
{
    if (text.size() != 13 || !(text.startsWith(u"978"_s) || text.startsWith(u"979"_s)))
        return false;
    int sum = 0;
    for (qsizetype i = 0; i < 12; ++i) {
        int value = 0;
        if (!digitAt(text, i, value))
            return false;
        sum += (i % 2 == 0) ? value : 3 * value;
    }
    int last = 0;
    if (!digitAt(text, 12, last))
        return false;
    return last == (10 - sum % 10) % 10;
}

bool ISBNBarcodeScanner::isValidISBN10(const QString &text)
{
    if (text.size() != 10)
        return false;
    int sum = 0;
    for (qsizetype i = 0; i < 10; ++i) {
        int value = 0;
        if (i == 9 && text.at(i) == u'X')
            value = 10;
        else if (!digitAt(text, i, value))
            return false;
        sum += int(10 - i) * value;
    }
    return sum % 11 == 0;
}

std::optional<QString> ISBNBarcodeScanner::normalizedISBN(const QString &payload)
{
    const QString kept = IsbnText::keptCharacters(payload);
    if (isValidISBN13(kept) || isValidISBN10(kept))
        return kept;
    return std::nullopt;
}

std::optional<QString> ISBNBarcodeScanner::readISBN(const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const auto isbnOf = [](const std::optional<QString> &payload) -> std::optional<QString> {
        return payload ? normalizedISBN(*payload) : std::nullopt;
    };
    const std::optional<QString> first = readOneCode(grey);
    if (!first)
        return std::nullopt;
    if (const std::optional<QString> isbn = isbnOf(first))
        return isbn;
    // The photo holds a code that is no ISBN (a price sticker, a product code): the
    // other codes, one part of the photo at a time.
    const QRect whole = grey.rect();
    const int overlapX = whole.width() / 10;
    const int overlapY = whole.height() / 10;
    const QList<QRect> parts{
        QRect(0, 0, whole.width(), whole.height() / 2 + overlapY),
        QRect(0, whole.height() / 2 - overlapY, whole.width(), whole.height() - whole.height() / 2 + overlapY),
        QRect(0, 0, whole.width() / 2 + overlapX, whole.height()),
        QRect(whole.width() / 2 - overlapX, 0, whole.width() - whole.width() / 2 + overlapX, whole.height()),
    };
    for (const QRect &part : parts) {
        if (const std::optional<QString> isbn = isbnOf(readOneCode(grey.copy(part))))
            return isbn;
    }
    return std::nullopt;
}

QString ISBNBarcodeScanner::scanNow(const QString &filePath)
{
    // The photo as it is, then halves of it down to a few hundred pixels: a blurred
    // or very large photo often reads at a smaller scale.
    QImage grey = readGreyImage(filePath);
    for (;;) {
        if (const std::optional<QString> isbn = readISBN(grey))
            return *isbn;
        if (std::min(grey.width(), grey.height()) / 2 < kSmallestPass)
            break;
        grey = grey.scaled(grey.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    throw ISBNBarcodeScannerError::notFound();
}

QCoro::Task<QString> ISBNBarcodeScanner::scan(QString filePath)
{
    // The outcome crosses threads as a value: an ISBN or the failure's text and kind.
    struct Outcome {
        std::optional<QString> isbn;
        QString message;
        bool notFound = false;
    };
    QFuture<Outcome> work = QtConcurrent::run(backgroundPool(), [filePath]() -> Outcome {
        try {
            return {scanNow(filePath), {}, false};
        } catch (const ISBNBarcodeScannerError &error) {
            return {std::nullopt, error.message(), true};
        } catch (const AppError &error) {
            return {std::nullopt, error.message(), false};
        } catch (const std::exception &error) {
            return {std::nullopt, u"无法识别照片“%1”：%2"_s.arg(QFileInfo(filePath).fileName(),
                                                                QString::fromLocal8Bit(error.what())),
                    false};
        }
    });
    const Outcome outcome = co_await work;
    if (outcome.isbn)
        co_return *outcome.isbn;
    if (outcome.notFound)
        throw ISBNBarcodeScannerError::notFound();
    throw AppError(outcome.message);
}

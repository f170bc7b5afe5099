#pragma once

#include "core/AppError.h"

#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// No valid ISBN in any barcode of the photo.
class ISBNBarcodeScannerError : public AppError {
public:
    static ISBNBarcodeScannerError notFound();

private:
    using AppError::AppError;
};

// Reads the ISBN of a book from a photo of its barcode (EAN-13, QR or Code 128).
namespace ISBNBarcodeScanner {

// The ISBN of the first barcode whose payload yields a valid ISBN-13 or ISBN-10.
// The file is read and decoded on the worker pool; the caller's thread is free
// meanwhile. Throws ISBNBarcodeScannerError::notFound when no barcode yields one, and
// an AppError naming the file when it cannot be read as an image.
QCoro::Task<QString> scan(QString filePath);

// The same on the calling thread (the worker's body).
QString scanNow(const QString &filePath);

// The ISBN of a barcode in the picture, read at the picture's own scale: the first
// code found, or, when that is no ISBN, a code of one half of the picture.
std::optional<QString> readISBN(const QImage &picture);

// A barcode payload's ISBN: its kept ISBN characters (IsbnText) when they form a
// valid ISBN-13, else a valid ISBN-10; none otherwise.
std::optional<QString> normalizedISBN(const QString &payload);

bool isValidISBN13(const QString &text);
bool isValidISBN10(const QString &text);

} // namespace ISBNBarcodeScanner

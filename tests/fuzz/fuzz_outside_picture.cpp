// Pictures from outside: what the structure of a PNG, JPEG, GIF or BMP declares, read
// without decoding, then the picture decoded within the bound of a card.

#include "Fuzz.h"
#include "core/OutsidePicture.h"

#include <QBuffer>

#include <cstdlib>

CORVANTA_FUZZ_HARNESS
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    for (const char *format : {"png", "jpeg", "gif", "bmp"}) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        if (const std::optional<OutsidePicture::Declared> declared = OutsidePicture::declared(&buffer, format)) {
            if (declared->size.isEmpty() || declared->memoryToRead({}) <= 0)
                std::abort(); // a declared picture has pixels, and reading them takes memory
        }
        if (buffer.pos() != 0)
            std::abort(); // the device is left where it was
    }
    const QImage image = OutsidePicture::decode(bytes);
    if (!image.isNull() && qint64(image.sizeInBytes()) > OutsidePicture::kCardBound)
        std::abort();
    return 0;
}

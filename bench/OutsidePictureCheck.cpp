// Checking a pasted picture's structure runs on the window's thread: 20 MB of crafted
// JPEG (segments, markers and fill bytes that cost a walk the most per byte) must be
// checked within a frame's time (16 ms) in a release build.
#include "CraftedPictures.h"
#include "RealPictures.h"
#include "core/OutsidePicture.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// An 8×8 JPEG of Qt's writer with 20 MB of `filler` before its frame, or after its scan.
QByteArray jpegOf20MB(const QByteArray &filler, bool afterScan)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    QByteArray bytes = CraftedPictures::encoded(image, "jpeg");
    bytes.insert(afterScan ? bytes.size() - 2 : 2, filler.repeated(20 * 1000 * 1000 / filler.size()));
    return bytes;
}

void check(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(OutsidePicture::isRaster(bytes));
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

void EmptyTableSegments(benchmark::State &state)
{
    check(state, jpegOf20MB(QByteArray("\xff\xc4\x00\x02", 4), false));
}
BENCHMARK(EmptyTableSegments)->Unit(benchmark::kMillisecond);

void RestartMarkers(benchmark::State &state)
{
    check(state, jpegOf20MB(QByteArray("\xff\xd0", 2), false));
}
BENCHMARK(RestartMarkers)->Unit(benchmark::kMillisecond);

void FillBytes(benchmark::State &state)
{
    check(state, jpegOf20MB(QByteArray("\xff"), false));
}
BENCHMARK(FillBytes)->Unit(benchmark::kMillisecond);

void CodedDataStuffed(benchmark::State &state)
{
    check(state, jpegOf20MB(QByteArray("\xff\x00", 2), true));
}
BENCHMARK(CodedDataStuffed)->Unit(benchmark::kMillisecond);

// A photo as a camera or an editor writes it: 24 megapixels, progressive, at quality 95.
void Photo24Megapixels(benchmark::State &state)
{
    check(state, RealPictures::progressiveJpeg420(6000, 4000, 95));
}
BENCHMARK(Photo24Megapixels)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

// Cost of analysing one icon, from its PNG bytes to the result, for sources of several sizes.

#include "integration/IconProcessing.h"
#include "platform/ImageDecoder.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace {

// A tile with a gradient and a white glyph of a third of its side, drawn at the given size.
QByteArray iconPNG(int side)
{
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, side);
    gradient.setColorAt(0, QColor(200, 40, 60));
    gradient.setColorAt(1, QColor(90, 20, 160));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(side / 3.0, side / 3.0, side / 3.0, side / 3.0));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_ProcessIcon(benchmark::State& state)
{
    const QByteArray bytes = iconPNG(int(state.range(0)));
    if (!IconProcessing::process(bytes)) {
        state.SkipWithError("the icon gave no result");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(IconProcessing::process(bytes));
    state.SetItemsProcessed(state.iterations());
    state.counters["seconds_per_icon"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessIcon)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);

// Decoding alone, to tell how much of the cost above is the PNG decoder's.
void BM_DecodeIcon(benchmark::State& state)
{
    const QByteArray bytes = iconPNG(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageDecoder::decode(bytes));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeIcon)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The crop of a 128 × 128 glyph canvas.
void BM_SquareCrop(benchmark::State& state)
{
    QImage glyph(128, 128, QImage::Format_RGBA8888_Premultiplied);
    glyph.fill(Qt::transparent);
    QPainter(&glyph).fillRect(40, 30, 50, 60, Qt::white);
    for (auto _ : state)
        benchmark::DoNotOptimize(IconProcessing::squareCrop(glyph));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SquareCrop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

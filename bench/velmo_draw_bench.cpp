// Velmo's map drawn into an image offscreen at 1280 x 800: the whole world with its coastlines
// and 10,000 labels, each with a track of 100 positions about 1 km apart, and the same at full
// zoom-in. Warm: nothing changed since the last repaint, every layer cached. Cold: the view
// moved by a pixel, so that every layer is built again (the shorelines stay read, as they are
// once per run). New position: one marker moved, the markers' layer built again. Arrange: the
// markers of a worldwide picture, 100,000 of one position each, parted into clusters, markers
// and edge arrows, as each build of the scene does first.

#include "velmo/map/map_view.h"
#include "velmo/map/marker_clusters.h"
#include "velmo/map/shore_atlas.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

constexpr int kLabels = 10000;
constexpr int kTrack = 100;
constexpr double kStepKm = 1;
constexpr double kKmPerDegree = 111.2;

// The map with its atlas, filled once for every benchmark of the run.
struct Scene {
    ShoreAtlas atlas{ShorelineFolder(), [](const std::string& problem) {
                         std::fprintf(stderr, "velmo_draw_bench: %s\n", problem.c_str());
                     }};
    MapView map;
    QImage image{1280, 800, QImage::Format_ARGB32_Premultiplied};
    int moved = 0;

    Scene()
    {
        map.setShoreAtlas(&atlas);
        map.resize(image.size());
        std::mt19937 random(20261222);
        std::uniform_real_distribution<double> latitude(-70, 70), longitude(-179, 179),
            heading(0, 2 * M_PI);
        const char* categories = "ABCDEFGHIJK";
        for (int label = 0; label < kLabels; ++label) {
            double lat = latitude(random), lon = longitude(random);
            const double course = heading(random);
            const QString name = QStringLiteral("V%1").arg(label, 5, 10, QChar('0'));
            for (int step = 0; step < kTrack; ++step) {
                lat += kStepKm * std::cos(course) / kKmPerDegree;
                lon += kStepKm * std::sin(course) / kKmPerDegree / std::cos(lat * M_PI / 180);
                map.addPosition({name, lat, lon, QString(QChar(categories[label % 11]))});
            }
        }
    }

    void render() { map.render(&image); }
    // Where the most recent marker is, at the largest zoom.
    void zoomIn()
    {
        map.showWorld();
        map.centreOn(map.markers().byRecency().back().key);
        map.zoomBy(MapView::kMaxZoom,
                   map.frame().toPixel(map.markers().byRecency().back().latitude(),
                                       map.markers().byRecency().back().longitude()));
        map.centreOn(map.markers().byRecency().back().key);
    }
};

Scene& SharedScene()
{
    static Scene shared;
    return shared;
}

void PlaceView(bool zoomedIn)
{
    if (zoomedIn)
        SharedScene().zoomIn();
    else
        SharedScene().map.showWorld();
}

void Warm(benchmark::State& state)
{
    PlaceView(state.range(0) != 0);
    SharedScene().render();
    for (auto _ : state)
        SharedScene().render();
}

void Cold(benchmark::State& state)
{
    PlaceView(state.range(0) != 0);
    // Two views a hair apart, in turn: each repaint builds every layer again.
    const MapViewState one = SharedScene().map.viewState();
    MapViewState other = one;
    other.zoom *= one.zoom >= MapView::kMaxZoom ? 0.9999 : 1.0001;
    bool turn = false;
    for (auto _ : state) {
        SharedScene().map.restoreView((turn = !turn) ? other : one);
        SharedScene().render();
    }
}

void NewPosition(benchmark::State& state)
{
    PlaceView(state.range(0) != 0);
    SharedScene().render();
    for (auto _ : state) {
        const Marker& oldest = SharedScene().map.markers().byRecency().front();
        SharedScene().map.addPosition({oldest.label, oldest.latitude() + kStepKm / kKmPerDegree,
                                       oldest.longitude(), oldest.category});
        SharedScene().render();
    }
}

void Arrange(benchmark::State& state)
{
    const bool zoomedIn = state.range(0) != 0;
    MarkerSet markers(100000);
    std::mt19937 random(20270104);
    std::uniform_real_distribution<double> latitude(-70, 70), longitude(-179, 179);
    for (int i = 0; i < 100000; ++i)
        markers.add({QStringLiteral("V%1").arg(i), latitude(random), longitude(random)});
    const QRectF bounds(60, 8, 1200, 740);
    const MapFrame frame = zoomedIn ? ViewFrame(bounds, 0, 0, 8) : ViewFrame(bounds, 0, 0, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(ArrangeMarkers(markers, frame, {}, true));
}

}  // namespace

// Argument 0: the whole world; 1: full zoom-in.
BENCHMARK(Warm)->ArgName("zoomed_in")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cold)->ArgName("zoomed_in")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NewPosition)
    ->ArgName("zoomed_in")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(Arrange)
    ->ArgName("zoomed_in")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SharedScene();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

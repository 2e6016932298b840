// Velmo's map drawn into an image offscreen at 1280 x 800: the whole world with its coastlines
// and 10,000 labels, each with a track of 100 positions about 1 km apart, and the same at full
// zoom-in. Or (records 1) 100,000 moving targets as their target records give them, each with
// its course, speed and heading, twice over: the map holds the 10,000 most recent, each with
// its vector, heading line and turned hull. Warm: nothing changed since the last repaint, every
// layer cached. Cold: the view moved by a pixel, so that every layer is built again (the
// shorelines stay read, as they are once per run). New position: one marker moved, the
// markers' layer built again. Arrange: 100,000 markers parted into clusters, markers and
// edge arrows.

#include "velmo/map/map_view.h"
#include "velmo/map/marker_clusters.h"
#include "velmo/map/shore_atlas.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kLabels = 10000;
constexpr int kTrack = 100;
// As many targets as a worldwide AIS picture has, each moved this many times.
constexpr int kTargets = 100000;
constexpr int kTargetMoves = 2;
constexpr double kStepKm = 1;
constexpr double kKmPerDegree = 111.2;

// The map with its atlas, filled once for every benchmark of the run: with frames' labels and
// their tracks, or with records' targets.
struct Scene {
    ShoreAtlas atlas{ShorelineFolder(), [](const std::string& problem) {
                         std::fprintf(stderr, "velmo_draw_bench: %s\n", problem.c_str());
                     }};
    MapView map;
    QImage image{1280, 800, QImage::Format_ARGB32_Premultiplied};
    int moved = 0;

    explicit Scene(bool records)
    {
        map.setShoreAtlas(&atlas);
        map.resize(image.size());
        if (records)
            addTargets();
        else
            addLabels();
    }

    void addLabels()
    {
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

    // Each target at its speed along its course, a minute between its records; its heading a
    // little off its course, as a ship's is in a current.
    void addTargets()
    {
        std::mt19937 random(20270104);
        std::uniform_real_distribution<double> latitude(-70, 70), longitude(-179, 179),
            course(0, 360), speed(0, 25);
        struct Target {
            double lat, lon, course, speed;
        };
        std::vector<Target> targets(kTargets);
        for (Target& target : targets)
            target = {latitude(random), longitude(random), course(random), speed(random)};
        const QString categories[] = {"cargo", "tanker", "passenger", "fishing", "pleasure"};
        for (int move = 0; move < kTargetMoves; ++move) {
            std::vector<PlottedPosition> batch;
            for (int i = 0; i < kTargets; ++i) {
                Target& target = targets[std::size_t(i)];
                const double miles = target.speed / 60;
                target.lat += miles / 60 * std::cos(target.course * M_PI / 180);
                target.lon += miles / 60 * std::sin(target.course * M_PI / 180)
                              / std::cos(target.lat * M_PI / 180);
                PlottedPosition position{i % 3 == 0 ? QStringLiteral("SHIP %1").arg(i) : QString(),
                                         target.lat, target.lon, categories[i % 5]};
                position.identity = QStringLiteral("mmsi:%1").arg(200000000 + i);
                position.course = target.course;
                position.speed = target.speed;
                position.heading = std::fmod(target.course + 5, 360);
                batch.push_back(std::move(position));
            }
            map.addPositions(batch);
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

// Made at its first use, so that a run of one kind does not make the other.
Scene& SharedScene(bool records)
{
    if (records) {
        static Scene targets(true);
        return targets;
    }
    static Scene labels(false);
    return labels;
}

// The benchmark's scene, its view placed as its first argument says.
Scene& PlacedScene(const benchmark::State& state)
{
    Scene& scene = SharedScene(state.range(1) != 0);
    if (state.range(0) != 0)
        scene.zoomIn();
    else
        scene.map.showWorld();
    return scene;
}

void Warm(benchmark::State& state)
{
    Scene& scene = PlacedScene(state);
    scene.render();
    for (auto _ : state)
        scene.render();
}

void Cold(benchmark::State& state)
{
    Scene& scene = PlacedScene(state);
    // Two views a hair apart, in turn: each repaint builds every layer again.
    const MapViewState one = scene.map.viewState();
    MapViewState other = one;
    other.zoom *= one.zoom >= MapView::kMaxZoom ? 0.9999 : 1.0001;
    bool turn = false;
    for (auto _ : state) {
        scene.map.restoreView((turn = !turn) ? other : one);
        scene.render();
    }
}

// The least recently moved marker moves on, keeping what else it had.
void NewPosition(benchmark::State& state)
{
    Scene& scene = PlacedScene(state);
    scene.render();
    for (auto _ : state) {
        const Marker& oldest = scene.map.markers().byRecency().front();
        PlottedPosition position{oldest.label, oldest.latitude() + kStepKm / kKmPerDegree,
                                 oldest.longitude(), oldest.category};
        if (oldest.key.kind == MarkerKey::Kind::Identity) {
            position.identity = oldest.key.text;
            position.course = oldest.course;
            position.speed = oldest.speed;
            position.heading = oldest.heading;
        }
        scene.map.addPosition(position);
        scene.render();
    }
}

// The markers of a worldwide picture, 100,000 of one position each, parted into clusters,
// markers and edge arrows, as each build of the scene does first.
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
        benchmark::DoNotOptimize(
            ArrangeMarkers(markers, frame, {}, true, [](const Marker&) { return QColor(); }));
}

// The four cases of each benchmark: the whole world or full zoom-in, labels or records.
void Cases(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"zoomed_in", "records"})
        ->ArgsProduct({{0, 1}, {0, 1}})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

BENCHMARK(Warm)->Apply(Cases);
BENCHMARK(Cold)->Apply(Cases);
BENCHMARK(NewPosition)->Apply(Cases);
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/*
 * Writes the map to a file, as an SVG drawing or as a PNG of the widget's pixels, by the suffix in
 * any case. Both ways write through QSaveFile, which replaces the target only on commit, so a
 * failed save leaves an earlier picture as it was.
 */
#include "velmo/map/map_export.h"

#include "velmo/map/map_view.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace {

bool SaveSvg(MapView& map, const QString& path, QString& problem)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        problem = file.errorString();
        return false;
    }
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(map.size());
    svg.setViewBox(map.rect());
    svg.setTitle(QStringLiteral("Velmo"));
    // Of the markers as they are: the screen reader hears of them at the next frame.
    svg.setDescription(map.description());
    {
        // The painter must end before the commit: the generator writes its document when painting
        // ends, and the file would otherwise be committed without it.
        QPainter painter(&svg);
        map.render(&painter);
    }
    if (!file.commit()) {
        problem = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

bool SaveMapPicture(MapView& map, const QString& path, QString& problem)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("svg"))
        return SaveSvg(map, path, problem);
    if (suffix != QLatin1String("png")) {
        problem = QObject::tr("the name must end in .png or .svg");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !map.grab().toImage().save(&file, "PNG")
        || !file.commit()) {
        problem = file.errorString();
        return false;
    }
    return true;
}

/*
 * Writes the map widget to a file as SVG or PNG, chosen by the lower-cased suffix. Both ways go
 * through QSaveFile, which leaves a file already at the path as it was until commit() succeeds.
 */
#include "velmo/map_export.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QWidget>

namespace {

bool saveSvg(QWidget& map, const QString& path, QString& problem)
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
    svg.setDescription(map.accessibleDescription());
    {
        // The painter has to end before commit(), because the generator writes its document to the
        // file when painting ends; hence the block.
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

bool SaveMapPicture(QWidget& map, const QString& path, QString& problem)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("svg"))
        return saveSvg(map, path, problem);
    if (suffix != QLatin1String("png")) {
        problem = QObject::tr("the name must end in .png or .svg");
        return false;
    }
    QSaveFile file(path);
    // The chain stops at the first failure, so a picture that could not be encoded is not
    // committed.
    if (!file.open(QIODevice::WriteOnly) || !map.grab().toImage().save(&file, "PNG")
        || !file.commit()) {
        problem = file.errorString();
        return false;
    }
    return true;
}

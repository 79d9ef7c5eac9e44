// Geometry of one plot and the hunt files it is written to.
#include "app/Form_Kest_Bearcast.h"
#include "app/Settings.h"
#include "plot/Geometry.h"

#include <QDir>

namespace lumora {

void Form_Kest_Bearcast::POSITION()
{
    PositionInput in;
    for (int i = 0; i < kPositionCells; ++i)
        in.digits[static_cast<size_t>(i)] = cells[static_cast<size_t>(i)].readValue();
    in.latHemisphere = CmdButton_LAT_HEMI.value();
    in.longHemisphere = CmdButton_LONG_HEMI.value();
    const Position p = computePosition(in);
    GLOBE_LATITUDE_DEGREES = p.latitude;
    GLOBE_LONGITUDE_DEGREES = p.longitude;
}

void Form_Kest_Bearcast::ENDPOINT(const QString& range)
{
    // No line from a direction finder that has gone silent.
    const bool gate = CmdButton_DF_SOURCE.value() == QLatin1String("MAN") || DF_TIMEOUT > 0;
    const Offsets o = computeEndpoint(
        gate, {cells[BRGX100].readValue(), cells[BRGX10].readValue(), cells[BRGX1].readValue()},
        range, GLOBE_LATITUDE_DEGREES);
    DELTA_LATITUDE = o.deltaLatitude;
    DELTA_LONGITUDE = o.deltaLongitude;
}

void Form_Kest_Bearcast::BUILD_KML_FILE()
{
    writeHuntFiles(kmlDocument(PLOT_TABLE, NUMBER_OF_PLOTS, VECTOR_COLOR));
}

void Form_Kest_Bearcast::writeHuntFiles(const QByteArray& document)
{
    // Each file is replaced whole, so a viewer never reads half a hunt.
    QStringList failures;
    for (const QString& path : {FILENAME_STRING, CURRENT_FILENAME}) {
        QString reason;
        if (!writeFileAtomically(path, document, &reason))
            failures << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
    }
    if (!failures.isEmpty())
        report(QStringLiteral("Lumora could not write the hunt file:\n%1\n\nThe plots are kept and are "
                              "written with the next plot.")
                   .arg(failures.join(QLatin1Char('\n'))));
}

} // namespace lumora

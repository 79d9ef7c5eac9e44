#pragma once
// A hunt driven through the application object on fakes: a GPS on the
// line moving east, a plot each second with the bearing from the display's
// position to a transmitter a few miles north, as an operator would take it.

#include "common/Geodesy.h"
#include "plot/Geometry.h"
#include "support/Drive.h"
#include "support/Fakes.h"
#include "support/TestUtil.h"

#include <QByteArray>
#include <cmath>

namespace lumora::test {

constexpr double kHuntLat = 34.40;
constexpr double kHuntLon = -119.80;
const GeoPoint kTransmitter{34.49, -119.69};

// An RMC sentence for second `t` of the drive, with its line end.
inline QByteArray driveRmc(int t)
{
    const double lat = kHuntLat + 0.0002 * (t % 50);
    const double lon = kHuntLon + 0.0015 * t;
    const double latMin = (lat - std::floor(lat)) * 60.0;
    const double lonMin = (std::fabs(lon) - std::floor(std::fabs(lon))) * 60.0;
    const QByteArray hms = QByteArray::number(100000 + (t / 3600 % 24) * 10000 + (t / 60 % 60) * 100 + t % 60).mid(1);
    const QByteArray body = "GPRMC," + hms + ".00,A," + QByteArray::number(int(std::floor(lat))).rightJustified(2, '0')
        + QByteArray::number(latMin, 'f', 4).rightJustified(7, '0') + ",N,"
        + QByteArray::number(int(std::floor(std::fabs(lon)))).rightJustified(3, '0')
        + QByteArray::number(lonMin, 'f', 4).rightJustified(7, '0') + ",W,020.0,090.0,070326,,,A";
    return nmea(body) + "\r\n";
}

// One second of the drive: the GPS speaks (the position source is switched
// to it on the first), the clock moves on.
inline void driveSecond(Form_Kest_Bearcast& f, FakeSerialPort& port, FakeClock& clock, int t)
{
    clock.when = clock.when.addSecs(1);
    port.feed(driveRmc(t));
    if (f.instruments().positionSource() == Source::Manual)
        f.CmdButton_POSIT_SOURCE_Click();
}

// A plot toward the transmitter from where the display says the vehicle is.
inline void plotTowardTransmitter(Form_Kest_Bearcast& f)
{
    const Position here = computePosition(f.plotter().displayedPosition());
    const int b = distanceBearing({here.latitude, here.longitude}, kTransmitter).bearingDeg;
    const QByteArray digits = QByteArray::number(b).rightJustified(3, '0');
    setBearing(f, digits.constData());
    f.keyDown(Qt::Key_Space);
}

} // namespace lumora::test

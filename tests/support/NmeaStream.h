#pragma once
// A receiver's output as it comes down the line, for tests and benchmarks:
// a GPS at 1 Hz and a direction finder on one serial line.

#include "support/TestUtil.h"

#include <QByteArray>
#include <QString>
#include <random>
#include <vector>

namespace lumora::test {

// One NMEA sentence with its checksum and line end.
inline QByteArray line(const QByteArray& body) { return nmea(body) + "\r\n"; }

struct Stream {
    QByteArray bytes;
    std::vector<qsizetype> secondEnds; // where each second's output ends
    int rmc = 0, df = 0, plots = 0, noiseBytes = 0;
    QString lastLat, lastLong, lastBearing; // the digits the display ends on
};

// `seconds` of a GPS at 1 Hz (GGA, GSA, 3 GSV, RMC) sharing the line with
// a direction finder reporting 4 times a second, line noise now and then,
// and an @PLOT every 60 s when asked.
inline Stream makeStream(int seconds, bool withPlot, std::mt19937& rng)
{
    Stream s;
    std::uniform_int_distribution<int> byte(0, 255), rel(0, 359), small(0, 40), noiseLen(1, 8), pct(0, 99);
    auto noise = [&]() {
        const int len = noiseLen(rng);
        for (int i = 0; i < len; ++i) {
            char c;
            do // framing characters would make reports out of noise
                c = static_cast<char>(byte(rng));
            while (c == '$' || c == '%' || c == '@' || c == '\r' || c == '\n');
            s.bytes += c;
        }
        s.noiseBytes += len;
    };
    int course = 84;
    auto df = [&]() {
        const int r = rel(rng);
        s.bytes += '%' + QByteArray::number(r).rightJustified(3, '0') + "\r\n";
        ++s.df;
        const int b = (course + r) % 360;
        s.lastBearing = QString::number(b).rightJustified(3, QLatin1Char('0'));
    };
    s.bytes.reserve(seconds * 460);
    int latH = 395100;  // minutes x 10^4 from 34 deg: 34 39.51'
    int longH = 375500; // 119 37.55'
    for (int t = 0; t < seconds; ++t) {
        latH += 80 + small(rng);
        longH -= 60 + small(rng);
        course = (course + 1) % 360;
        // ten-thousandths below 50 so the display's rounding is plain
        const int latT = latH / 100 * 100 + small(rng);
        const int longT = longH / 100 * 100 + small(rng);
        const int latDeg = 34 + latT / 600000, longDeg = 119;
        const double latMin = (latT % 600000) / 10000.0, longMin = (longT % 600000) / 10000.0;
        const QByteArray hms = QByteArray::number(100000 + (t / 3600 % 24) * 10000 + (t / 60 % 60) * 100 + t % 60).mid(1);
        const QByteArray lat = QByteArray::number(latDeg).rightJustified(2, '0')
            + QByteArray::number(latMin, 'f', 4).rightJustified(7, '0');
        const QByteArray lon = QByteArray::number(longDeg).rightJustified(3, '0')
            + QByteArray::number(longMin, 'f', 4).rightJustified(7, '0');
        const QByteArray speed = QByteArray::number(12.0 + (t % 70) / 10.0, 'f', 1);
        const QByteArray crs = QByteArray::number(course + 0.3, 'f', 1);

        s.bytes += line("GPGGA," + hms + ".00," + lat + ",N," + lon + ",W,1,09,0.9,12.3,M,-33.1,M,,");
        df();
        s.bytes += line("GPGSA,A,3,02,05,07,13,15,18,20,24,29,,,,1.6,0.9,1.3");
        s.bytes += line("GPGSV,3,1,11,02,45,123,42,05,67,234,45,07,12,045,38,13,33,301,40");
        if (pct(rng) < 20)
            noise();
        s.bytes += line("GPGSV,3,2,11,15,21,089,36,18,55,178,44,20,08,330,31,24,40,012,41");
        df();
        s.bytes += line("GPGSV,3,3,11,29,17,256,35,30,04,140,,31,02,200,");
        df();
        s.bytes += line("GPRMC," + hms + ".00,A," + lat + ",N," + lon + ",W," + speed + "," + crs + ",070326,,,A");
        ++s.rmc;
        df();
        if (withPlot && t % 60 == 59) {
            s.bytes += "@PLOT\r\n";
            ++s.plots;
        }
        s.secondEnds.push_back(s.bytes.size());
        s.lastLat = QStringLiteral("%1%2").arg(latDeg, 2, 10, QLatin1Char('0')).arg(latT % 600000 / 100, 4, 10, QLatin1Char('0'));
        s.lastLong = QStringLiteral("%1%2").arg(longDeg, 3, 10, QLatin1Char('0')).arg(longT % 600000 / 100, 4, 10, QLatin1Char('0'));
    }
    return s;
}

} // namespace lumora::test

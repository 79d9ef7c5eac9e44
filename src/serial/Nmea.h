#pragma once
// Framing of the shared serial line and reading of RMC sentences.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumora {

constexpr int kInbuffLimit = 100;

// What the line carries: a GPS fix, a DF bearing report, a plot request.
struct Frame {
    enum Kind : uint8_t { Rmc, Df, Plot };
    Kind kind = Rmc;
    // Rmc: the sentence from "$" up to its carriage return. Df: what stands
    // between "%" and its carriage return. Plot: empty.
    QString text;

    bool operator==(const Frame& o) const { return kind == o.kind && text == o.text; }
};

// True when an RMC marker ("$", two upper-case letters, "RMC,") starts at i.
bool isRmcMarkerAt(QStringView buffer, qsizetype i);

// Takes every complete sentence, report and plot request out of the buffer
// in the order they arrived, then cuts what is left unframed to its last
// kInbuffLimit characters. Each carriage return ends the unit whose marker
// is the last one in front of it (within kInbuffLimit characters), so a
// unit cut off by the start of the next is dropped alone. Reads of any
// size give the same frames.
std::vector<Frame> takeFrames(QString& buffer);

// False when a "*hh" checksum is present and does not match the XOR of
// the characters between "$" and "*".
bool checksumAcceptable(QStringView sentence);

// A DF unit's report: the relative bearing, and the unit's quality figure
// when it sent one ("045/7").
struct DfReport {
    int relative = 0;
    std::optional<int> quality;

    bool operator==(const DfReport& o) const { return relative == o.relative && quality == o.quality; }
};

// One to three digits, optionally followed by "/" and one quality digit.
// Anything else is no bearing and gives nothing.
std::optional<DfReport> parseDfReport(QStringView text);

struct RmcFix {
    enum Kind : uint8_t {
        Unusable, // garbled or cut short: ignored as if it had not arrived
        Invalid,  // no fix, or a position the display cannot hold
        Valid,
    };
    Kind kind = Unusable;
    int latDegrees = 0;
    int latHundredths = 0;  // minutes x 100, rounded half to even
    bool north = true;
    int longDegrees = 0;
    int longHundredths = 0;
    bool east = true;
    int16_t speed = 0;      // knots, cut
    int16_t course = 0;     // degrees, cut
    // The position as the receiver gave it, before rounding to the
    // display's hundredths of a minute; degrees, north and east positive.
    double latitude = 0;
    double longitude = 0;
    // The receiver's time of day (UTC seconds since midnight), when given.
    std::optional<double> timeOfDay;
};

RmcFix parseRmc(QStringView sentence);

} // namespace lumora

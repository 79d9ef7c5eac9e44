#pragma once
// Framing of the shared serial line and reading of RMC sentences.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace lumora {

constexpr int kInbuffLimit = 100;

// RMC sentences of every satellite-system talker are taken alike.
// Position of the first RMC marker ("$GPRMC", "$GNRMC", ...) or -1.
qsizetype findRmcMarker(QStringView buffer);

// Cut the first complete sentence that starts with the given marker out of
// the buffer: when the marker and a carriage return after it are present,
// everything up to and including that carriage return leaves the buffer
// and the sentence from its marker up to the carriage return is returned.
// The RMC kind (empty marker) matches any RMC talker.
std::optional<QString> takeRmc(QString& buffer);
// The three characters after "%" (fewer when the buffer ends sooner); a
// report that another "%" cuts short is taken out of the buffer unread.
std::optional<QString> takeDf(QString& buffer);
bool takePlotRequest(QString& buffer);

// False when a "*hh" checksum is present and does not match the XOR of
// the characters between "$" and "*".
bool checksumAcceptable(QStringView sentence);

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
};

RmcFix parseRmc(QStringView sentence);

} // namespace lumora

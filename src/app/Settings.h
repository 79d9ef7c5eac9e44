#pragma once
// The 20-line settings file: the manual position, the hemispheres, the
// four colours and the serial port number, carried from run to run.

#include "common/AtomicFile.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace lumora {

struct SettingsValues {
    std::array<QString, 13> position; // lines 1-13, stored as written
    QString latHemisphere;            // "N" or "S"
    QString longHemisphere;           // "E" or "W"
    int32_t displayBackground = 0;
    int32_t buttonBackground = 0;
    int32_t legendText = 0;
    int32_t vectorColour = 0;
    int16_t port = 1;

    bool operator==(const SettingsValues& o) const;
};

constexpr int kSettingsLines = 20;

// The values of the file's text, or nothing when the file is not usable
// (too short, a colour or port line that is not a number or is out of
// range, a port outside 1 to 8).
std::optional<SettingsValues> parseSettings(const QByteArray& bytes);

// The default file: every value as bare text, CR LF line ends.
QByteArray defaultSettingsFile();
SettingsValues defaultSettings();

// The file as shut-down writes it: numbers with a sign place before and a
// space after them (" 33410 ").
QByteArray formatSettings(const SettingsValues& v);


} // namespace lumora

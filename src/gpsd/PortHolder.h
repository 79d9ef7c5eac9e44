#pragma once
// Whether gpsd holds a serial device: Debian's gpsd claims USB GPS and
// USB-serial adapters as they are plugged in, and a port it holds is
// busy to everyone else.

#include <QString>

namespace lumora {

struct GpsdHold {
    enum Kind { None, Holds, Running }; // Running: gpsd runs, its files unreadable
    Kind kind = None;
    qint64 pid = 0;
};

// Scans the process table under `procRoot` (normally /proc) for a gpsd
// that has `device` open. Cheap: only gpsd processes' descriptors are read.
GpsdHold gpsdHolding(const QString& device, const QString& procRoot = QStringLiteral("/proc"));

// The message for a busy port: the Parts' text, then what gpsd has to do
// with it and what to do about it (`gpsdChosen`: the position comes from
// gpsd already, so the port wanted is the DF unit's). The Parts' text alone
// when gpsd is not involved.
QString busyPortMessage(const QString& base, const QString& device, const GpsdHold& hold, bool gpsdChosen = false);

} // namespace lumora

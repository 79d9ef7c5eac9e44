#pragma once
// Cursor-on-Target, the XML that TAK clients, TAK servers and other DF
// tools speak: the events a team hunt sends (this station's vehicle, each
// bearing as a range-and-bearing line, the fix with its 95 % ellipse, a
// request for missing bearings) and a parser that takes what arrives from
// the network as hostile until it has been checked.

#include "common/GeoPoint.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace lumora {

// The TAK mesh's situational-awareness group.
inline constexpr const char* kTakMulticastGroup = "239.2.3.1";
inline constexpr quint16 kTakMulticastPort = 6969;
// A CoT event larger than this is refused unread. Real SA events are a
// kilobyte or two; the largest shapes of a TAK client stay below this.
inline constexpr int kCotMaxBytes = 16 * 1024;
// A station's callsign: letters, digits and - _ . / of at most this many.
inline constexpr int kCallsignMaxLength = 32;

bool isValidCallsign(const QString& callsign);

struct CotPosition {
    QString callsign;
    GeoPoint where;
    std::optional<double> courseDeg;
    std::optional<double> speedMps;
    quint32 lastSequence = 0; // the newest bearing the station has sent
    bool lumora = false;      // sent by a Lumora (carries lastSequence)
    // Gone stations whose bearings this one holds, each with the newest of
    // them, so that a station joining later learns to ask for them.
    std::vector<std::pair<QString, quint32>> held;
};

// Gone stations told of in one position, at most.
inline constexpr int kHeldStationsMax = 16;

struct CotBearing {
    QString station;        // callsign of the station that took it
    quint32 sequence = 0;   // that station's number for it, from 1
    QDateTime taken;        // UTC, when the bearing was taken
    GeoPoint observer;      // full precision
    double bearingDeg = 0;  // from true north
    double rangeMetres = 0; // the drawn line's length
    std::optional<int> quality;
    bool excluded = false;  // dropped from the fix by its own operator
    bool lumora = true;     // false: a line from another DF tool
    QString identity() const { return station + QLatin1Char('-') + QString::number(sequence); }
};

struct CotFix {
    QString station;
    GeoPoint where;
    double semiMajorM = 0, semiMinorM = 0, majorAzimuthDeg = 0; // 95 %
    int used = 0, total = 0;
};

// Asks `station` for its bearings in `ranges` (inclusive); the answer to
// such a request carries `absent`: those of them the owner never had.
struct CotResend {
    QString requester;
    QString station;
    std::vector<std::pair<quint32, quint32>> ranges;
    bool answer = false;
    quint32 last = 0; // in an answer: the owner's newest bearing
};

struct CotEvent {
    enum class Kind { Position, Bearing, Fix, Resend };
    Kind kind = Kind::Position;
    QString uid;
    QString type;
    QDateTime time, stale; // UTC
    CotPosition position;
    CotBearing bearing;
    CotFix fix;
    CotResend resend;
    // The callsign the event speaks for (the sender as far as it says).
    QString sender() const;
};

struct CotParse {
    std::optional<CotEvent> event;
    QString refusal; // why not, in a few words; empty for events of no interest
    bool ignored = false; // well-formed CoT that a hunt has no use for
};

// `now` is UTC. Refuses oversized input, DTDs and entities, deep or wide
// trees, absurd coordinates and bearings, and stale events.
CotParse parseCot(const QByteArray& xml, const QDateTime& now);

// --- what this station sends (all times UTC) -----------------------------
QByteArray positionEvent(const CotPosition& p, const QDateTime& now, bool fromGps);
// colourArgb: the line's colour as TAK writes it, a signed 32-bit ARGB.
QByteArray bearingEvent(const CotBearing& b, const QDateTime& now, qint32 colourArgb);
QByteArray fixEvent(const CotFix& f, const QDateTime& now);
QByteArray resendEvent(const CotResend& r, const QDateTime& now);

// "3-9,12" and back; at most `limit` ranges are read.
QString rangesText(const std::vector<std::pair<quint32, quint32>>& ranges);
std::vector<std::pair<quint32, quint32>> parseRanges(const QString& text, int limit = 64);

// Splits a TCP stream of CoT events (concatenated, with or without line
// breaks) into events; junk between them and oversized events are dropped.
class CotStreamSplitter {
public:
    // The complete events in `bytes` (and what was buffered before).
    std::vector<QByteArray> feed(const QByteArray& bytes);
    int dropped() const { return dropped_; }

private:
    QByteArray buffer_;
    int dropped_ = 0;
};

} // namespace lumora

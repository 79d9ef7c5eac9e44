#include "serial/SerialIntake.h"

namespace lumora {

std::optional<PositionReading> positionFromRmc(const QString& sentence, const QDateTime& received)
{
    if (!checksumAcceptable(sentence))
        return std::nullopt;
    const RmcFix fix = parseRmc(sentence);
    if (fix.kind == RmcFix::Unusable)
        return std::nullopt;
    PositionReading r;
    r.feed = PositionFeed::Serial;
    r.received = received;
    r.text = sentence.toLatin1();
    r.valid = fix.kind == RmcFix::Valid;
    if (!r.valid)
        return r;
    r.lat = {fix.latDegrees, fix.latHundredths};
    r.lon = {fix.longDegrees, fix.longHundredths};
    r.north = fix.north;
    r.east = fix.east;
    r.precise = {fix.latitude, fix.longitude};
    r.speed = fix.speed;
    r.course = fix.course;
    r.receiverTime = fix.timeOfDay;
    return r;
}

SerialIntake::SerialIntake(SerialPort& port, QObject* parent) : QObject(parent), port_(port)
{
    connect(&port_, &SerialPort::readyRead, this, &SerialIntake::MSComm1_OnComm);
}

void SerialIntake::MSComm1_OnComm()
{
    // Every character read is kept, and everything complete in it is
    // handled in the order it came before the rest is trimmed: a receiver
    // that hands over a whole second of output in one read loses nothing.
    const QByteArray bytes = port_.readAll();
    if (bytes.isEmpty())
        return;
    emit bytesRead(bytes);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    INBUFF_ += QString::fromLatin1(bytes);
    const std::vector<Frame> frames = takeFrames(INBUFF_);
    for (const Frame& frame : frames) {
        switch (frame.kind) {
        case Frame::Rmc:
            if (const std::optional<PositionReading> r = positionFromRmc(frame.text, now))
                emit position(*r);
            break;
        case Frame::Df: {
            // A report that is not a bearing is line noise.
            const std::optional<DfReport> report = parseDfReport(frame.text);
            if (!report)
                break;
            AGRELLO_STRING_ = frame.text;
            DfReading d;
            d.relative = report->relative;
            d.quality = report->quality;
            d.received = now;
            d.text = frame.text.toLatin1();
            emit dfReport(d);
            break;
        }
        case Frame::Plot:
            // A plot request from the line is never lost, not even during
            // the generating state.
            emit plotRequested();
            break;
        }
    }
}

} // namespace lumora

#include "gpsd/GpsdClient.h"

#include <QDateTime>

namespace lumora {

GpsdClient::GpsdClient(QObject* parent) : QObject(parent) {}

GpsdSocket* GpsdClient::socket()
{
    // Made when gpsd is first wanted: a run on the serial line never
    // loads the network code.
    if (!socket_ && !noSocket_) {
        QString why;
        socket_ = makeGpsdSocket(kReadBuffer, &why);
        if (!socket_) {
            noSocket_ = true;
            emit status(QStringLiteral("gpsd at %1 cannot be used: %2").arg(server_.text(), why));
            return nullptr;
        }
        connect(socket_.get(), &GpsdSocket::connected, this, &GpsdClient::onConnected);
        connect(socket_.get(), &GpsdSocket::readyRead, this, &GpsdClient::onReadyRead);
        connect(socket_.get(), &GpsdSocket::gone, this, &GpsdClient::onGone);
    }
    return socket_.get();
}

bool GpsdClient::isConnected() const
{
    return socket_ && socket_->state() == GpsdSocket::State::Connected;
}

GpsdClient::~GpsdClient()
{
    abort();
    // Gone before the members its signals would reach.
    if (socket_)
        socket_->disconnect(this);
    socket_.reset();
}

void GpsdClient::setServer(const GpsdServer& server)
{
    if (server.host == server_.host && server.port == server_.port)
        return;
    server_ = server;
    if (wanted_) {
        abort();
        connectNow();
    }
}

void GpsdClient::setWanted(bool wanted)
{
    if (wanted == wanted_)
        return;
    wanted_ = wanted;
    if (wanted_) {
        connectNow();
    } else {
        abort();
        lines_.clear();
    }
}

void GpsdClient::connectNow()
{
    lines_.clear();
    silentTicks_ = 0;
    connectingTicks_ = 0;
    if (GpsdSocket* s = socket())
        s->connectToHost(server_.host, server_.port);
}

void GpsdClient::tick()
{
    if (!wanted_ || !socket())
        return;
    switch (socket()->state()) {
    case GpsdSocket::State::Unconnected:
        connectNow();
        break;
    case GpsdSocket::State::Connected:
        if (++silentTicks_ >= kSilentTicks) {
            emit status(QStringLiteral("gpsd at %1 sent nothing for %2 s; connecting anew")
                            .arg(server_.text())
                            .arg(kSilentTicks));
            abort();
            connectNow();
        }
        break;
    default: // looking the host up, or connecting
        if (++connectingTicks_ >= kConnectTicks) {
            abort();
            connectNow();
        }
        break;
    }
}

void GpsdClient::abort()
{
    aborting_ = true;
    if (socket_)
        socket_->abort();
    aborting_ = false;
}

void GpsdClient::onConnected()
{
    lastStatus_.clear();
    emit status(QStringLiteral("connected to gpsd at %1").arg(server_.text()));
    socket_->write(gpsdWatchRequest());
}

void GpsdClient::onGone()
{
    // Our own abort (not wanted, or connecting anew) is no news.
    if (aborting_)
        return;
    const QString text = QStringLiteral("gpsd at %1: %2").arg(server_.text(), socket_->errorString());
    // Said once per cause, not on every retry.
    if (text != lastStatus_) {
        lastStatus_ = text;
        emit status(text);
    }
    abort();
    lines_.clear();
}

void GpsdClient::onReadyRead()
{
    silentTicks_ = 0;
    // The socket holds at most kReadBuffer bytes, and the line buffer at
    // most a line's limit: nothing the daemon sends makes either grow.
    while (socket_->bytesAvailable() > 0) {
        const QByteArray chunk = socket_->read(GpsdLines::kLineLimit);
        if (chunk.isEmpty())
            break;
        for (const QByteArray& line : lines_.take(chunk))
            takeLine(line);
    }
}

void GpsdClient::takeLine(const QByteArray& line)
{
    if (line.isEmpty())
        return;
    emit lineRead(line);
    const GpsdReport report = parseGpsdLine(line, QDateTime::currentDateTimeUtc());
    if (report.kind == GpsdReport::Position)
        emit position(report.position);
    else if (report.kind == GpsdReport::Heading)
        emit heading(report.heading);
}

} // namespace lumora

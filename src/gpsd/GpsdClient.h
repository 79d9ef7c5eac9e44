#pragma once
// A client of gpsd's JSON protocol on a TCP socket (no libgps): it asks
// for the reports, reads them line by line within fixed bounds and hands
// on the fixes and headings. A daemon that goes away is tried again on
// every tick (once a second) without a word to the operator; one that
// talks garbage, floods or falls silent never holds up the program.

#include "gpsd/GpsdJson.h"
#include "gpsd/GpsdSocket.h"

#include <QObject>

#include <memory>

namespace lumora {

class GpsdClient : public QObject {
    Q_OBJECT
public:
    // What the socket may hold unread; the daemon waits for the rest.
    static constexpr qint64 kReadBuffer = 64 * 1024;
    // Ticks of silence after which the connection is made anew.
    static constexpr int kSilentTicks = 15;
    // Ticks a connection attempt may take.
    static constexpr int kConnectTicks = 5;

    explicit GpsdClient(QObject* parent = nullptr);
    ~GpsdClient() override;

    void setServer(const GpsdServer& server);
    const GpsdServer& server() const { return server_; }
    // Connects now and keeps connecting while wanted; closes otherwise.
    void setWanted(bool wanted);
    bool wanted() const { return wanted_; }
    bool isConnected() const;
    // Once a second: a lost or hung connection is made anew.
    void tick();

signals:
    void position(const lumora::PositionReading& reading);
    void heading(const lumora::HeadingReading& reading);
    // Every line read, before parsing (for a journal).
    void lineRead(const QByteArray& line);
    // "connected to ...", "gpsd at ...: <reason>", for the log.
    void status(const QString& text);

private:
    void connectNow();
    void abort();
    void onConnected();
    void onReadyRead();
    void onGone();
    void takeLine(const QByteArray& line);

    // Null when the network module cannot be had (said once).
    GpsdSocket* socket();

    std::unique_ptr<GpsdSocket> socket_;
    bool noSocket_ = false;
    GpsdServer server_;
    bool wanted_ = false;
    GpsdLines lines_;
    int silentTicks_ = 0;
    int connectingTicks_ = 0;
    QString lastStatus_;
    bool aborting_ = false;
};

} // namespace lumora

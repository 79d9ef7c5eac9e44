#pragma once
// The team hunt in the running program: the station name and the switch
// from Lumora.ini and the command line, the network, and the team model
// joined to the hunt, the live fix and the GPS.

#include "app/CommandLine.h"
#include "app/Preferences.h"
#include "common/Seams.h"
#include "team/TeamLink.h"
#include "team/TeamHunt.h"

#include <QColor>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>

namespace lumora {

class Form_Kest_Bearcast;

struct TeamConfig {
    bool on = false;
    QString station;
    QString server;                       // HOST:PORT, empty: none
    QString certificate, key, authority;  // TLS when certificate is set
    bool operator==(const TeamConfig& o) const
    {
        return on == o.on && station == o.station && server == o.server && certificate == o.certificate
            && key == o.key && authority == o.authority;
    }
};

// The command line wins over Lumora.ini; a team without a valid station
// name stays off (with the reason in `why`).
TeamConfig teamConfig(const Preferences& prefs, const StartOptions& options, QString* why = nullptr);
// Writes the config's keys into `prefs`.
void storeTeamConfig(Preferences& prefs, const TeamConfig& config);
// Each other station's colour on the map, by order of appearance.
QColor teamColour(int index);

Preferences readPreferences(const QString& dataFolder);
bool writePreferences(const QString& dataFolder, const Preferences& prefs, QString* reason);

class TeamSession : public QObject {
    Q_OBJECT
public:
    // Makes the network for a config; the program's comes from the network module.
    using LinkFactory = std::function<std::unique_ptr<TeamLink>(const TeamLinkOptions&)>;
    TeamSession(Form_Kest_Bearcast& form, Clock& clock, LinkFactory links = {}, QObject* parent = nullptr);
    ~TeamSession() override;

    // Starts (or restarts, or stops) the team as `config` says.
    void apply(const TeamConfig& config);
    const TeamConfig& config() const { return config_; }
    bool running() const { return team_ != nullptr; }
    const TeamHunt* team() const { return team_.get(); }
    // "TEAM VAN1 ON MESH 239.2.3.1:6969: 3 STATIONS; VAN2 CLOCK +31 S", or "TEAM OFF".
    QString statusText() const;
    // The menu's changes: kept in Lumora.ini and applied at once.
    void setStation(const QString& name);
    void setOn(bool on);
    void setServer(const QString& hostPort);

signals:
    // Stations, their vehicles, clocks or the link changed.
    void changed();
    // What the operator asked for could not be done (a bad name, Lumora.ini
    // not written); network troubles are in statusText() and the log.
    void problem(const QString& text);

private:
    void store();
    // Applies `config` even where it equals the one running.
    void restart(const TeamConfig& config);
    void fixChanged();
    void gpsFix(double latitude, double longitude, int course, int speed);
    void plotAdded(const Plot& plot);

    Form_Kest_Bearcast& form_;
    Clock& clock_;
    TeamConfig config_;
    LinkFactory links_;
    std::unique_ptr<TeamLink> link_;
    std::unique_ptr<TeamHunt> team_;
    QTimer ages_;      // vehicles' ages on the map
    bool hasGps_ = false;
    QString networkProblem_;
    std::set<int> ownExcluded_; // own plots the operator dropped, as the team last heard
};

} // namespace lumora

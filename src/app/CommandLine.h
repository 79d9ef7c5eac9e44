#pragma once
// The program's command-line options. Each one only chooses how this run
// starts; what it chooses is carried out by the application object.

#include <QString>
#include <QStringList>
#include <optional>

namespace lumora {

struct StartOptions {
    // --continue [FILE]: continue the most recent hunt, or the one in FILE
    // (a hunt file or its journal).
    bool continueHunt = false;
    QString continueFile;
    // --gpsd [HOST[:PORT]]: the position from gpsd (default localhost:2947).
    std::optional<QString> gpsd;
    // --station NAME, --team, --tak HOST:PORT: the team hunt.
    std::optional<QString> station;
    bool team = false;
    std::optional<QString> tak;
};

struct CommandLineResult {
    StartOptions options;
    QString error;     // not empty: say it and end with status 2
    QString help;      // not empty: print it and end with status 0
};

// `arguments` as QCoreApplication::arguments() gives them (program first).
CommandLineResult parseCommandLine(const QStringList& arguments);

} // namespace lumora

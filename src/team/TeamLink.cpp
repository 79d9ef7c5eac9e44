#include "team/TeamLink.h"

#include "common/NetworkModule.h"

#include <QTimer>

// Set when the real link is linked into the program (the tests); the
// program itself loads it from the network module.
extern "C" lumora::TeamLink* lumora_make_team_link(const lumora::TeamLinkOptions& options) __attribute__((weak));

namespace lumora {

namespace {

// No network module: the team's own plots stay in the hunt, nothing goes
// out, and the reason shows where the link's problems show.
class UnavailableTeamLink : public TeamLink {
public:
    explicit UnavailableTeamLink(QString why) : why_(std::move(why))
    {
        QTimer::singleShot(0, this, [this] { emit problem(QStringLiteral("The team network is off: %1.").arg(why_)); });
    }
    void send(const QByteArray&) override {}
    QString status() const override { return QStringLiteral("NO NETWORK MODULE"); }

private:
    QString why_;
};

} // namespace

bool splitHostPort(const QString& text, QString& host, quint16& port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p == 0 || p > 65535)
        return false;
    host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    port = static_cast<quint16>(p);
    return !host.isEmpty();
}

std::unique_ptr<TeamLink> makeTeamLink(const TeamLinkOptions& options)
{
    using Make = TeamLink* (*)(const TeamLinkOptions&);
    QString why;
    Make make = lumora_make_team_link;
    if (!make)
        make = reinterpret_cast<Make>(networkModuleFunction("lumora_make_team_link", &why));
    if (make)
        if (TeamLink* link = make(options))
            return std::unique_ptr<TeamLink>(link);
    return std::make_unique<UnavailableTeamLink>(why);
}

} // namespace lumora

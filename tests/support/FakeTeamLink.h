#pragma once
// A team network in memory: every link on one bus hears every event sent
// on it, its own included (as multicast with loopback does), delivered
// through the event loop as sockets deliver. A filter drops chosen events.

#include "team/TeamLink.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

namespace lumora::test {

class FakeTeamLink;

class FakeTeamBus {
public:
    // true: the event is lost on its way to `to`.
    std::function<bool(const QByteArray& event, const FakeTeamLink* to)> drop;
    std::vector<QPointer<FakeTeamLink>> links;
    int delivered = 0;
};

class FakeTeamLink : public TeamLink {
public:
    explicit FakeTeamLink(FakeTeamBus& bus) : bus_(bus) { bus_.links.push_back(this); }
    std::vector<QByteArray> sent;

    void send(const QByteArray& event) override
    {
        sent.push_back(event);
        for (const QPointer<FakeTeamLink>& to : bus_.links) {
            if (!to || (bus_.drop && bus_.drop(event, to.data())))
                continue;
            QPointer<FakeTeamLink> target = to;
            QTimer::singleShot(0, to.data(), [target, event, this] {
                if (target) {
                    ++bus_.delivered;
                    emit target->received(event);
                }
            });
        }
    }
    QString status() const override { return QStringLiteral("FAKE"); }
    // Hands an event in as if it came from the network.
    void inject(const QByteArray& event) { emit received(event); }

private:
    FakeTeamBus& bus_;
};

// Lets queued deliveries run until nothing is left to deliver.
inline void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace lumora::test

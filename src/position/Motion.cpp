#include "position/Motion.h"

#include <cmath>

namespace lumora {

double angleBetween(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

void MotionHistory::add(const MotionSample& s)
{
    samples_.push_back(s);
    while (samples_.size() > static_cast<size_t>(kKept))
        samples_.pop_front();
}

namespace {

// Index of the last sample that had arrived by `at`, or -1.
template <typename Deque>
long lastBy(const Deque& samples, const QDateTime& at)
{
    for (long i = static_cast<long>(samples.size()) - 1; i >= 0; --i)
        if (!at.isValid() || !samples[static_cast<size_t>(i)].received.isValid()
            || samples[static_cast<size_t>(i)].received <= at)
            return i;
    return -1;
}

} // namespace

std::optional<MotionSample> MotionHistory::at(const QDateTime& when, qint64 maxAgeMs) const
{
    const long i = lastBy(samples_, when);
    if (i < 0)
        return std::nullopt;
    const MotionSample& s = samples_[static_cast<size_t>(i)];
    if (when.isValid() && s.received.isValid() && s.received.msecsTo(when) > maxAgeMs)
        return std::nullopt;
    return s;
}

namespace {

// Seconds from `a` to `b`: by the receiver's clock when both carry its
// time, else by their arrival (gpsd's ATT carries no time).
std::optional<double> secondsBetween(const MotionSample& a, const MotionSample& b)
{
    if (a.receiverTime && b.receiverTime) {
        double dt = *b.receiverTime - *a.receiverTime;
        if (dt < -43200.0) // a time of day past midnight
            dt += 86400.0;
        return dt;
    }
    if (a.received.isValid() && b.received.isValid())
        return static_cast<double>(a.received.msecsTo(b.received)) / 1000.0;
    return std::nullopt;
}

} // namespace

std::optional<double> MotionHistory::turnRateAt(const QDateTime& when) const
{
    const long i = lastBy(samples_, when);
    if (i < 1)
        return std::nullopt;
    const MotionSample& now = samples_[static_cast<size_t>(i)];
    // The latest earlier sample far enough back for a rate: two reports of
    // one receiver cycle (gpsd's TPV from RMC and from GGA) say nothing.
    for (long j = i - 1; j >= 0; --j) {
        const std::optional<double> dt = secondsBetween(samples_[static_cast<size_t>(j)], now);
        if (!dt || *dt < 0.0 || *dt > kRateSpan)
            return std::nullopt;
        if (*dt >= kRateMinSpan)
            return angleBetween(now.direction, samples_[static_cast<size_t>(j)].direction) / *dt;
    }
    return std::nullopt;
}

} // namespace lumora

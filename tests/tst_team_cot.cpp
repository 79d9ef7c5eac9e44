// Cursor-on-Target as a team hunt speaks it: what we send reads back the
// same, an independent CoT implementation (node-cot) reads it as TAK
// clients would, other tools' lines come in as bearings, and hostile input
// is refused with a reason.
#include "common/VectorState.h"
#include "team/Cot.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>
#if defined(__GNUC__) && defined(__x86_64__)
#include <cpuid.h>
#endif

using namespace lumora;

namespace {

// A fixed clock passed as "now" to every build and parse that does not involve node, so the stale
// and future checks give the same answer on any day the tests run.
const QDateTime kNow(QDate(2026, 12, 12), QTime(20, 0, 0), Qt::UTC);

// Builds a CoT event by hand, apart from the code under test, so foreign or broken events can be
// fed to parseCot. time and start are the same instant and stale is staleSecs later. point goes in
// raw before detail, so an empty point gives an event with no point element. Example: the stale
// row passes kNow minus 3600 s with staleSecs 120, so that event went stale 58 minutes before
// kNow.
QByteArray cot(const QString& type, const QString& point, const QString& detail,
                 const QDateTime& time = kNow, int staleSecs = 60)
{
    // All five values go in through one multi-argument arg call, which substitutes in a single
    // pass, so a percent sign inside a detail text is not taken as a further placeholder; %2 fills
    // both time and start.
    return QStringLiteral("<event version=\"2.0\" uid=\"u1\" type=\"%1\" how=\"m-g\" time=\"%2\" start=\"%2\" "
                          "stale=\"%3\">%4<detail>%5</detail></event>")
        .arg(type, time.toString(Qt::ISODateWithMs), time.addSecs(staleSecs).toString(Qt::ISODateWithMs),
             point, detail)
        .toUtf8();
}

// Coordinates are taken as text so values such as "91", "200" or "nan" reach the parser exactly as
// written.
QString pointAt(const QString& lat, const QString& lon)
{
    return QStringLiteral("<point lat=\"%1\" lon=\"%2\" hae=\"0\" ce=\"10\" le=\"10\"/>").arg(lat, lon);
}

// One bearing with every field set, shared by the read-back, register and node tests. The observer
// has eight decimals, so a read-back within 1e-7 shows more precision than a display would keep.
CotBearing sampleBearing()
{
    CotBearing b;
    b.station = QStringLiteral("VAN2");
    b.sequence = 7;
    // Thirty seconds before the event time, so the read-back comparison of taken shows it is
    // carried in the event rather than copied from the event's own time.
    b.taken = kNow.addSecs(-30);
    b.observer = {34.41851234, -119.74167891};
    b.bearingDeg = 47;
    b.rangeMetres = 8046.72;
    b.quality = 7;
    return b;
}

#if defined(__GNUC__) && defined(__x86_64__)
// XGETBV with ECX=1 tells which register states are in use; bit 2: the
// upper halves of the AVX registers.
bool avxUseVisible()
{
    // If the processor lacks leaf 0xD, the call returns false and the AND short-circuits. Only
    // when EAX bit 2 is set is XGETBV with ECX=1 run; otherwise the register test is skipped.
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(0xD, 1, &a, &b, &c, &d) && (a & 4);
}
bool avxUpperInUse()
{
    unsigned lo = 0, hi = 0;
    // XGETBV returns its result in EDX:EAX. The bit tested lies in EAX, so hi is read but not
    // used.
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return lo & 4;
}
#else
// Off GCC on x86-64 the state is reported as not visible, so the register test always skips and
// avxUpperInUse is never asked.
bool avxUseVisible() { return false; }
bool avxUpperInUse() { return false; }
#endif

// The script path is compiled in from LUMORA_SOURCE_DIR, so the node tests work from any build
// directory but need the source tree on disk.
QString nodeCheck() { return QStringLiteral(LUMORA_SOURCE_DIR "/tests/cot/check.mjs"); }

} // namespace

// Each private slot is one QtTest case; a slot ending in _data supplies the rows that QFETCH reads
// in the slot of the same name.
class TeamCot : public QObject {
    Q_OBJECT
private slots:
    void bearingReadsBack();
    void positionFixAndResendReadBack();
    void otherToolsLines_data();
    void otherToolsLines();
    void hostileInputRefused_data();
    void hostileInputRefused();
    void eventsOfNoInterestIgnored();
    void streamSplitsIntoEvents();
    void parsingLeavesTheVectorRegistersClean();
    void rangesText();
    void nodeCotReadsWhatWeSend();
    void nodeCotLineComesInAsBearing();
};

void TeamCot::bearingReadsBack()
{
    const CotBearing b = sampleBearing();
    // The built event must stay under 2048 bytes, and it is parsed against the same kNow it was
    // stamped with.
    const QByteArray xml = bearingEvent(b, kNow, -65536);
    QVERIFY(xml.size() < 2048);
    const CotParse p = parseCot(xml, kNow);
    // On failure the parser's refusal text is printed as the message.
    QVERIFY2(p.event, qPrintable(p.refusal));
    QCOMPARE(p.event->kind, CotEvent::Kind::Bearing);
    QCOMPARE(p.event->type, QStringLiteral("u-rb-a"));
    const CotBearing& r = p.event->bearing;
    // identity joins station and sequence with a hyphen: VAN2 and 7 give "VAN2-7".
    QCOMPARE(r.identity(), QStringLiteral("VAN2-7"));
    QCOMPARE(r.taken, b.taken);
    // The observer at full precision, not the display's 0.01'.
    QVERIFY(std::fabs(r.observer.latitude - b.observer.latitude) < 1e-7);
    QVERIFY(std::fabs(r.observer.longitude - b.observer.longitude) < 1e-7);
    QCOMPARE(r.bearingDeg, 47.0);
    QCOMPARE(r.quality, std::optional<int>(7));
    QVERIFY(!r.excluded);
    // lumora is true for events carrying our own extension element. otherToolsLines expects it
    // false for other tools' lines.
    QVERIFY(r.lumora);

    // A second round trip checks that the excluded flag and an absent quality both survive the
    // wire.
    CotBearing excluded = b;
    excluded.excluded = true;
    excluded.quality.reset();
    const CotParse q = parseCot(bearingEvent(excluded, kNow, 0), kNow);
    QVERIFY(q.event && q.event->bearing.excluded && !q.event->bearing.quality);
}

void TeamCot::positionFixAndResendReadBack()
{
    CotPosition pos;
    pos.callsign = QStringLiteral("VAN1");
    pos.where = {34.5, -119.5};
    pos.courseDeg = 92.5;
    pos.speedMps = 12;
    pos.lastSequence = 41;
    const CotParse p = parseCot(positionEvent(pos, kNow, true), kNow);
    QVERIFY2(p.event, qPrintable(p.refusal));
    QCOMPARE(p.event->kind, CotEvent::Kind::Position);
    QCOMPARE(p.event->type, QStringLiteral("a-f-G-U-C"));
    QCOMPARE(p.event->position.callsign, QStringLiteral("VAN1"));
    // The number of the vehicle's last bearing travels with its position.
    QCOMPARE(p.event->position.lastSequence, 41u);
    QCOMPARE(p.event->position.courseDeg, std::optional<double>(92.5));
    QVERIFY(p.event->position.lumora);
    // Stale after two minutes: a vehicle that went quiet leaves TAK maps.
    QCOMPARE(p.event->time.secsTo(p.event->stale), 120);

    CotFix fix;
    fix.station = QStringLiteral("VAN1");
    fix.where = {34.49, -119.69};
    fix.semiMajorM = 1200;
    fix.semiMinorM = 400;
    fix.majorAzimuthDeg = 35;
    fix.used = 11;
    fix.total = 12;
    const QByteArray fixXml = fixEvent(fix, kNow);
    // The fix's semi-major axis is written as the point's ce with one decimal, "1200.0"; the node
    // test reads the same value back as ce.
    QVERIFY(fixXml.contains("ce=\"1200.0\""));
    const CotParse f = parseCot(fixXml, kNow);
    QVERIFY2(f.event, qPrintable(f.refusal));
    QCOMPARE(f.event->kind, CotEvent::Kind::Fix);
    QCOMPARE(f.event->fix.semiMajorM, 1200.0);
    QCOMPARE(f.event->fix.semiMinorM, 400.0);
    QCOMPARE(f.event->fix.majorAzimuthDeg, 35.0);
    QCOMPARE(f.event->fix.used, 11);

    CotResend ask;
    ask.requester = QStringLiteral("VAN3");
    ask.station = QStringLiteral("VAN1");
    // Closed ranges, one of them a single number written as {12, 12}.
    ask.ranges = {{3, 9}, {12, 12}};
    const CotParse r = parseCot(resendEvent(ask, kNow), kNow);
    QVERIFY2(r.event, qPrintable(r.refusal));
    QCOMPARE(r.event->kind, CotEvent::Kind::Resend);
    QCOMPARE(r.event->resend.requester, QStringLiteral("VAN3"));
    QCOMPARE(r.event->resend.station, QStringLiteral("VAN1"));
    QVERIFY(!r.event->resend.answer);
    QCOMPARE(r.event->resend.ranges, ask.ranges);
    // A resend's sender is the requester, VAN3, not VAN1, the station whose bearings are asked
    // for.
    QCOMPARE(r.event->sender(), QStringLiteral("VAN3"));
}

void TeamCot::otherToolsLines_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("bearing");
    QTest::addColumn<QString>("station");

    // The observer is the first link point, not the event's point, which lies midway. From (34.4,
    // -119.7) to (34.4, -119.6) the great-circle start bearing is a hair under 90 degrees, which
    // the 0.6 tolerance covers.
    QTest::newRow("two-point drawing line, due east")
        << cot(QStringLiteral("u-d-f"), pointAt("34.4", "-119.65"),
                 "<contact callsign=\"KRAKEN1\"/><link point=\"34.4,-119.7\"/><link point=\"34.4,-119.6\"/>")
        << 34.4 << -119.7 << 90.0 << "KRAKEN1";
    // The link points have spaces after the commas and a third height value, and must still parse.
    // Going from latitude 34.4 to 34.5 at the same longitude gives 0 degrees.
    QTest::newRow("two-point line with heights, due north")
        << cot(QStringLiteral("u-d-f"), pointAt("34.45", "-119.7"),
                 "<contact callsign=\"DF-9\"/><link point=\"34.4, -119.7, 12.0\"/><link point=\"34.5, -119.7, 0\"/>")
        << 34.4 << -119.7 << 0.0 << "DF-9";
    // Here the observer is the event's point. The expected station is empty, so the callsign "RB
    // 1", which holds a space, does not become the station.
    QTest::newRow("range and bearing line of a TAK client")
        << cot(QStringLiteral("u-rb-a"), pointAt("34.3", "-119.2"),
                 "<range value=\"5000\"/><bearing value=\"212.5\"/><northRef value=\"0\"/><contact callsign=\"RB 1\"/>")
        << 34.3 << -119.2 << 212.5 << "";
    // With bearingUnits 1 the value is read as mils. At 6400 mils to the circle, 1600 mils is 90
    // degrees.
    QTest::newRow("range and bearing in mils")
        << cot(QStringLiteral("u-rb-a"), pointAt("34.3", "-119.2"),
                 "<range value=\"5000\"/><bearing value=\"1600\"/><bearingUnits value=\"1\"/><contact callsign=\"ALPHA\"/>")
        << 34.3 << -119.2 << 90.0 << "ALPHA";
}

// The observer must match within 1e-9, but the bearing only within 0.6 degrees, since a line's
// direction is derived from its two points.
void TeamCot::otherToolsLines()
{
    QFETCH(QByteArray, xml);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, bearing);
    QFETCH(QString, station);
    const CotParse p = parseCot(xml, kNow);
    QVERIFY2(p.event, qPrintable(p.refusal));
    QCOMPARE(p.event->kind, CotEvent::Kind::Bearing);
    const CotBearing& b = p.event->bearing;
    QVERIFY(!b.lumora);
    QCOMPARE(b.station, station);
    QVERIFY(std::fabs(b.observer.latitude - lat) < 1e-9);
    QVERIFY(std::fabs(b.observer.longitude - lon) < 1e-9);
    QVERIFY2(std::fabs(b.bearingDeg - bearing) < 0.6, qPrintable(QString::number(b.bearingDeg)));
}

void TeamCot::hostileInputRefused_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("reason");

    // The template ends up with four placeholders. arg(n) fills %1, the sequence, and the
    // three-string arg then fills the lowest remaining ones in order: lat, lon and brg. range and
    // bearing stay fixed, so each refusal below comes from the extension's values.
    const QString lumora = QStringLiteral(
        "<range value=\"8000\"/><bearing value=\"10\"/>"
        "<__lumora station=\"VAN2\" seq=\"%1\" time=\"2026-12-12T19:59:00.000Z\" lat=\"%2\" lon=\"%3\" brg=\"%4\"/>");
    const QString here = pointAt("34.4", "-119.7");

    QTest::newRow("malformed XML") << QByteArray("<event version=\"2.0\" uid=\"a\"><point lat=\"1\"></event>")
                                   << "malformed XML";
    // Passing sizeof minus one drops the terminating NUL, while the NUL at the front is kept
    // because the length is given explicitly.
    static const char garbage[] = "\x00\x01garbage\xff";
    QTest::newRow("not XML at all") << QByteArray(garbage, sizeof garbage - 1) << "malformed XML";
    // Only three levels of entities; the row is refused for having a document type declaration at
    // all, which is also the reason given for the external entity.
    QTest::newRow("entity expansion (billion laughs)")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE event [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                      "<event uid=\"&c;\"/>")
        << "document type declaration";
    QTest::newRow("external entity")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE event [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                      "<event uid=\"&x;\"/>")
        << "document type declaration";
    QTest::newRow("undeclared entity") << QByteArray("<event uid=\"&x;\"/>") << "malformed XML";
    // 65000 characters of remarks push the event over the size limit; only the phrase of the
    // reason is matched.
    QTest::newRow("64 KB datagram")
        << cot(QStringLiteral("a-f-G-U-C"), here,
                 QStringLiteral("<contact callsign=\"BIG\"/><remarks>%1</remarks>").arg(QString(65000, QLatin1Char('x'))))
        << "bytes, more than";
    // Forty levels of nesting inside detail.
    QTest::newRow("deeply nested")
        << cot(QStringLiteral("a-f-G"), here, QString(QStringLiteral("<a>")).repeated(40) + QString(QStringLiteral("</a>")).repeated(40))
        << "nested more than";
    // A thousand empty elements, against the stated limit of 512.
    QTest::newRow("thousands of elements")
        << cot(QStringLiteral("a-f-G"), here, QString(QStringLiteral("<x/>")).repeated(1000)) << "more than 512 elements";
    QTest::newRow("another root") << QByteArray("<kml><event/></kml>") << "not a CoT event";
    QTest::newRow("no uid") << QByteArray("<event type=\"a-f-G\" time=\"2026-12-12T20:00:00Z\" stale=\"2026-12-12T21:00:00Z\"/>")
                            << "uid or type";
    QTest::newRow("no times") << QByteArray("<event uid=\"a\" type=\"a-f-G\"/>") << "valid time";
    // The event was stamped an hour before kNow and went stale 120 s later.
    QTest::newRow("stale (an old event replayed)")
        << cot(QStringLiteral("a-f-G-U-C"), here, "<contact callsign=\"OLD\"/>", kNow.addSecs(-3600), 120)
        << "stale event";
    QTest::newRow("from the future")
        << cot(QStringLiteral("a-f-G-U-C"), here, "<contact callsign=\"NEW\"/>", kNow.addDays(3), 120)
        << "from the future";
    QTest::newRow("latitude 91") << cot(QStringLiteral("a-f-G-U-C"), pointAt("91", "0"), "<contact callsign=\"A\"/>")
                                 << "off the globe";
    QTest::newRow("longitude 200") << cot(QStringLiteral("a-f-G-U-C"), pointAt("0", "200"), "<contact callsign=\"A\"/>")
                                   << "off the globe";
    // "nan" is refused as off the globe, so the range check must reject NaN, which fails every
    // comparison.
    QTest::newRow("NaN") << cot(QStringLiteral("a-f-G-U-C"), pointAt("nan", "0"), "<contact callsign=\"A\"/>")
                         << "off the globe";
    QTest::newRow("no point") << cot(QStringLiteral("a-f-G-U-C"), QString(), "<contact callsign=\"A\"/>")
                              << "without a point";
    // The reason quotes the offending value, here 400 and then -5.
    QTest::newRow("bearing 400") << cot(QStringLiteral("u-rb-a"), here, lumora.arg(3).arg("34.4", "-119.7", "400"))
                                 << "of 400 degrees";
    QTest::newRow("bearing -5") << cot(QStringLiteral("u-rb-a"), here, lumora.arg(3).arg("34.4", "-119.7", "-5"))
                                << "of -5 degrees";
    QTest::newRow("bearing infinite") << cot(QStringLiteral("u-rb-a"), here, lumora.arg(3).arg("34.4", "-119.7", "inf"))
                                      << "degrees";
    QTest::newRow("observer off the globe")
        << cot(QStringLiteral("u-rb-a"), here, lumora.arg(3).arg("-95", "-119.7", "10")) << "off the globe";
    // Sequence 0 counts as having no number, so numbering starts at 1.
    QTest::newRow("sequence zero") << cot(QStringLiteral("u-rb-a"), here, lumora.arg(0).arg("34.4", "-119.7", "10"))
                                   << "without a station or number";
    // A range of 9e9 m; only the unit suffix " m" is matched in the reason.
    QTest::newRow("line a thousand kilometres too long")
        << cot(QStringLiteral("u-rb-a"), here, "<range value=\"9e9\"/><bearing value=\"10\"/><contact callsign=\"X\"/>")
        << " m";
    // northRef 1 is refused, while the TAK row above with northRef 0 is accepted.
    QTest::newRow("magnetic bearing of another tool")
        << cot(QStringLiteral("u-rb-a"), here, "<range value=\"800\"/><bearing value=\"10\"/><northRef value=\"1\"/>")
        << "not from true north";
    // The escaped markup decodes to angle brackets in the station attribute. Together with the
    // space, this gets the bearing refused as having no usable station.
    QTest::newRow("callsign with markup")
        << cot(QStringLiteral("u-rb-a"), here,
                 "<range value=\"8000\"/><bearing value=\"10\"/><__lumora station=\"VAN 2&lt;b&gt;\" seq=\"3\" "
                 "time=\"2026-12-12T19:59:00Z\" lat=\"34.4\" lon=\"-119.7\" brg=\"10\"/>")
        << "without a station or number";
    QTest::newRow("resend request without numbers")
        << cot(QStringLiteral("t-x-lumora-r"), here, "<__lumora_resend station=\"VAN2\" by=\"VAN1\" seq=\"x\"/>")
        << "without stations or numbers";
}

// Every row must be refused rather than ignored, with a reason of one line, within 100 ms. The
// time limit bounds the work done even on the oversized and many-element rows.
void TeamCot::hostileInputRefused()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, reason);
    QElapsedTimer clock;
    clock.start();
    const CotParse p = parseCot(xml, kNow);
    QVERIFY(!p.event);
    QVERIFY(!p.ignored);
    QVERIFY2(p.refusal.contains(reason), qPrintable(p.refusal));
    // A refusal is a single line, for the log.
    QVERIFY(!p.refusal.contains(QLatin1Char('\n')));
    QVERIFY(clock.elapsed() < 100);
}

// A dirty upper half makes every later floating-point loop on the thread
// (the fix among them) several times slower.
void TeamCot::parsingLeavesTheVectorRegistersClean()
{
    // Running XGETBV with ECX=1 on a processor that does not report support would fault, so the
    // test skips instead.
    if (!avxUseVisible())
        QSKIP("the processor does not tell which register states are in use");
    const QByteArray event = bearingEvent(sampleBearing(), kNow, 0);
    // A valid event, a truncated one and one with a document type declaration, so the accepting
    // path and two refusing paths are all covered. The state is cleared before each parse, so only
    // that parse can leave it dirty.
    for (const QByteArray& e : {event, QByteArray("<event><broken"), QByteArray("<!DOCTYPE x><event/>")}) {
        clearUpperVectorState();
        parseCot(e, kNow);
        QVERIFY2(!avxUpperInUse(), e.left(40).constData());
    }
    // The clearing itself, after a bare reader.
    QXmlStreamReader bare(event);
    while (!bare.atEnd())
        bare.readNext();
    clearUpperVectorState();
    QVERIFY(!avxUpperInUse());
}

void TeamCot::eventsOfNoInterestIgnored()
{
    // A chat, a many-point drawing and a marker without a callsign are
    // well-formed CoT a hunt has no use for: no refusal, no log line.
    for (const QByteArray& xml :
         {cot(QStringLiteral("b-t-f"), pointAt("1", "2"), "<__chat/>"),
          cot(QStringLiteral("u-d-f"), pointAt("1", "2"),
                "<link point=\"1,2\"/><link point=\"1,3\"/><link point=\"2,3\"/>"),
          cot(QStringLiteral("a-u-G"), pointAt("1", "2"), QString())}) {
        // Each must come back with no event and ignored set; the refusal is printed only if the
        // check fails.
        const CotParse p = parseCot(xml, kNow);
        QVERIFY(!p.event);
        QVERIFY2(p.ignored, qPrintable(p.refusal));
    }
}

void TeamCot::streamSplitsIntoEvents()
{
    const QByteArray a = bearingEvent(sampleBearing(), kNow, 0);
    CotPosition pos;
    pos.callsign = QStringLiteral("VAN1");
    const QByteArray b = positionEvent(pos, kNow, false);
    // The stream holds an XML declaration, a CRLF, stray text between events, and an event whose
    // body alone exceeds kCotMaxBytes, followed by the first event again.
    const QByteArray stream = "<?xml version=\"1.0\"?>\n" + a + "\r\njunk" + b + "\n"
        + "<event uid=\"huge\">" + QByteArray(kCotMaxBytes + 100, 'x') + "</event>" + a;
    // Fed in small pieces, as TCP delivers it.
    CotStreamSplitter split;
    std::vector<QByteArray> events;
    // 700-byte pieces make events straddle feed calls, so the splitter must keep partial input
    // between calls.
    for (qsizetype i = 0; i < stream.size(); i += 700)
        for (QByteArray& e : split.feed(stream.mid(i, 700)))
            events.push_back(e);
    QCOMPARE(events.size(), size_t(3));
    // Events come out trimmed of the whitespace around them, so they are compared with the trimmed
    // originals.
    QCOMPARE(events[0], a.trimmed());
    QCOMPARE(events[1], b.trimmed());
    QCOMPARE(events[2], a.trimmed());
    // The oversized event is counted as dropped once and does not take the event after it with it.
    QCOMPARE(split.dropped(), 1);
}

void TeamCot::rangesText()
{
    const std::vector<std::pair<quint32, quint32>> r{{1, 1}, {3, 9}, {12, 40}};
    // A range of one number, {1, 1}, is written as "1"; the others are written as "low-high".
    QCOMPARE(lumora::rangesText(r), QStringLiteral("1,3-9,12-40"));
    QCOMPARE(parseRanges(QStringLiteral("1,3-9,12-40")), r);
    // Backwards, zero and junk parts are skipped; the count is bounded.
    QCOMPARE(parseRanges(QStringLiteral("9-3,0,abc,5")), (std::vector<std::pair<quint32, quint32>>{{5, 5}}));
    // "1," repeated 200 times gives 200 parts. The result holds exactly 64 entries, so duplicates
    // are kept rather than merged, up to the cap.
    QCOMPARE(parseRanges(QString(QStringLiteral("1,")).repeated(200)).size(), size_t(64));
}

void TeamCot::nodeCotReadsWhatWeSend()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The events are stamped with the current UTC time rather than kNow.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CotPosition pos;
    pos.callsign = QStringLiteral("VAN1");
    pos.where = {34.4123456, -119.7123456};
    pos.courseDeg = 45;
    pos.speedMps = 10;
    pos.lastSequence = 3;
    CotFix fix;
    fix.station = QStringLiteral("VAN1");
    fix.where = {34.49, -119.69};
    fix.semiMajorM = 1200;
    fix.semiMinorM = 400;
    fix.majorAzimuthDeg = 35;
    fix.used = 3;
    fix.total = 3;
    CotResend ask;
    ask.requester = QStringLiteral("VAN3");
    ask.station = QStringLiteral("VAN1");
    ask.ranges = {{3, 9}};
    CotBearing b = sampleBearing();
    b.taken = now;
    const QList<QByteArray> sent{positionEvent(pos, now, true), bearingEvent(b, now, -65536), fixEvent(fix, now),
                                 resendEvent(ask, now)};
    QStringList files;
    // Each event goes into its own file. The script's "parse" mode prints one JSON line per file,
    // in the order the files are given.
    for (int i = 0; i < sent.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.cot").arg(i));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(sent[i]);
        files << path;
    }
    QProcess node;
    // node is found on the PATH; if it fails to start, the message points to the dependency
    // script.
    node.start(QStringLiteral("node"), QStringList{nodeCheck(), QStringLiteral("parse")} + files);
    QVERIFY2(node.waitForStarted(), "node is missing: scripts/install-deps.sh installs it");
    QVERIFY(node.waitForFinished(60000));
    const QByteArray err = node.readAllStandardError();
    QVERIFY2(node.exitCode() == 0, err.constData());
    // One output line per event sent, and each must report ok.
    const QList<QByteArray> lines = node.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), sent.size());
    QList<QJsonObject> read;
    for (const QByteArray& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QVERIFY2(o.value(QStringLiteral("ok")).toBool(), line.constData());
        read << o;
    }
    // The vehicle: a friendly ground unit with its callsign, where it is.
    QCOMPARE(read[0].value("type").toString(), QStringLiteral("a-f-G-U-C"));
    QCOMPARE(read[0].value("callsign").toString(), QStringLiteral("VAN1"));
    const QJsonArray at = read[0].value("geometry").toObject().value("coordinates").toArray();
    // GeoJSON puts longitude before latitude.
    QCOMPARE(at.at(0).toDouble(), -119.7123456);
    QCOMPARE(at.at(1).toDouble(), 34.4123456);
    QCOMPARE(read[0].value("course").toDouble(), 45.0);
    QCOMPARE(read[0].value("protoType").toString(), QStringLiteral("a-f-G-U-C"));
    // The bearing: a range-and-bearing line from the observer, with ours.
    QCOMPARE(read[1].value("type").toString(), QStringLiteral("u-rb-a"));
    QCOMPARE(read[1].value("callsign").toString(), QStringLiteral("VAN2-7"));
    QCOMPARE(read[1].value("bearing").toObject().value("value").toString().toDouble(), 47.0);
    // 8046.72 reads back as 8046.7, so the range is written with one decimal.
    QCOMPARE(read[1].value("range").toObject().value("value").toString().toDouble(), 8046.7);
    QCOMPARE(read[1].value("northRef").toObject().value("value").toString(), QStringLiteral("0"));
    const QJsonObject l = read[1].value("lumora").toObject();
    QCOMPARE(l.value("station").toString(), QStringLiteral("VAN2"));
    QCOMPARE(l.value("seq").toString(), QStringLiteral("7"));
    // 34.41851234 reads back as 34.4185123: seven decimals, matching the 1e-7 tolerance of the
    // read-back test.
    QCOMPARE(l.value("lat").toString().toDouble(), 34.4185123);
    QCOMPARE(l.value("q").toString(), QStringLiteral("7"));
    QCOMPARE(read[1].value("point").toObject().value("lat").toString().toDouble(), 34.4185123);
    // The fix: a point with its 95 % circle and ellipse.
    QCOMPARE(read[2].value("type").toString(), QStringLiteral("a-u-G"));
    QCOMPARE(read[2].value("point").toObject().value("ce").toString().toDouble(), 1200.0);
    const QJsonObject e = read[2].value("ellipse").toObject();
    QCOMPARE(e.value("major").toString().toDouble(), 1200.0);
    QCOMPARE(e.value("minor").toString().toDouble(), 400.0);
    QCOMPARE(e.value("angle").toString().toDouble(), 35.0);
    // The resend's single range {3, 9} appears in rangesText form.
    QCOMPARE(read[3].value("resend").toObject().value("seq").toString(), QStringLiteral("3-9"));
}

void TeamCot::nodeCotLineComesInAsBearing()
{
    // A DF tool's line as another CoT library writes it.
    QProcess node;
    // The script writes a line from (34.4, -119.7) to (34.45, -119.65) for KRAKEN1. The XML is
    // parsed against the current time rather than kNow.
    node.start(QStringLiteral("node"), {nodeCheck(), QStringLiteral("line"), QStringLiteral("34.4"),
                                        QStringLiteral("-119.7"), QStringLiteral("34.45"), QStringLiteral("-119.65"),
                                        QStringLiteral("KRAKEN1")});
    QVERIFY2(node.waitForStarted(), "node is missing: scripts/install-deps.sh installs it");
    QVERIFY(node.waitForFinished(60000));
    QCOMPARE(node.exitCode(), 0);
    const QByteArray xml = node.readAllStandardOutput();
    const CotParse p = parseCot(xml, QDateTime::currentDateTimeUtc());
    QVERIFY2(p.event, qPrintable(p.refusal + QLatin1Char(' ') + QString::fromUtf8(xml)));
    QCOMPARE(p.event->kind, CotEvent::Kind::Bearing);
    QCOMPARE(p.event->bearing.station, QStringLiteral("KRAKEN1"));
    QCOMPARE(p.event->bearing.observer.latitude, 34.4);
    // North-east, a little east of 45 degrees at this latitude.
    QVERIFY2(std::fabs(p.event->bearing.bearingDeg - 39.0) < 1.5, qPrintable(QString::number(p.event->bearing.bearingDeg)));
}

// Runs the tests with a QCoreApplication, so the QProcess and event-loop waits work without a GUI.
QTEST_GUILESS_MAIN(TeamCot)
#include "tst_team_cot.moc"

// The settings file, the number reading rules it shares, the bounded
// reader, which leftovers beside the data files are ours, and the time
// stamp of the hunt files.
#include "app/Form_Kest_Bearcast.h"
#include "common/Numbers.h"
#include "app/Settings.h"
#include "support/Fakes.h"
#include "support/TestUtil.h"

#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// Each line, the last one included, gets its own CR LF, so a list of 20 lines yields exactly 20
// line ends. An empty list yields an empty array.
QByteArray crlf(const QList<QByteArray>& lines)
{
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + "\r\n";
    return out;
}

QList<QByteArray> defaultLines()
{
    return {"3", "4", "2", "5", "1", "1", "1", "1", "9", "4", "4", "5", "0", "N", "W",
            "33410", "44718", "49344", "255", "1"};
}

QByteArray withLine(int number, const QByteArray& text)
{
    // The line number is 1-based. For example, withLine(20, "9") gives the default file with only
    // its port line changed to 9, still with CR LF after every line.
    QList<QByteArray> l = defaultLines();
    l[number - 1] = text;
    return crlf(l);
}

} // namespace

// Each slot ending in _data fills a table whose rows QtTest feeds, one at a time, to the slot of
// the same name without the suffix.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void leadingNumber_data();
    void leadingNumber();
    void roundHalfEven_data();
    void roundHalfEven();

    void parse_data();
    void parse();
    void parseKeepsWhatTheFileSays_data();
    void parseKeepsWhatTheFileSays();
    void parseStopsAtTwentyLines();
    void readerTakesRegularFilesOnly_data();
    void readerTakesRegularFilesOnly();
    void readerIsBounded_data();
    void readerIsBounded();
    void leftoverTemporary_data();
    void leftoverTemporary();
    void defaultFileIsBareText();
    void shutdownFormRoundTrips();

    void startupReadsOrReplaces_data();
    void startupReadsOrReplaces();
    void failedFirstReadingLeavesNothingBehind();
    void positionLineOutOfRangeTakesItsDefault_data();
    void positionLineOutOfRangeTakesItsDefault();
    void unwritableSettingsFileIsReported();

    void timeStamp_data();
    void timeStamp();
};

void TestSettings::leadingNumber_data()
{
    // The rows show the rule: skip leading blanks, take an optional minus sign, digits and an
    // optional fraction, and stop at the first other character. When no digit is found, the result
    // is 0, as with "A12", "-" and ".".
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("digits") << "045" << 45.0;
    QTest::newRow("leading blanks") << "   12" << 12.0;
    QTest::newRow("stops at comma") << "022.4,084.4" << 22.4;
    QTest::newRow("fraction only") << ".5x" << 0.5;
    QTest::newRow("negative") << "-12" << -12.0;
    QTest::newRow("carriage return inside") << "12\r" << 12.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("dash") << "-" << 0.0;
    QTest::newRow("letter") << "A12" << 0.0;
    QTest::newRow("point alone") << "." << 0.0;
}

void TestSettings::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    // The values are compared as doubles, so "022.4,084.4" must give the same double as the
    // literal 22.4.
    QCOMPARE(lumora::leadingNumber(text), value);
}

void TestSettings::roundHalfEven_data()
{
    // An exact half goes to the even neighbour, so 1.5 and 2.5 both give 2 and 7.5 gives 8. A
    // value just above a half, such as 2.51, rounds up as usual.
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("7.5") << 7.5 << 8.0;
    QTest::newRow("-0.5") << -0.5 << 0.0;
    QTest::newRow("2.51") << 2.51 << 3.0;
}

void TestSettings::roundHalfEven()
{
    QFETCH(double, in);
    QFETCH(double, out);
    QCOMPARE(lumora::roundHalfEven(in), out);
}

void TestSettings::parse_data()
{
    // For rows the parser must refuse, the port, hemisphere and colour columns hold placeholders
    // that are never compared.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("latHemisphere");
    QTest::addColumn<int>("displayBackground");

    QTest::newRow("defaults") << crlf(defaultLines()) << true << 1 << "N" << 33410;
    QTest::newRow("shut-down form") << withLine(16, " 33410 ") << true << 1 << "N" << 33410;
    // A file with LF-only line ends reads the same as one with CR LF.
    QTest::newRow("bare LF line ends") << crlf(defaultLines()).replace("\r\n", "\n") << true << 1 << "N" << 33410;
    QTest::newRow("bare CR line ends") << withLine(14, "S").replace("\r\n", "\r") << true << 1 << "S" << 33410;
    // With CR-only line ends, the range check on the port still applies.
    QTest::newRow("bare CR, port 9") << withLine(20, "9").replace("\r\n", "\r") << false << 0 << "" << 0;
    // Nineteen lines are refused whatever the line ends are.
    QTest::newRow("bare CR, 19 lines") << crlf(defaultLines().mid(0, 19)).replace("\r\n", "\r") << false << 0 << "" << 0;
    QTest::newRow("mixed line ends") << QByteArray("3\r4\n2\r\n5\r1\r1\n1\r\n1\r9\r4\r4\r5\r0\nS\rW\r"
                                                   " 33410 \r44718\n49344\r\n255\r 6 \r")
                                     << true << 6 << "S" << 33410;
    QTest::newRow("no line end after line 20") << crlf(defaultLines()).chopped(2) << true << 1 << "N" << 33410;
    QTest::newRow("19 lines") << crlf(defaultLines().mid(0, 19)) << false << 0 << "" << 0;
    QTest::newRow("empty file") << QByteArray() << false << 0 << "" << 0;
    // The port is accepted from 1 to 8 only.
    QTest::newRow("port 0") << withLine(20, "0") << false << 0 << "" << 0;
    QTest::newRow("port 9") << withLine(20, "9") << false << 0 << "" << 0;
    QTest::newRow("port empty") << withLine(20, "") << false << 0 << "" << 0;
    // 1.5 lies within 1 to 8 as written and rounds half-even to 2.
    QTest::newRow("port 1.5 rounds to 2") << withLine(20, "1.5") << true << 2 << "N" << 33410;
    QTest::newRow("port 8 with spaces") << withLine(20, " 8 ") << true << 8 << "N" << 33410;
    // The range is checked on the number as written, before rounding.
    QTest::newRow("port 0.6 is below 1") << withLine(20, "0.6") << false << 0 << "" << 0;
    // 8.4 would round to 8 but is refused, because the check is made before rounding.
    QTest::newRow("port 8.4 is above 8") << withLine(20, "8.4") << false << 0 << "" << 0;
    // 0.5 is below 1 as written, so it is refused.
    QTest::newRow("port 0.5") << withLine(20, "0.5") << false << 0 << "" << 0;
    QTest::newRow("port 1") << withLine(20, "1") << true << 1 << "N" << 33410;
    QTest::newRow("port 8") << withLine(20, "8") << true << 8 << "N" << 33410;
    QTest::newRow("port 3 with spaces") << withLine(20, " 3 ") << true << 3 << "N" << 33410;
    // 7.5 lies within range as written and rounds to the even 8.
    QTest::newRow("port 7.5 rounds to 8") << withLine(20, "7.5") << true << 8 << "N" << 33410;
    QTest::newRow("port -1") << withLine(20, "-1") << false << 0 << "" << 0;
    // A run of 400 nines is refused as a port, and likewise as a colour in the next row, not
    // reduced into range.
    QTest::newRow("port of 400 digits") << withLine(20, QByteArray(400, '9')) << false << 0 << "" << 0;
    QTest::newRow("colour of 400 digits") << withLine(16, QByteArray(400, '9')) << false << 0 << "" << 0;
    QTest::newRow("port word") << withLine(20, "one") << false << 0 << "" << 0;
    // Colour lines, unlike position lines, must be numbers. A line with no leading number, an
    // empty line or a negative value makes the whole file unusable.
    QTest::newRow("colour abc") << withLine(16, "abc") << false << 0 << "" << 0;
    QTest::newRow("colour empty") << withLine(17, "") << false << 0 << "" << 0;
    QTest::newRow("colour negative") << withLine(18, "-1") << false << 0 << "" << 0;
    // Colours run from 0 to 16777215. One more than that is refused, and the upper bound itself is
    // kept, as the next row shows.
    QTest::newRow("colour too large") << withLine(19, "16777216") << false << 0 << "" << 0;
    QTest::newRow("colour white") << withLine(16, "16777215") << true << 1 << "N" << 16777215;
    // Colours are rounded half-even too, so 2.5 gives 2.
    QTest::newRow("colour 2.5 rounds to 2") << withLine(16, "2.5") << true << 1 << "N" << 2;
    // Only an upper-case S, trimmed of spaces, reads as south. Any other text, including a
    // lower-case s, reads as north and does not make the file unusable.
    QTest::newRow("lower-case s") << withLine(14, "s") << true << 1 << "N" << 33410;
    QTest::newRow("S") << withLine(14, "S") << true << 1 << "S" << 33410;
    QTest::newRow("S with spaces") << withLine(14, " S ") << true << 1 << "S" << 33410;
    // Lines after the twentieth are not read.
    QTest::newRow("extra lines ignored") << crlf(defaultLines() + QList<QByteArray>{"junk"}) << true << 1 << "N" << 33410;
}

void TestSettings::parse()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, usable);
    QFETCH(int, port);
    QFETCH(QString, latHemisphere);
    QFETCH(int, displayBackground);

    // letter turns the hemisphere back into its text for comparison. The values are only looked at
    // when a file is usable.
    const std::optional<SettingsValues> v = parseSettings(file);
    QCOMPARE(v.has_value(), usable);
    if (!usable)
        return;
    QCOMPARE(int(v->port), port);
    QCOMPARE(letter(v->latHemisphere), latHemisphere);
    QCOMPARE(v->displayBackground, displayBackground);
}

// Any text a hand may put in the file: the reader neither crashes nor
// changes a position line (a position beyond the globe stays as written,
// for the plot to refuse).
void TestSettings::parseKeepsWhatTheFileSays_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QStringList>("position");

    QList<QByteArray> beyond = defaultLines();
    beyond[0] = "9"; // latitude 94 degrees
    beyond[6] = "1";
    beyond[7] = "9"; // longitude 199 degrees
    QTest::newRow("beyond the globe") << crlf(beyond) << true
                                      << QStringList{"9", "4", "2", "5", "1", "1", "1", "9", "9", "4", "4", "5", "0"};
    QList<QByteArray> odd = defaultLines();
    // Raw bytes come back as Latin-1 characters, so \xe9\xff becomes é and ÿ and two NULs stay two
    // NUL characters. The 1000-byte line and the quoted and comma texts are kept whole.
    odd[0] = QByteArray("\0\0", 2);
    odd[1] = "\xe9\xff";
    odd[2] = "12";
    odd[3] = "-";
    odd[4] = QByteArray(1000, 'x');
    odd[5] = "\"7\"";
    odd[6] = "1,2";
    QTest::newRow("odd texts")
        << crlf(odd) << true
        << QStringList{QString(QChar(0)) + QChar(0), QStringLiteral("\u00e9\u00ff"), "12", "-", QString(1000, QLatin1Char('x')),
                       "\"7\"", "1,2", "1", "9", "4", "4", "5", "0"};
    QList<QByteArray> nul = defaultLines();
    // A NUL after the port digit makes the file unusable, although position lines keep NULs as
    // they stand.
    nul[19] = QByteArray("1\0", 2);
    QTest::newRow("port with a NUL") << crlf(nul) << false << QStringList{};
    // 500 line feeds give 20 empty lines, and the empty port line fails the file. 500 CRs fail it
    // the same way.
    QTest::newRow("only line ends") << QByteArray(500, '\n') << false << QStringList{};
    QTest::newRow("only CRs") << QByteArray(500, '\r') << false << QStringList{};
    // Bytes with no line end at all are a single line, far short of 20.
    QTest::newRow("binary") << QByteArray(256, '\xff') << false << QStringList{};
}

void TestSettings::parseKeepsWhatTheFileSays()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, usable);
    QFETCH(QStringList, position);
    const std::optional<SettingsValues> v = parseSettings(file);
    QCOMPARE(v.has_value(), usable);
    if (!usable)
        return;
    // The position container is copied into a QStringList so that the order and text of all 13
    // entries compare in a single step.
    QStringList got;
    for (const QString& p : v->position)
        got << p;
    QCOMPARE(got, position);
}

// Only the first 20 lines are looked at, however long the text goes on.
void TestSettings::parseStopsAtTwentyLines()
{
    // The 50 MiB tail is built before timing starts, but the concatenation inside the call is
    // timed. A parser that split the whole text would exceed the one-second limit.
    const QByteArray tail(50 * 1024 * 1024, '\n');
    QElapsedTimer t;
    t.start();
    const std::optional<SettingsValues> v = parseSettings(crlf(defaultLines()) + tail);
    const qint64 ms = t.elapsed();
    QVERIFY(v);
    QCOMPARE(int(v->port), 1);
    // Twenty line feeds at the front make the first 20 lines empty, so the valid lines behind them
    // are never reached.
    QVERIFY2(!parseSettings(tail + crlf(defaultLines())), "line feeds first: 20 empty lines");
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("%1 ms for 20 lines").arg(ms)));
}

// The reader takes a regular file (also through a link); a pipe, a folder
// or a device is not a file and is neither read nor waited on.
void TestSettings::readerTakesRegularFilesOnly_data()
{
    // The reason column is text that must appear within the reader's reason. "No such file or
    // directory" is the usual system text for a missing file.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");
    QTest::newRow("regular file") << "file" << int(SettingsText::Read) << "";
    QTest::newRow("link to a regular file") << "link to file" << int(SettingsText::Read) << "";
    QTest::newRow("missing") << "missing" << int(SettingsText::CannotOpen) << "No such file or directory";
    QTest::newRow("named pipe") << "fifo" << int(SettingsText::NotAFile) << "named pipe";
    QTest::newRow("folder") << "folder" << int(SettingsText::NotAFile) << "folder";
    // /dev/zero never ends and /dev/null ends at once. Both are reached through a link named like
    // the settings file, so the reader must look past the link to the device.
    QTest::newRow("link to /dev/zero") << "/dev/zero" << int(SettingsText::NotAFile) << "device";
    QTest::newRow("link to /dev/null") << "/dev/null" << int(SettingsText::NotAFile) << "device";
}

void TestSettings::readerTakesRegularFilesOnly()
{
    QFETCH(QString, kind);
    QFETCH(int, state);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    // Every kind is set up under the name Vantor.ini in a fresh folder. real.ini exists only in
    // the link case.
    const QString path = dir.filePath(QStringLiteral("Vantor.ini"));
    const QString real = dir.filePath(QStringLiteral("real.ini"));
    if (kind == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(defaultSettingsFile());
    } else if (kind == QLatin1String("link to file")) {
        QFile f(real);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(defaultSettingsFile());
        f.close();
        // QFile::link makes path a symbolic link pointing at real.
        QVERIFY(QFile::link(real, path));
    } else if (kind == QLatin1String("fifo")) {
        // A pipe with no writer: opening it for reading in blocking mode would wait for a writer,
        // which the two-second limit below would catch.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind.startsWith(QLatin1String("/dev/"))) {
        // For the device rows, the kind itself is the link target.
        QVERIFY(QFile::link(kind, path));
    }

    QElapsedTimer t;
    t.start();
    const SettingsText got = readSettingsText(path);
    // The limit catches any wait on the pipe or any endless read of /dev/zero.
    QVERIFY2(t.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
    QCOMPARE(int(got.state), state);
    // A read gives the exact bytes and an empty reason. Any refusal gives no bytes and a reason
    // naming the cause.
    if (state == SettingsText::Read) {
        QCOMPARE(got.bytes, defaultSettingsFile());
        QVERIFY(got.reason.isEmpty());
    } else {
        QVERIFY(got.bytes.isEmpty());
        QVERIFY2(got.reason.contains(reason), qPrintable(got.reason));
    }
}

// At most the first 4 KiB are read, and a line cut by that limit is not
// taken as a line.
void TestSettings::readerIsBounded_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<bool>("usable");

    const QByteArray good = crlf(defaultLines());
    QTest::newRow("settings file") << good << good << true;
    // Only the bytes up to kSettingsByteLimit are returned. Here they are the good lines followed
    // by line feeds that fill the rest of the limit exactly.
    QTest::newRow("100 MB of line feeds after it") << good + QByteArray(100 * 1024 * 1024, '\n')
                                                   << good + QByteArray(kSettingsByteLimit - good.size(), '\n') << true;
    // The limit's worth of line feeds is returned, but it holds only empty lines, so the result is
    // unusable.
    QTest::newRow("100 MB of line feeds") << QByteArray(100 * 1024 * 1024, '\n')
                                          << QByteArray(kSettingsByteLimit, '\n') << false;
    // A port line cut at the limit would read "1" instead of "1234".
    QByteArray cut = crlf(defaultLines().mid(0, 19));
    // Worked example: with s the size of the 19 lines and L the limit, the padding brings the size
    // to L-1, so "1234" starts at byte L-1. Only its "1" falls inside the limit. The reader drops
    // the whole cut line, padding included, and returns just the 19 lines.
    cut += QByteArray(kSettingsByteLimit - cut.size() - 1, ' ') + "1234\r\n";
    QTest::newRow("line 20 cut by the limit") << cut << crlf(defaultLines().mid(0, 19)) << false;
    QByteArray fits = crlf(defaultLines().mid(0, 19));
    fits += QByteArray(kSettingsByteLimit - fits.size() - 3, ' ') + "2\r\n";
    QTest::newRow("line 20 ends at the limit") << fits + "more" << fits << true;
}

void TestSettings::readerIsBounded()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, read);
    QFETCH(bool, usable);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vantor.ini"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Checking the write size makes sure the full 100 MB is on disk before the reader's bound
        // is judged.
        QCOMPARE(f.write(file), file.size());
    }
    QElapsedTimer t;
    t.start();
    const SettingsText got = readSettingsText(path);
    const std::optional<SettingsValues> v = parseSettings(got.bytes);
    // Reading and parsing together must stay under a second, however large the file.
    QVERIFY2(t.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
    QCOMPARE(int(got.state), int(SettingsText::Read));
    // Sizes are compared before the bytes so that a failure shows the two lengths, not a 4 KiB
    // dump.
    QCOMPARE(got.bytes.size(), read.size());
    QCOMPARE(got.bytes, read);
    QCOMPARE(v.has_value(), usable);
}

// Which names in the data folder are temporaries that our atomic writes
// leave when the program dies between writing and renaming.
void TestSettings::leftoverTemporary_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ours");
    // A leftover is one of our file names, then a point, then exactly six letters mixed in case:
    // not all lower, not all upper, and not one capital followed by lower case. Two capitals, as
    // in ABcdef, count as mixed.
    QTest::newRow("settings") << "Vantor.ini.AbCdEf" << true;
    QTest::newRow("current hunt") << "Current_Hunt.kml.qWeRtY" << true;
    // Dated hunt names are the MMddyy_hhmmss stamp that timeStamp produces, followed by .kml.
    QTest::newRow("dated hunt") << "030726_090503.kml.ZZzZZZ" << true;
    QTest::newRow("last second of a year") << "123125_235959.kml.abcdeF" << true;
    QTest::newRow("current fix") << "Current_Fix.kml.AaAAAA" << true;
    QTest::newRow("live hunt") << "Live_Hunt.kml.zzZzzz" << true;
    QTest::newRow("map") << "Map.ini.KxYzAb" << true;
    QTest::newRow("two capitals") << "Vantor.ini.ABcdef" << true;

    // Our files themselves, with no suffix, are never leftovers.
    QTest::newRow("settings file itself") << "Vantor.ini" << false;
    QTest::newRow("hunt file itself") << "Current_Hunt.kml" << false;
    QTest::newRow("dated hunt itself") << "030726_090503.kml" << false;
    // Six letters that read as a word are the operator's, not random:
    // all lower case, all upper case, or one capital and the rest lower.
    QTest::newRow("operator's backup") << "Vantor.ini.backup" << false;
    QTest::newRow("operator's copy, upper case") << "Current_Hunt.kml.BEFORE" << false;
    QTest::newRow("operator's copy, capitalised") << "030726_090503.kml.Backup" << false;
    // The suffix must be exactly six letters, with no digits and after a point.
    QTest::newRow("five letters") << "Vantor.ini.AbCdE" << false;
    QTest::newRow("seven letters") << "Vantor.ini.AbCdEfG" << false;
    QTest::newRow("digits in the suffix") << "Vantor.ini.Ab1dEf" << false;
    QTest::newRow("suffix without a point") << "Vantor.iniAbCdEf" << false;
    // The name is matched case for case and as a whole, so another case or any prefix is refused.
    QTest::newRow("other case") << "vantor.ini.AbCdEf" << false;
    QTest::newRow("other file's temporary") << "Notes.txt.AbCdEf" << false;
    QTest::newRow("prefix before our name") << "old_Vantor.ini.AbCdEf" << false;
    // The stamp's fields are checked for range and length, so month 13, hour 24 or a five-digit
    // date part is refused.
    QTest::newRow("month 13") << "130726_090503.kml.AbCdEf" << false;
    QTest::newRow("hour 24") << "030726_240503.kml.AbCdEf" << false;
    QTest::newRow("short stamp") << "03072_090503.kml.AbCdEf" << false;
    QTest::newRow("other extension") << "Current_Hunt.kmz.AbCdEf" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSettings::leftoverTemporary()
{
    QFETCH(QString, name);
    QFETCH(bool, ours);
    QCOMPARE(isLeftoverTemporary(name), ours);
}

void TestSettings::defaultFileIsBareText()
{
    // The default file is 20 bare values, each ending in CR LF. It has no keys or header, and
    // unlike formatSettings output it has no spaces around the colours or the port.
    QCOMPARE(defaultSettingsFile(),
             QByteArray("3\r\n4\r\n2\r\n5\r\n1\r\n1\r\n1\r\n1\r\n9\r\n4\r\n4\r\n5\r\n0\r\nN\r\nW\r\n"
                        "33410\r\n44718\r\n49344\r\n255\r\n1\r\n"));
    const SettingsValues d = defaultSettings();
    QCOMPARE(d.longHemisphere, LongHemisphere::West);
    QCOMPARE(d.vectorColour, 255);
    QCOMPARE(d.buttonBackground, 44718);
    QCOMPARE(d.legendText, 49344);
}

void TestSettings::shutdownFormRoundTrips()
{
    SettingsValues v = defaultSettings();
    v.position[0] = QStringLiteral("4");
    v.position[5] = QStringLiteral("9");
    v.latHemisphere = LatHemisphere::South;
    v.longHemisphere = LongHemisphere::East;
    v.vectorColour = 16711680;
    v.port = 7;
    const QByteArray text = formatSettings(v);
    QVERIFY(text.startsWith("4\r\n4\r\n2\r\n5\r\n1\r\n9\r\n"));
    // Position digits and hemisphere letters are written bare. The four colours and the port are
    // written with one space on each side.
    QVERIFY(text.endsWith("S\r\nE\r\n 33410 \r\n 44718 \r\n 49344 \r\n 16711680 \r\n 7 \r\n"));
    QCOMPARE(text.count("\r\n"), 20);
    const std::optional<SettingsValues> back = parseSettings(text);
    QVERIFY(back);
    // Reading the written text must give back a value equal to the one written, field for field.
    QVERIFY(*back == v);
}

// Start-up: a usable file is applied; an unusable one is replaced whole by
// the defaults, which are then read.
void TestSettings::startupReadsOrReplaces_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("latTens");
    QTest::addColumn<QString>("lat");
    QTest::addColumn<QString>("lon");
    QTest::addColumn<int>("port");

    // Every line of this file differs from the defaults, so each check below can tell an applied
    // file from a replaced one.
    QList<QByteArray> mine{"4", "8", "0", "7", "0", "4", "0", "1", "1", "3", "1", "0", "0", "S", "E",
                           " 1 ", " 2 ", " 3 ", " 4 ", " 5 "};
    QTest::newRow("own file") << crlf(mine) << false << "4" << "S" << "E" << 5;
    QList<QByteArray> shortFile = mine.mid(0, 19);
    QTest::newRow("19 lines") << crlf(shortFile) << true << "3" << "N" << "W" << 1;
    QList<QByteArray> port9 = mine;
    port9[19] = "9";
    QTest::newRow("port 9") << crlf(port9) << true << "3" << "N" << "W" << 1;
    QList<QByteArray> abc = mine;
    abc[15] = "abc";
    QTest::newRow("colour abc") << crlf(abc) << true << "3" << "N" << "W" << 1;
}

void TestSettings::startupReadsOrReplaces()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, replaced);
    QFETCH(QString, latTens);
    QFETCH(QString, lat);
    QFETCH(QString, lon);
    QFETCH(int, port);

    Rig rig;
    // The form is started with these bytes as its settings file. The checks then read what the
    // form shows, what the port uses and what now lies on disk.
    QVERIFY(rig.start(&file));
    Form_Kest_Bearcast& f = rig.f();
    QCOMPARE(f.controls().cells[LAT_DEGX10].readValue(), latTens);
    // The latitude hemisphere button's value and its caption must agree.
    QCOMPARE(f.controls().CmdButton_LAT_HEMI.value(), lat);
    QCOMPARE(f.controls().CmdButton_LAT_HEMI.caption(), lat);
    QCOMPARE(f.controls().CmdButton_LONG_HEMI.value(), lon);
    QCOMPARE(int(f.instruments().port().portNumber()), port);
    // The file on disk equals the default text exactly when it was replaced, and an own file is
    // left as it was.
    QCOMPARE(fileBytes(f.settingsPath()) == defaultSettingsFile(), replaced);
    // Replacing an unusable file is silent: no dialog is shown in any row.
    QVERIFY(rig.dialogs.messages.isEmpty());
}

// A file that sets S and W but then fails leaves the defaults' N and W.
void TestSettings::failedFirstReadingLeavesNothingBehind()
{
    QList<QByteArray> l = defaultLines();
    l[0] = "7";
    l[13] = "S";
    l[14] = "E";
    l[19] = "0";
    const QByteArray file = crlf(l);
    Rig rig;
    QVERIFY(rig.start(&file));
    QCOMPARE(rig.f().controls().CmdButton_LAT_HEMI.value(), QStringLiteral("N"));
    QCOMPARE(rig.f().controls().CmdButton_LONG_HEMI.value(), QStringLiteral("W"));
    QCOMPARE(rig.f().controls().cells[LAT_DEGX10].readValue(), QStringLiteral("3"));
    // The vector colour and button colour must also be the defaults', so no value from the refused
    // file is applied at all.
    QCOMPARE(rig.f().plotter().VECTOR_COLOR(), QStringLiteral("ff0000ff"));
    QCOMPARE(rig.f().controls().BUTTON_BC, 44718);
}

// A position line that is not a digit its display can show is a damaged
// line: it takes its default, the operator hears of it once, a plot lands
// where the displays say, and the repaired digit goes back into the file.
void TestSettings::positionLineOutOfRangeTakesItsDefault_data()
{
    // lines holds 1-based line numbers and texts the replacement for each, in the same order.
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::newRow("negative") << QList<int>{1} << QList<QByteArray>{"-3"};
    QTest::newRow("huge") << QList<int>{2} << QList<QByteArray>{"1e308"};
    QTest::newRow("nan") << QList<int>{5} << QList<QByteArray>{"nan"};
    QTest::newRow("above the tens of latitude") << QList<int>{1} << QList<QByteArray>{"9"};
    QTest::newRow("two digits") << QList<int>{4} << QList<QByteArray>{"12"};
    QTest::newRow("empty") << QList<int>{13} << QList<QByteArray>{""};
    QTest::newRow("longitude past 179") << QList<int>{8} << QList<QByteArray>{"9"};
    QTest::newRow("minutes past 59") << QList<int>{10} << QList<QByteArray>{"6"};
    QTest::newRow("negative latitude and longitude")
        << QList<int>{1, 9} << QList<QByteArray>{"-3", "-9"};
}

void TestSettings::positionLineOutOfRangeTakesItsDefault()
{
    QFETCH(QList<int>, lines);
    QFETCH(QList<QByteArray>, texts);
    QList<QByteArray> file = defaultLines();
    for (int i = 0; i < lines.size(); ++i)
        file[lines[i] - 1] = texts[i];
    const QByteArray bytes = crlf(file);
    Rig rig;
    QVERIFY(rig.start(&bytes));
    Form_Kest_Bearcast& f = rig.f();
    // All damaged lines are reported together in a single message.
    QCOMPARE(rig.dialogs.messages.size(), 1);
    const QString message = rig.dialogs.messages.first();
    QVERIFY2(message.contains(QStringLiteral("Vantor.ini")), qPrintable(message));
    for (int line : lines)
        QVERIFY2(message.contains(QStringLiteral("line %1 ").arg(line)), qPrintable(message));
    for (int i = 0; i < kPositionCells; ++i) {
        QCOMPARE(f.controls().cells[static_cast<size_t>(i)].readValue(), QString::fromLatin1(defaultLines()[i]));
        // Every cell reads its default digit and shows a glyph face, whichever line was damaged.
        QVERIFY(isGlyph(f.controls().cells[static_cast<size_t>(i)].face()));
    }

    // The plot is where the displays say: 34 25.11 N, 119 44.50 W.
    f.CmdButton_ADD_PLOT_Click();
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 1);
    const Plot& p = f.hunt().plots().front();
    // 34 + 25.11/60 = 34.4185. 119 + 44.50/60 = 119.741667, made negative for west.
    QCOMPARE(p.latitude, 34.4185f);
    QCOMPARE(p.longitude, -119.741667f);

    QVERIFY(f.closeRequest());
    // Closing writes the repaired digits back, so the first 15 lines are the defaults again. The
    // message count is still 1, so closing adds no second message.
    QVERIFY(fileBytes(f.settingsPath()).startsWith(crlf(defaultLines().mid(0, 15))));
    QCOMPARE(rig.dialogs.messages.size(), 1);
}

void TestSettings::unwritableSettingsFileIsReported()
{
    Rig rig;
    QVERIFY(rig.start());
    // A folder where the settings file should be: it can be neither read
    // nor replaced.
    QFile::remove(rig.f().settingsPath());
    // closeRequest still returns true with a folder in place of the file, and the failure comes as
    // one message naming the file.
    QVERIFY(QDir().mkpath(rig.f().settingsPath()));
    QVERIFY(rig.f().closeRequest());
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY(rig.dialogs.messages.first().contains(QStringLiteral("Vantor.ini")));
}

void TestSettings::timeStamp_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("stamp");
    // The stamp is month, day, two-digit year, an underscore, then hours, minutes and seconds,
    // each field given two digits.
    QTest::newRow("last second of 2025") << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)) << "123125_235959";
    QTest::newRow("first second of 2026") << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)) << "010126_000000";
    QTest::newRow("leading zeros") << QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3)) << "030726_090503";
    QTest::newRow("afternoon") << QDateTime(QDate(2024, 12, 9), QTime(17, 8, 5)) << "120924_170805";
}

void TestSettings::timeStamp()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, stamp);
    QCOMPARE(lumora::timeStamp(when), stamp);

    Rig rig;
    // The fake clock is set before start, so the caption and the dated hunt name take this time.
    rig.clock.when = when;
    QVERIFY(rig.start());
    QCOMPARE(rig.f().controls().window.caption(), QStringLiteral("Lumora ") + stamp);
    // The dated hunt file carries the stamp. The current hunt file has a fixed name in the same
    // folder.
    QCOMPARE(rig.f().plotter().FILENAME_STRING(), rig.folder() + stamp + QStringLiteral(".kml"));
    QCOMPARE(rig.f().plotter().CURRENT_FILENAME(), rig.folder() + QStringLiteral("Current_Hunt.kml"));
}

// QTEST_GUILESS_MAIN runs the class under a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"

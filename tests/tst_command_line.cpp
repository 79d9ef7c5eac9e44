// The command line and Lumora.ini: what a run is asked to do, and the
// settings that live beside the 20-line file.
#include "app/CommandLine.h"
#include "app/Preferences.h"

#include <QtTest>

using namespace lumora;

// Each slot is one test; the two slots with a _data partner run once per row, reading that row's
// columns with QFETCH and QTEST.
class tst_command_line : public QObject {
    Q_OBJECT
private slots:
    void options_data();
    void options();
    void errorsAndHelp_data();
    void errorsAndHelp();
    void preferencesRoundTrip();
    void preferencesKeepUnknownKeysAndSkipNoise();
};

void tst_command_line::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("continueHunt");
    QTest::addColumn<QString>("continueFile");
    // A "-" in these text columns stands for an option left unset, since options() shows an empty
    // optional as "-".
    QTest::addColumn<QString>("gpsd");     // "-" for none
    QTest::addColumn<QString>("station");  // "-" for none
    QTest::addColumn<bool>("team");
    QTest::addColumn<QString>("tak");      // "-" for none

    QTest::newRow("nothing") << QStringList{} << false << QString() << "-" << "-" << false << "-";
    QTest::newRow("continue the latest") << QStringList{"--continue"} << true << QString() << "-" << "-" << false << "-";
    // A plain word after --continue is taken as the file to continue.
    QTest::newRow("continue a file") << QStringList{"--continue", "/tmp/120926_170805.jsonl"} << true
                                     << "/tmp/120926_170805.jsonl" << "-" << "-" << false << "-";
    // An option after --continue is not taken as its file: continueFile stays empty and --team
    // still counts.
    QTest::newRow("continue, then an option") << QStringList{"--continue", "--team"} << true << QString() << "-"
                                              << "-" << true << "-";
    // --gpsd alone takes the default host and port; with a word after it, that word is used
    // instead.
    QTest::newRow("gpsd default") << QStringList{"--gpsd"} << false << QString() << "localhost:2947" << "-" << false
                                  << "-";
    QTest::newRow("gpsd host") << QStringList{"--gpsd", "10.0.0.2:2948"} << false << QString() << "10.0.0.2:2948"
                               << "-" << false << "-";
    QTest::newRow("team with a server") << QStringList{"--station", "VAN2", "--team", "--tak", "tak.local:8087"}
                                        << false << QString() << "-" << "VAN2" << true << "tak.local:8087";
}

void tst_command_line::options()
{
    QFETCH(QStringList, args);
    // The argument list starts with the program name, so a row's words follow it.
    args.prepend(QStringLiteral("lumora"));
    const CommandLineResult r = parseCommandLine(args);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QVERIFY(r.help.isEmpty());
    QTEST(r.options.continueHunt, "continueHunt");
    QTEST(r.options.continueFile, "continueFile");
    // Turns each optional into text so it can be compared with the string columns: unset gives
    // "-", set gives its value.
    auto text = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("-"); };
    QTEST(text(r.options.gpsd), "gpsd");
    QTEST(text(r.options.station), "station");
    QTEST(r.options.team, "team");
    QTEST(text(r.options.tak), "tak");
}

void tst_command_line::errorsAndHelp_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("help");
    QTest::addColumn<QString>("errorStart");

    QTest::newRow("help") << QStringList{"--help"} << true << QString();
    // A -h anywhere, even after other options, yields help and no error.
    QTest::newRow("short help after others") << QStringList{"--team", "-h"} << true << QString();
    QTest::newRow("unknown") << QStringList{"--bogus"} << false << "unknown option: --bogus";
    QTest::newRow("a stray word") << QStringList{"hunt.kml"} << false << "unknown option: hunt.kml";
    QTest::newRow("station without a name") << QStringList{"--station"} << false << "--station needs a value";
    // A word that begins with "--" is not taken as --tak's value, so --tak counts as having none.
    QTest::newRow("tak followed by an option") << QStringList{"--tak", "--team"} << false << "--tak needs a value";
}

void tst_command_line::errorsAndHelp()
{
    QFETCH(QStringList, args);
    QFETCH(bool, help);
    QFETCH(QString, errorStart);
    args.prepend(QStringLiteral("lumora"));
    const CommandLineResult r = parseCommandLine(args);
    QCOMPARE(!r.help.isEmpty(), help);
    // The help text must name at least --continue.
    if (help)
        QVERIFY(r.help.contains(QLatin1String("--continue")));
    // Any error starts with startsWith("") being true, so this line alone cannot show that an
    // error is absent.
    QVERIFY2(r.error.startsWith(errorStart), qPrintable(r.error));
    // Covers that case: with an empty errorStart the error must be empty, and with a non-empty one
    // it must not be.
    QCOMPARE(r.error.isEmpty(), errorStart.isEmpty());
}

void tst_command_line::preferencesRoundTrip()
{
    Preferences p;
    p.setValue(QStringLiteral("station"), QStringLiteral("VAN2"));
    p.setValue(QStringLiteral("gpsd"), QStringLiteral("localhost:2947"));
    p.setValue(QStringLiteral("station"), QStringLiteral("VAN3\nteam=on")); // one line whatever comes in
    const Preferences back = Preferences::parse(p.format());
    QVERIFY(back == p);
    // The newline became a space, so "team=on" stays part of the value and never becomes a key of
    // its own.
    QCOMPARE(back.value(QStringLiteral("station")), QStringLiteral("VAN3 team=on"));
    QVERIFY(!back.contains(QStringLiteral("team")));
    p.remove(QStringLiteral("station"));
    // With the key removed, value() returns the default that was passed in.
    QCOMPARE(Preferences::parse(p.format()).value(QStringLiteral("station"), QStringLiteral("none")),
             QStringLiteral("none"));
}

void tst_command_line::preferencesKeepUnknownKeysAndSkipNoise()
{
    // CRLF endings, a comment line, a line without "=", a line with an empty key, and a key given
    // twice.
    const QByteArray file = "# written by a newer Lumora\r\n"
                            "future_key = 42\r\n"
                            "no equals sign here\r\n"
                            "=no key\r\n"
                            "team=off\r\n"
                            "team=on\r\n";
    Preferences p = Preferences::parse(file);
    QCOMPARE(p.value(QStringLiteral("future_key")), QStringLiteral("42"));
    // With a key given twice, the later line wins.
    QCOMPARE(p.value(QStringLiteral("team")), QStringLiteral("on"));
    p.setValue(QStringLiteral("station"), QStringLiteral("VAN1"));
    const QByteArray out = p.format();
    // Spaces around "=" are dropped and the line ends in "\n" when written out.
    QVERIFY(out.contains("future_key=42\n"));
    QVERIFY(!out.contains("no equals"));

    // A file past the bound is read only to it.
    QByteArray big(Preferences::kByteLimit, ' ');
    // The line after kByteLimit spaces lies past the bound, so station is never read.
    big += "\nstation=LATE\n";
    QVERIFY(!Preferences::parse(big).contains(QStringLiteral("station")));
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(tst_command_line)
#include "tst_command_line.moc"

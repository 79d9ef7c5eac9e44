// lumora_text_window: a second yardstick beside the bare window, the same
// window with one line of text in it. It pays what any window with text
// pays and a bare window never does (fontconfig, the font database, the
// first font opened and drawn), so that Lumora's figures can be read
// against both. Built alike; never the goal's yardstick.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel w(QStringLiteral("BEARING 123  LAT 34 25.12 N  LONG 119 44.57 W"));
    w.resize(913, 133);
    w.show();
    return app.exec();
}

// lumora_bare_window: the yardstick for Lumora's start-up, a plain Qt
// Widgets window of the main window's size, shown, built with the same
// compiler, flags and Qt as the program.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget w;
    w.resize(913, 133);
    w.show();
    return app.exec();
}

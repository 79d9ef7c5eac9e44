#include "ui/QtSeams.h"

#include "common/ColourText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>

namespace lumora {

QDateTime QtClock::now() const
{
    return QDateTime::currentDateTime();
}

QString localeTimeText(const QLocale& locale, const QTime& time)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Drop the time-zone name ("t", "tttt") and the blanks around it.
    format.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b\\s*")));
    return locale.toString(time, format.trimmed());
}

QString QtClock::timeOfDayText() const
{
    return localeTimeText(QLocale::system(), QTime::currentTime());
}

QWidget* colourDialogOwner(QWidget* options, QWidget* active, QWidget* main)
{
    if (options && options->isVisible())
        return options;
    return messageOwner(active, main);
}

QWidget* messageOwner(QWidget* active, QWidget* main)
{
    if (active && active->isVisible())
        return active->window();
    return main;
}

// Boxes without icons, on their buttons too.
static void plainButtons(QMessageBox& box)
{
    for (QAbstractButton* b : box.buttons())
        b->setIcon(QIcon());
}

void QtDialogs::message(const QString& text)
{
    // A box asked for while another is open (a timer firing behind it)
    // waits for that one to close rather than stacking on it.
    messages_.post(text, [this](const QString& shown) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Lumora"), shown, QMessageBox::Ok,
                        messageOwner(QApplication::activeWindow(), parent_));
        plainButtons(box);
        box.exec();
    });
}

bool QtDialogs::confirmClose(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    messageOwner(QApplication::activeWindow(), parent_));
    plainButtons(box);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

int32_t QtDialogs::chooseColour(int32_t initial)
{
    QWidget* owner = colourDialogOwner(options_, QApplication::activeWindow(), parent_);
    // Qt's own dialog everywhere, with its custom colours shown.
    QColorDialog dialog(toQColor(initial), owner);
    dialog.setWindowTitle(QStringLiteral("Lumora"));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    // Modal to its owner only: the main window keeps running meanwhile.
    dialog.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    const QColor colour = dialog.selectedColor();
    // Back to the window the choice was made in, on top and active.
    if (owner && owner->isVisible()) {
        owner->raise();
        owner->activateWindow();
    }
    return chosen ? fromQColor(colour) : initial;
}

void QtDialogs::beep()
{
    QApplication::beep();
}

} // namespace lumora

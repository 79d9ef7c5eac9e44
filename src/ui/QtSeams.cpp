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

// Boxes without icons, on their buttons too.
static void plainButtons(QMessageBox& box)
{
    for (QAbstractButton* b : box.buttons())
        b->setIcon(QIcon());
}

void QtDialogs::message(const QString& text)
{
    // A box raised while another is open (a timer firing behind it) is
    // dropped rather than stacked.
    if (showing_)
        return;
    showing_ = true;
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Lumora"), text, QMessageBox::Ok, parent_);
    plainButtons(box);
    box.exec();
    showing_ = false;
}

bool QtDialogs::confirmClose(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent_);
    plainButtons(box);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

int32_t QtDialogs::chooseColour(int32_t initial)
{
    // Qt's own dialog everywhere, with its custom colours shown.
    QColorDialog dialog(toQColor(initial), parent_);
    dialog.setWindowTitle(QStringLiteral("Lumora"));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return initial;
    return fromQColor(dialog.selectedColor());
}

void QtDialogs::beep()
{
    QApplication::beep();
}

} // namespace lumora

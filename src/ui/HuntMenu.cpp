/*
 * Adds the hunt actions to the map window's Hunt menu and builds a hidden bar that offers to take
 * up a hunt the last run left unfinished. The constructor installs default file-dialog choosers,
 * the menu actions and the bar. Each action asks a chooser for a path, treats an empty one as a
 * cancel, then hands the path to the form or the map feed. A failure reaches the operator only
 * through tell, when it is set. The form's huntContinued signal hides the bar, whichever way the
 * hunt was taken up.
 */
#include "ui/HuntMenu.h"

#include "app/Form_Kest_Bearcast.h"
#include "app/MapFeed.h"
#include "common/AtomicFile.h"
#include "ui/MapWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace lumora {

namespace {
// The first entry lists both suffixes, so the open dialog shows journals and hunt files together
// by default.
const char* const kHuntFilter = "Lumora hunts (*.jsonl *.kml);;Journals (*.jsonl);;Hunt files (*.kml)";

struct ExportKind {
    const char* menu;
    const char* suffix;
    const char* filter;
};
// The index into this table is cast straight to Form_Kest_Bearcast::ExportFormat in exportChosen,
// so the rows have to follow that enum's order.
const ExportKind kExports[] = {
    {"Export GPX...", ".gpx", "GPX 1.1 (*.gpx)"},
    {"Export GeoJSON...", ".geojson", "GeoJSON (*.geojson)"},
    {"Export CSV...", ".csv", "CSV (*.csv)"},
};
} // namespace

HuntMenu::HuntMenu(MapWindow& window, Form_Kest_Bearcast& form, MapFeed& feed)
    : QObject(&window), window_(window), form_(form), feed_(feed)
{
    // Open dialogs start in the form's data folder. Save dialogs start at the path exportChosen
    // suggests.
    chooseOpen = [this](const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(&window_, title, form_.dataFolder(), filter);
    };
    chooseSave = [this](const QString& title, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(&window_, title, suggested, filter);
    };

    QMenu* hunt = window.menu(QStringLiteral("&Hunt")); // beside the map's own actions on the hunt
    hunt->addSeparator();
    hunt->setObjectName(QStringLiteral("huntMenu"));
    hunt->addAction(QStringLiteral("Continue a hunt..."), this, &HuntMenu::continueChosen);
    hunt->addSeparator();
    hunt->addAction(QStringLiteral("Show an earlier hunt..."), this, &HuntMenu::showEarlierChosen);
    hunt->addAction(QStringLiteral("Hide earlier hunts"), this, &HuntMenu::hideEarlier);
    hunt->addSeparator();
    // The count of three matches the rows of kExports. Each action captures its own index by
    // value.
    for (int i = 0; i < 3; ++i)
        hunt->addAction(QString::fromLatin1(kExports[i].menu), this, [this, i] { exportChosen(i); });

    // Parented on the window and handed to addBar. It stays hidden until offerUnfinished finds a
    // journal.
    bar_ = new QFrame(&window);
    bar_->setObjectName(QStringLiteral("unfinishedBar"));
    bar_->setFrameShape(QFrame::StyledPanel);
    bar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bar_->setStyleSheet(QStringLiteral("#unfinishedBar { background: #fff3c4; }"));
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(8, 4, 8, 4);
    barText_ = new QLabel(bar_);
    row->addWidget(barText_, 1);
    auto* yes = new QPushButton(QStringLiteral("Continue"), bar_);
    yes->setObjectName(QStringLiteral("continueButton"));
    auto* no = new QPushButton(QStringLiteral("Dismiss"), bar_);
    no->setObjectName(QStringLiteral("dismissButton"));
    row->addWidget(yes);
    row->addWidget(no);
    connect(yes, &QPushButton::clicked, this, &HuntMenu::continueUnfinished);
    // Dismiss only hides the bar. barJournal_ is left as it was.
    connect(no, &QPushButton::clicked, bar_, &QWidget::hide);
    bar_->hide();
    window.addBar(bar_);
    // Once a hunt is taken up, by whatever way, the offer is void.
    connect(&form, &Form_Kest_Bearcast::huntContinued, bar_, &QWidget::hide);
}

void HuntMenu::offerUnfinished()
{
    // Kept so that Continue takes up the journal that was offered, not whatever the form reports
    // later. An empty answer leaves the bar hidden.
    barJournal_ = form_.unfinishedJournal();
    if (barJournal_.isEmpty())
        return;
    barText_->setText(form_.unfinishedText());
    bar_->show();
}

void HuntMenu::continueUnfinished()
{
    // Hidden first, so the bar stays gone even when continueHunt fails.
    bar_->hide();
    QString error;
    if (!form_.continueHunt(barJournal_, &error) && tell)
        tell(error);
}

void HuntMenu::continueChosen()
{
    const QString path = chooseOpen(QStringLiteral("Continue a hunt"), QLatin1String(kHuntFilter));
    if (path.isEmpty())
        return;
    QString error;
    if (!form_.continueHunt(path, &error) && tell)
        tell(error);
}

void HuntMenu::showEarlierChosen()
{
    const QString path = chooseOpen(QStringLiteral("Show an earlier hunt"), QLatin1String(kHuntFilter));
    if (path.isEmpty())
        return;
    QString error;
    if (!feed_.addReference(path, &error) && tell)
        tell(error);
}

void HuntMenu::hideEarlier()
{
    feed_.clearReferences();
}

void HuntMenu::exportChosen(int format)
{
    const ExportKind& kind = kExports[format];
    // The suggested export path is the plot file's folder and base name with the format's suffix,
    // e.g. "/data/hunt.jsonl" with GPX gives "/data/hunt.gpx". completeBaseName strips only the
    // last suffix, so "a.b.jsonl" gives "a.b.gpx".
    const QString suggested = QFileInfo(form_.plotter().FILENAME_STRING()).path() + QLatin1Char('/')
        + QFileInfo(form_.plotter().FILENAME_STRING()).completeBaseName() + QLatin1String(kind.suffix);
    const QString path = chooseSave(QStringLiteral("Export the hunt"), suggested, QLatin1String(kind.filter));
    if (path.isEmpty())
        return;
    QString reason;
    // The message gives the path with native separators, followed by the reason the write
    // reported.
    if (!writeFileAtomically(path, form_.exportDocument(static_cast<Form_Kest_Bearcast::ExportFormat>(format)), &reason)
        && tell)
        tell(QStringLiteral("Lumora could not write %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

} // namespace lumora

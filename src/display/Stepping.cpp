/*
 * Steps a single digit cell up or down by one, wrapping within its own range with no carry into
 * its neighbours. The kCells table gives each cell its kind, top digit and partner cell. A tens
 * cell that is limited checks its hundreds partner before passing loweredTop. A limiting hundreds
 * cell pulls its tens partner down to loweredTop whenever it reaches its own top.
 */
#include "display/Stepping.h"

#include "common/Numbers.h"

#include <cmath>
#include <optional>

namespace lumora {

namespace {

// Show the digit's glyph, then write its value.
void setDigit(DigitCell& cell, int d)
{
    cell.showGlyph(digitGlyph(d));
    cell.writeValue(QString::number(d));
}

std::optional<double> readNumber(const DigitCell& cell, Reading how)
{
    if (how == Reading::Lenient)
        return leadingNumber(cell.readValue());
    return strictNumber(cell.readValue());
}

bool partnerHolds(const Cells& cells, const CellDef& def, int wanted)
{
    const std::optional<double> v = readNumber(cells[def.partner], def.reading);
    return v && *v == wanted;
}

// The hundreds cell lowers its tens cell to T when the tens read above T.
void applyLimit(Cells& cells, const CellDef& def)
{
    DigitCell& tens = cells[def.partner];
    const std::optional<double> v = readNumber(tens, def.reading);
    if (v && *v > def.loweredTop)
        setDigit(tens, def.loweredTop);
}

void step(Cells& cells, CellId id, int dir)
{
    const CellDef& def = kCells[id];
    DigitCell& cell = cells[id];
    // A negative k means the cell holds no digit within 0..top; Wrap and LimitedTens then leave
    // the cell untouched.
    const int k = digitInRange(cell.readValue(), def.top);

    switch (def.kind) {
    case StepKind::Wrap:
        if (k < 0)
            return;
        // With top 9, stepping up from 9 gives 0 and stepping down from 0 gives 9.
        setDigit(cell, dir > 0 ? (k == def.top ? 0 : k + 1) : (k == 0 ? def.top : k - 1));
        return;

    case StepKind::LimitedTens:
        if (k < 0)
            return;
        if (dir > 0) {
            // While the partner reads limitValue, stepping up from loweredTop wraps to 0, so the
            // tens never pass loweredTop. For example, with loweredTop 7 the step goes 7 to 0
            // instead of 7 to 8.
            if (k == def.loweredTop)
                setDigit(cell, partnerHolds(cells, def, def.limitValue) ? 0 : k + 1);
            else
                setDigit(cell, k == 9 ? 0 : k + 1);
        } else {
            // Stepping down from 0 lands on loweredTop rather than 9 while the partner holds
            // limitValue.
            if (k == 0)
                setDigit(cell, partnerHolds(cells, def, def.limitValue) ? def.loweredTop : 9);
            else
                setDigit(cell, k - 1);
        }
        return;

    case StepKind::LimitingHundreds: {
        // Both directions turn the same way for a two-value range.
        if (k < 0) {
            // A hundreds cell without a readable digit still enforces the limit on its tens.
            applyLimit(cells, def);
            return;
        }
        const int next = dir > 0 ? (k == def.top ? 0 : k + 1) : (k == 0 ? def.top : k - 1);
        setDigit(cell, next);
        // Only landing on top can make the tens value illegal, so the limit is checked only then.
        if (next == def.top)
            applyLimit(cells, def);
        return;
    }
    }
}

} // namespace

void stepUp(Cells& cells, CellId id)
{
    step(cells, id, +1);
}

void stepDown(Cells& cells, CellId id)
{
    step(cells, id, -1);
}

void toggleHemisphere(Element& button, const QString& a, const QString& b)
{
    const QString v = button.value();
    if (v != a && v != b)
        return;
    const QString next = v == a ? b : a;
    button.setCaption(next);
    button.setValue(next);
}

void initCells(Cells& cells)
{
    for (int i = 0; i < CELL_COUNT; ++i)
        cells[i].reset(kCells[i].top, kCells[i].initialFace, QLatin1String(kCells[i].initialValue));
}

void initSaveCells(Cells& cells)
{
    // Save cells start with an empty value and the InitialZero face.
    for (int i = 0; i < CELL_COUNT; ++i)
        cells[i].reset(kCells[i].top, Face::InitialZero, QString());
}

} // namespace lumora

#pragma once
// The sixteen digit cells: names, ranges, the partners of the two limited
// tens cells, and where each stands on the main window.

#include "display/DigitCell.h"

#include <array>

namespace lumora {

enum CellId : int {
    LAT_DEGX10, LAT_DEGX1, LAT_MINX10, LAT_MINX1, LAT_MINX01, LAT_MINX001,
    LONG_DEGX100, LONG_DEGX10, LONG_DEGX1, LONG_MINX10, LONG_MINX1, LONG_MINX01, LONG_MINX001,
    BRGX100, BRGX10, BRGX1,
    CELL_COUNT
};

constexpr int kPositionCells = 13; // LAT_DEGX10 .. LONG_MINX001, in display order

enum class StepKind : uint8_t { Wrap, LimitedTens, LimitingHundreds };
enum class Reading : uint8_t { Strict, Lenient };

struct CellDef {
    const char* name;    // without the "Picture_" prefix
    int top;             // range 0..top
    StepKind kind;
    int partner;         // tens: its hundreds cell; hundreds: its tens cell; else -1
    int limitValue;      // L: partner value that lowers the tens cell's top
    int loweredTop;      // T
    Reading reading;     // how the partner is read as a number
    int left;            // pixels inside its frame
    bool inDfFrame;
    const char* initialValue;
    Face initialFace;
};

inline constexpr std::array<CellDef, CELL_COUNT> kCells{{
    {"LAT_DEGX10", 8, StepKind::Wrap, -1, 0, 0, Reading::Strict, 72, false, "3", Face::InitialDash},
    {"LAT_DEGX1", 9, StepKind::Wrap, -1, 0, 0, Reading::Strict, 96, false, "4", Face::InitialDash},
    {"LAT_MINX10", 5, StepKind::Wrap, -1, 0, 0, Reading::Strict, 136, false, "3", Face::InitialDash},
    {"LAT_MINX1", 9, StepKind::Wrap, -1, 0, 0, Reading::Strict, 160, false, "9", Face::InitialDash},
    {"LAT_MINX01", 9, StepKind::Wrap, -1, 0, 0, Reading::Strict, 192, false, "7", Face::InitialDash},
    {"LAT_MINX001", 9, StepKind::Wrap, -1, 0, 0, Reading::Strict, 216, false, "5", Face::InitialDash},
    {"LONG_DEGX100", 1, StepKind::LimitingHundreds, LONG_DEGX10, 1, 7, Reading::Lenient, 272, false, "1", Face::InitialDash},
    {"LONG_DEGX10", 9, StepKind::LimitedTens, LONG_DEGX100, 1, 7, Reading::Strict, 296, false, "1", Face::InitialDash},
    {"LONG_DEGX1", 9, StepKind::Wrap, -1, 0, 0, Reading::Strict, 320, false, "9", Face::InitialDash},
    {"LONG_MINX10", 5, StepKind::Wrap, -1, 0, 0, Reading::Strict, 360, false, "3", Face::InitialDash},
    {"LONG_MINX1", 9, StepKind::Wrap, -1, 0, 0, Reading::Strict, 384, false, "7", Face::InitialDash},
    {"LONG_MINX01", 9, StepKind::Wrap, -1, 0, 0, Reading::Strict, 416, false, "5", Face::InitialDash},
    {"LONG_MINX001", 9, StepKind::Wrap, -1, 0, 0, Reading::Strict, 440, false, "5", Face::InitialDash},
    {"BRGX100", 3, StepKind::LimitingHundreds, BRGX10, 3, 5, Reading::Strict, 56, true, "0", Face::InitialZero},
    {"BRGX10", 9, StepKind::LimitedTens, BRGX100, 3, 5, Reading::Strict, 80, true, "0", Face::InitialZero},
    {"BRGX1", 9, StepKind::Wrap, -1, 0, 0, Reading::Strict, 104, true, "0", Face::InitialZero},
}};

using Cells = std::array<DigitCell, CELL_COUNT>;

// Cells with their initial values and faces.
void initCells(Cells& cells);
// The hidden save twins: zero image, empty value.
void initSaveCells(Cells& cells);

} // namespace lumora

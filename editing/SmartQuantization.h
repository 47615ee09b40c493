// Smart quantization: moves the onsets and ends of the selected notes onto a grid of 1/32
// quarter so that the played timing is kept as closely as possible while rhythmically simple
// positions (quarters over eighths over sixteenths ...) are preferred. Notes and the silences
// between them form one chain of contiguous intervals placed by a banded dynamic-programming
// search. Message thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class NoteSelectable;

// The search table: one row per interval, each holding cells only for the columns of its band.
// Cells outside a band read as impossible placements; writes to them are discarded.
class BandedScoreTable
{
public:
    struct Cell
    {
        float startScore;
        float endScore;
        int32_t bestStart;
    };

    struct Band
    {
        int32_t lo, hi; // half-open column range
    };

    BandedScoreTable (const std::vector<Band>& bands, float fill);

    int getNumColumns() const noexcept { return (int) columnRows.size(); }
    int getNumRows() const noexcept { return (int) bands.size(); }
    bool hasCell (int column, int row) const noexcept;
    Cell& at (int column, int row);
    // The rows whose bands may hold the column: [first, end), empty outside the table.
    std::pair<int, int> getRowRange (int column) const;
    // A row's cells, the first standing for its band's lo column.
    const Band& getBand (int row) const { return bands[(size_t) row]; }
    Cell* getRowCells (int row) { return rows[(size_t) row].data(); }

private:
    float fill;
    std::vector<Band> bands;
    std::vector<std::vector<Cell>> rows;
    std::vector<std::pair<int, int>> columnRows;
    Cell scratch;
};

namespace SmartQuantization
{
inline constexpr int64_t gridStep = 22050000; // 1/32 quarter

// Places the chain of intervals (start, end; in time order) on the grid; rewritten in place.
// False when no placement exists; the list is then only partly normalised.
bool quantizeIntervals (std::vector<std::pair<int64_t, int64_t>>& intervals, int64_t step, float weight);

// Quantizes the selected notes, one note edit each. The simplicity runs from -5 (keep the played
// timing) to 5 (prefer simple positions): the editor setting "smartQuantizationRhythmicSimplicity".
// False, with no note changed, when the notes overlap too much to be placed.
bool smartQuantizeSelectedNotes (NoteSelectable& selection, float simplicity);
} // namespace SmartQuantization

// Middlegame preparation tests' set-up: the entry's preamble and the steps.
#include "support/middlegamesteps.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/eval/pawnfiles.h"
#include "engine/eval/weights.h"

void readyForBody(Position& node) {
    Board* board = node.pg;
    setMiddlegameWeights(board);
    setEndgameWeights();
    board->prepared = PreparedEval{};
    board->prepared.occupancy = node.occupancy;
    node.updateCastlingRights();
}

MiddlegameContext runStepsThrough(Position& node, int lastStep) {
    readyForBody(node);
    Board* board = node.pg;
    MiddlegameContext ctx{};
    using Step = void (*)(Board*, MiddlegameContext*);
    static const Step STEPS[] = {
        [](Board* b, MiddlegameContext*) { countOpenFiles(b); },
        [](Board* b, MiddlegameContext*) { setMaterialFlagsAndBases(b); },
        findLoneBishopColours,
        formBalance,
        resetPawnRecords,
        scanPieces,
        formPawnAttacks,
        [](Board* b, MiddlegameContext*) { writePassedSpans(b); },
    };
    int built = (int)(sizeof STEPS / sizeof STEPS[0]);
    if (lastStep > built) ADD_FAILURE() << "steps past " << built << " are not built";
    for (int step = 1; step <= lastStep && step <= built; step++) STEPS[step - 1](board, &ctx);
    return ctx;
}

std::vector<PasserCell> passerCells(const SideRecord& side) {
    std::vector<PasserCell> cells;
    for (int i = 0; i < 128; i++)
        if (side.passerSquares[i] != 0) cells.push_back({i, side.passerSquares[i]});
    return cells;
}

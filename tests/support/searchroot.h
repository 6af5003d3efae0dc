// Search tests' set-up: a FEN position made the root of a search the way the
// driver makes it, lighter roots for tests that start below the driver, and a
// root search with the driver's arguments.
#pragma once

#include <initializer_list>

#include "engine/position/position.h"
#include "types.h"

// Room for any principal variation a search writes.
constexpr int PV_BUFFER = PV_MAX_MOVES + 1;

// Sets fen up on rootNode, plays gameMoves (coordinate texts) as game moves,
// and makes the result the root of a search of the given depth: a cleared
// 1 MiB table with the game marks laid, fresh search state, the root fields of
// the driver, a full preparation and the driver's threat probe of the root.
Position& prepareSearchRoot(const char* fen, int depth, std::initializer_list<const char*> gameMoves = {});

// The driver's line-0 search of the root: window (scoreFloor, 9999), an empty
// reply pair and an exclusion list holding only its end mark. pv receives the
// variation.
int searchRoot(int depth, Move* pv);

// The same search with no exclusion list, so that the root uses its table entry.
int searchRootWithTable(int depth, Move* pv);

// rootNode on fen, prepared in a 1 MiB table, with no parent, the root's mate
// score and no threat move or kind. Set-up failures fail the test.
Position& setupSearchRoot(const char* fen);

// setupSearchRoot with the root's results cleared: no best move or score,
// nothing searched, not in check, no unanswered threat, the lowest margin.
Position& setupClearedSearchRoot(const char* fen);

// setupClearedSearchRoot with the move loop opened: no threatened man (the
// list header), presearch beta open, no quiet moves, mainBoard its own master.
Position& setupMoveLoopRoot(const char* fen);

// setupFen as the driver leaves a search root: the given quiescence gates, no
// killers, threat replies or cannot-win marks, marginBase -9, the root's mate score.
Position& setupGatedRoot(const char* fen, int gates);

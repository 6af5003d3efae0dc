// The tablebase probe callback against a tablebase layer that answers as the
// test chooses and records what it was asked; and the build's layer on
// folders that hold no tables.
#include "host/tablebase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "support/hoststate.h"

namespace {

// What the fake layer answers and what the probe asked it.
struct FakeLayer {
    // findTable's answer decides the probe's path: 0 is no table, and a negative id names the
    // table stored with the colours exchanged, so the probe asks probeEntry with its absolute
    // value (-7 gives 7) and invert 1.
    int id = 0;  // findTable's answer
    bool registered = true;
    bool hasIndex = true;  // whether the descriptor has index functions
    int value = 0;         // probeEntry's answer
    // Copies of the arrays the probe passed, kept so the tests can compare them after
    // probeTablebase has returned.
    int counts[TB_MATERIAL_COUNTS] = {};
    int first[TB_SQUARE_LIST] = {};
    int second[TB_SQUARE_LIST] = {};
    // -1 marks a callback that was never reached; each call overwrites these, so they show the
    // latest probe.
    int ep = -1, invert = -1, registeredSide = -1, probedSide = -1, probedId = 0, indexSide = -1;
    u64 probedIndex = 0;
    // Counts calls to fakeFind, so a test can show that a board was rejected before any table was
    // looked up.
    int findCalls = 0;
};

// One shared instance, because the callbacks are plain function pointers with no context; SetUp
// resets it before each test.
FakeLayer fake;

int fakeFind(const int counts[TB_MATERIAL_COUNTS]) {
    fake.findCalls++;
    std::memcpy(fake.counts, counts, sizeof fake.counts);
    return fake.id;
}

bool fakeRegistered(int, int sideIndex) {
    fake.registeredSide = sideIndex;
    return fake.registered;
}

// Returns 4242 plus the side index, so probedIndex shows which index function ran and that its
// result reached probeEntry unchanged: side 0 gives 4242.
u64 fakeIndex(int sideIndex, const int* first, const int* second, int ep, int invert) {
    fake.indexSide = sideIndex;
    std::memcpy(fake.first, first, sizeof fake.first);
    std::memcpy(fake.second, second, sizeof fake.second);
    fake.ep = ep;
    fake.invert = invert;
    return 4242u + (u64)sideIndex;
}
// The descriptor holds one index function per side with no side argument; these wrappers supply
// the side to the shared recorder.
u64 fakeIndex0(const int* f, const int* s, int ep, int inv) { return fakeIndex(0, f, s, ep, inv); }
u64 fakeIndex1(const int* f, const int* s, int ep, int inv) { return fakeIndex(1, f, s, ep, inv); }

const TableDescriptor FAKE_TABLE = {{fakeIndex0, fakeIndex1}};
// Null index functions, which the probe treats as a miss.
const TableDescriptor EMPTY_TABLE = {{nullptr, nullptr}};

const TableDescriptor* fakeDescriptor(int) { return fake.hasIndex ? &FAKE_TABLE : &EMPTY_TABLE; }

int fakeProbe(int id, int sideIndex, u64 index) {
    fake.probedId = id;
    fake.probedSide = sideIndex;
    fake.probedIndex = index;
    return fake.value;
}

// The four callbacks the probe reaches through tablebaseCode: find the table, check the side's
// file, fetch the descriptor, read the entry.
const TablebaseCode FAKE_CODE = {fakeFind, fakeRegistered, fakeDescriptor, fakeProbe};

// A board from (square, code) pairs on empty squares; squares 0..63 as a1..h8.
struct Board64 {
    signed char squares[64];
    Board64(std::initializer_list<std::pair<int, int>> men) {
        // Every square starts as EMPTY_CODE; a later pair on the same square overwrites an earlier
        // one.
        std::memset(squares, EMPTY_CODE, sizeof squares);
        for (auto [square, code] : men) squares[square] = (signed char)code;
    }
};

// Squares count along each rank from a1, so E3 is 4 + 2·8 = 20 and D4 is 3 + 3·8 = 27.
constexpr int A1 = 0, E1 = 4, A2 = 8, B2 = 9, D4 = 27, E3 = 20, E8 = 60, H8 = 63;

struct TablebaseTest : testing::Test {
    HostStateGuard hostState;
    // Installs the recording layer and zeroes tbhits, so every test starts from no calls and no
    // hits.
    void SetUp() override {
        fake = FakeLayer{};
        tablebaseCode = &FAKE_CODE;
        tbhits = 0;
    }
    // Restores the build's layer, which OwnTablebaseLayer expects to find installed.
    void TearDown() override { tablebaseCode = &ownTablebaseCode; }
};

TEST_F(TablebaseTest, KingAndQueenAgainstKingWhiteToMove) {
    Board64 board({{E1, WHITE_KING}, {D4, WHITE_QUEEN}, {E8, BLACK_KING}});
    fake.id = 7;
    // A stored 32760 is mate in 7 from the side to move: the result is 32767 − 32760 = 7.
    fake.value = 0x7fff - 7;
    int result = 99;
    EXPECT_EQ(probeTablebase(board.squares, WHITE, 0, &result), 1);
    EXPECT_EQ(result, 7);
    // Kings are not counted; slot 4 is White's queen, after White's pawn, knight, bishop and rook
    // slots.
    const int counts[TB_MATERIAL_COUNTS] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(fake.counts, counts, sizeof counts));
    int first[TB_SQUARE_LIST] = {}, second[TB_SQUARE_LIST] = {};
    // Each list keeps the queens in slots 12..14 and the king in slot 15.
    first[12] = D4;
    first[15] = E1;
    second[15] = E8;
    EXPECT_EQ(0, std::memcmp(fake.first, first, sizeof first));
    EXPECT_EQ(0, std::memcmp(fake.second, second, sizeof second));
    EXPECT_EQ(fake.registeredSide, 0);
    EXPECT_EQ(fake.indexSide, 0);
    EXPECT_EQ(fake.probedSide, 0);
    EXPECT_EQ(fake.probedId, 7);
    EXPECT_EQ(fake.probedIndex, 4242u);
    EXPECT_EQ(fake.invert, 0);
    EXPECT_EQ(fake.ep, PROBE_NO_EP);
    EXPECT_EQ(tbhits.load(), 1);
}

// The table stored with the colours exchanged: Black's list first, invert 1,
// and the side index counted from the first list's owner.
TEST_F(TablebaseTest, ExchangedColoursPutBlackFirst) {
    Board64 board({{E1, WHITE_KING}, {D4, BLACK_QUEEN}, {E8, BLACK_KING}});
    struct Case {
        int side, sideIndex;
    };
    // With a negative id the side index counts from Black, the owner of the first list: White to
    // move is 1 and Black to move is 0.
    for (Case c : {Case{WHITE, 1}, Case{BLACK, 0}}) {
        fake.id = -7;
        int result = 0;
        EXPECT_EQ(probeTablebase(board.squares, c.side, 0, &result), 1);
        // The counts are those of the board as it stands, with Black's queen in slot 9, before the
        // exchange is known.
        EXPECT_EQ(fake.counts[9], 1);
        EXPECT_EQ(fake.first[12], D4);
        EXPECT_EQ(fake.first[15], E8);
        EXPECT_EQ(fake.second[15], E1);
        EXPECT_EQ(fake.invert, 1);
        EXPECT_EQ(fake.probedId, 7);
        EXPECT_EQ(fake.registeredSide, c.sideIndex);
        EXPECT_EQ(fake.indexSide, c.sideIndex);
        EXPECT_EQ(fake.probedSide, c.sideIndex);
    }
    // A positive id keeps White's list first, so Black to move is side 1 and invert stays 0.
    fake.id = 7;
    int result = 0;
    EXPECT_EQ(probeTablebase(board.squares, BLACK, 0, &result), 1);
    EXPECT_EQ(fake.registeredSide, 1);
    EXPECT_EQ(fake.invert, 0);
}

TEST_F(TablebaseTest, CountsAndSquareListsFollowTheBoardOrder) {
    Board64 board({{A1, WHITE_ROOK},
                   {A2, WHITE_PAWN},
                   {B2, WHITE_PAWN},
                   {E3, WHITE_KNIGHT},
                   {D4, WHITE_BISHOP},
                   {E1, WHITE_KING},
                   {H8, BLACK_ROOK},
                   {E8, BLACK_KING},
                   {40, BLACK_PAWN},
                   {41, BLACK_KNIGHT},
                   {42, BLACK_BISHOP},
                   {43, BLACK_QUEEN},
                   {44, BLACK_PAWN},
                   {45, BLACK_PAWN}});
    fake.id = 3;
    int result = 0;
    ASSERT_EQ(probeTablebase(board.squares, WHITE, 0, &result), 1);
    // Per colour, White then Black: pawns, knights, bishops, rooks, queens; Black's three pawns
    // give 3 in slot 5.
    const int counts[TB_MATERIAL_COUNTS] = {2, 1, 1, 1, 0, 3, 1, 1, 1, 1};
    EXPECT_EQ(std::vector<int>(fake.counts, fake.counts + 10), std::vector<int>(counts, counts + 10));
    // Three slots per kind, filled in rising square order: Black's pawns on 40, 44 and 45 take
    // slots 0..2, and unused slots stay 0.
    const int white[TB_SQUARE_LIST] = {A2, B2, 0, E3, 0, 0, D4, 0, 0, A1, 0, 0, 0, 0, 0, E1};
    const int black[TB_SQUARE_LIST] = {40, 44, 45, 41, 0, 0, 42, 0, 0, H8, 0, 0, 43, 0, 0, E8};
    EXPECT_EQ(std::vector<int>(fake.first, fake.first + 16), std::vector<int>(white, white + 16));
    EXPECT_EQ(std::vector<int>(fake.second, fake.second + 16), std::vector<int>(black, black + 16));
}

TEST_F(TablebaseTest, EnPassantSquareIsPassedOrMarkedNone) {
    Board64 board({{E1, WHITE_KING}, {28, WHITE_PAWN}, {27, BLACK_PAWN}, {E8, BLACK_KING}});
    fake.id = 1;
    int result = 0;
    // An e.p. square of 0 is passed to the index function as PROBE_NO_EP.
    probeTablebase(board.squares, BLACK, 0, &result);
    EXPECT_EQ(fake.ep, PROBE_NO_EP);
    probeTablebase(board.squares, BLACK, E3, &result);
    EXPECT_EQ(fake.ep, E3);
}

TEST_F(TablebaseTest, StoredValuesMapToDistances) {
    Board64 board({{E1, WHITE_KING}, {D4, WHITE_QUEEN}, {E8, BLACK_KING}});
    struct Case {
        int value, hit, result;
    };
    // Positive values v give 32767 − v and negative ones −32768 − v, so −32760 gives −8 and −1
    // gives −32767; 0 is a draw, and 0x7fff is a miss that leaves result at 55 with no hit.
    const Case cases[] = {
        {0x7fff - 7, 1, 7}, {-(0x7fff - 7), 1, -8}, {0, 1, 0}, {1, 1, 32766}, {-1, 1, -32767}, {0x7fff, 0, 55},
    };
    fake.id = 2;
    for (const Case& c : cases) {
        fake.value = c.value;
        int before = tbhits.load();
        int result = 55;
        EXPECT_EQ(probeTablebase(board.squares, WHITE, 0, &result), c.hit) << c.value;
        EXPECT_EQ(result, c.result) << c.value;
        EXPECT_EQ(tbhits.load() - before, c.hit) << c.value;
    }
}

TEST_F(TablebaseTest, MissesLeaveResultAndCounterAlone) {
    Board64 board({{E1, WHITE_KING}, {D4, WHITE_QUEEN}, {E8, BLACK_KING}});
    struct Case {
        const char* name;
        int id;
        bool registered, hasIndex;
    };
    // One case for each step at which the probe can stop; fake.value 3 would be a hit if any of
    // them got through.
    const Case cases[] = {
        {"no table", 0, true, true},
        {"no file for the side", 5, false, true},
        {"no index function", 5, true, false},
    };
    for (const Case& c : cases) {
        fake.id = c.id;
        fake.registered = c.registered;
        fake.hasIndex = c.hasIndex;
        fake.value = 3;
        int result = 55;
        EXPECT_EQ(probeTablebase(board.squares, WHITE, 0, &result), 0) << c.name;
        EXPECT_EQ(result, 55) << c.name;
    }
    EXPECT_EQ(tbhits.load(), 0);
}

// The square lists have three places per kind: a fourth man of a kind, or a
// byte that is no piece code, is a miss before the tables are asked.
TEST_F(TablebaseTest, BoardsTheListsCannotHoldAreMisses) {
    fake.id = 9;
    fake.value = 1;
    // Four queens overflow the three queen slots, four pawns overflow the three pawn slots, and 13
    // and −1 are no piece codes.
    const Board64 boards[] = {
        Board64({{E1, WHITE_KING},
                 {E8, BLACK_KING},
                 {0, WHITE_QUEEN},
                 {1, WHITE_QUEEN},
                 {2, WHITE_QUEEN},
                 {3, WHITE_QUEEN}}),
        Board64(
            {{E1, WHITE_KING}, {E8, BLACK_KING}, {8, BLACK_PAWN}, {9, BLACK_PAWN}, {10, BLACK_PAWN}, {11, BLACK_PAWN}}),
        Board64({{E1, WHITE_KING}, {E8, BLACK_KING}, {D4, 13}}),
        Board64({{E1, WHITE_KING}, {E8, BLACK_KING}, {D4, -1}}),
    };
    for (const Board64& board : boards) {
        int result = 55;
        EXPECT_EQ(probeTablebase(board.squares, WHITE, 0, &result), 0);
        EXPECT_EQ(result, 55);
    }
    // Each of these boards was rejected before fakeFind was reached.
    EXPECT_EQ(fake.findCalls, 0);
    Board64 three({{E1, WHITE_KING}, {E8, BLACK_KING}, {0, WHITE_QUEEN}, {1, WHITE_QUEEN}, {2, WHITE_QUEEN}});
    int result = 0;
    EXPECT_EQ(probeTablebase(three.squares, WHITE, 0, &result), 1);
    // Queens on 0, 1 and 2 fill slots 12..14, so the third, on square 2, lands in slot 14.
    EXPECT_EQ(fake.first[14], 2);
    EXPECT_EQ(fake.first[15], E1);
}

// The build's layer on folders that hold no tables (with the no-tables
// layer, on any folders): none is found and every probe misses.
TEST(OwnTablebaseLayer, FindsNoTables) {
    HostStateGuard hostState;
    ASSERT_EQ(tablebaseCode, &ownTablebaseCode);
    // tbInit returns the number of tables found, 0 for each of these, including an empty string
    // and a folder that does not exist.
    for (const char* folders : {"", "C:\\TBs", "/tmp", "/tmp;/usr", "/no/such/folder"}) EXPECT_EQ(tbInit(folders), 0);
    tbSetCache(std::malloc(1 << 20), 1 << 20);
    tbSetCache(std::malloc(1 << 20), 1 << 20);  // the first buffer is freed
    tbSetCache(nullptr, 1 << 20);               // an allocation that failed
    const int counts[TB_MATERIAL_COUNTS] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    // Each query answers as if there were no tables: id 0, no file, a null descriptor and
    // TB_NO_VALUE.
    EXPECT_EQ(tbFindTable(counts), 0);
    EXPECT_FALSE(tbIsRegistered(1, 0));
    EXPECT_EQ(tableDescriptor(1), nullptr);
    EXPECT_EQ(tbProbeEntry(1, 0, 0), TB_NO_VALUE);

    // There is no fixture here, so the counter is zeroed by hand before the probe.
    tbhits = 0;
    Board64 board({{E1, WHITE_KING}, {D4, WHITE_QUEEN}, {E8, BLACK_KING}});
    int result = 55;
    // The probe through the build's layer misses, leaving result and tbhits untouched.
    EXPECT_EQ(probeTablebase(board.squares, WHITE, 0, &result), 0);
    EXPECT_EQ(result, 55);
    EXPECT_EQ(tbhits.load(), 0);
}

}  // namespace

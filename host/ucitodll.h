// The UCI host: start-up and binding of the engine library, the read loop,
// the command table and the one output writer.
#pragma once

// The program's body: 1 when the read loop has ended, -1 when the engine
// library or its entry point is missing.
int hostMain();

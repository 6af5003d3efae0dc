// The UCI host program's entry.
#include "host/ucitodll.h"

int main() { return hostMain(); }

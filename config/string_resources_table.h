// The string table of the library, one ZK2_STRING(id, text) per entry.
// resources/strings.rc builds the Windows STRINGTABLE from this list and the
// Linux build compiles the same list in, so the two cannot drift apart.
// Only ZK2_STRING lines here: the resource compiler reads this file too.
ZK2_STRING(1, "Software\\Microsoft\\TSPINTERFACE\\ZervalisK2")
ZK2_STRING(2, "NumLines")
ZK2_STRING(3, "Zervalis,COM1,0")
ZK2_STRING(4, "ZervalisK2.tsp")
ZK2_STRING(5, "ZervalisK2.tsp")

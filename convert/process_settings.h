// Settings of a converting program's process as a whole, made once in its
// main: ormel-convert's, and the window's, whose Pack page converts packs.
#pragma once

namespace ormel {

// Keeps freed memory in the process for the next level: each level's
// bitmaps (about 7 MB) would otherwise go back to the system and be faulted in
// afresh, which costs more than rendering them. Process-wide; call once.
void KeepMemoryBetweenLevels();

// Gives the memory freed so far back to the system, which the setting above
// would keep: for a program that has just let go of much at once (the Pack
// page of a pack that closed).
void GiveBackFreedMemory();

}  // namespace ormel

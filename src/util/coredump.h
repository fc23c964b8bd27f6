#pragma once
// A process holding a password must not leave it in a core file: once called, the process
// writes no core file (its core size limit is 0, and it is not dumpable, which also keeps
// other processes of the same user from reading its memory). Where the platform offers
// neither, nothing changes. Calling it again costs nothing.
namespace brevandt {

void KeepOutOfCoreDumps();

}  // namespace brevandt

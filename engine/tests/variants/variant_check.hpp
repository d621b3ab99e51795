// Every build of the hot loops held against the scalar one, bit for bit, on the same inputs:
// natively (a unit test) and in each WebAssembly module's build (a program of its own).
#pragma once

#include <string>
#include <vector>

namespace tovanel {

// Runs every kernel under each available build and under the scalar one; returns the number
// of outputs that differ, and says in `log` which builds ran and what differed.
int checkVariants(std::vector<std::string>& log);

}  // namespace tovanel
